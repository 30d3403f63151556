// The run step of recode's conversion form: per input, read a head, decide (detect the page,
// skip what is already in the target or is no text), then stream the rest through the
// transcoder into the output, which becomes visible only when complete. Files are taken by
// -j worker threads from one counter; messages are whole lines on standard error. Finished files
// go into place in batches, from a thread of their own (Committer).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/convert.h"
#include "cli/file_access.h"
#include "cli/messages.h"
#include "cli/text_pipe.h"
#include "detect/detect.h"
#include "runtime/os.h"
#include "repair/stream.h"
#include "runtime/safe_replace.h"

namespace perekod::cli {

using detect::Charset;
using detect::DetectBytes;
using detect::Detection;
using detect::NotText;
namespace {

namespace fs = std::filesystem;
using rt::os::FsPath;
using rt::os::Utf8Name;
using transcode::Encoding;
using transcode::Failure;
using transcode::Transcoder;

// The bytes read before deciding what to do with an input (the detector's evidence).
constexpr std::size_t kHead = kReadChunk;

// The address space a worker thread is reckoned to need when memory is limited.
constexpr std::uint64_t kMemoryPerWorker = 32u << 20;

// kQueued: converted and handed to the Committer, which settles the outcome. kOutputClosed:
// failed because the reader of standard output has gone (head): the run takes no more files
// and ends quietly, with status 1.
enum class Outcome { kConverted, kSkipped, kFailed, kQueued, kOutputClosed };

// The run's counts, shared by the workers.
struct Tally {
  std::atomic<int> converted{0}, skipped{0}, failed{0};
  std::atomic<int> repairable{0};  // fix --check: files with a line to repair
  std::atomic<bool> output_closed{false};  // standard output's reader has gone

  void Count(Outcome outcome) {
    switch (outcome) {
      case Outcome::kConverted: ++converted; break;
      case Outcome::kSkipped: ++skipped; break;
      case Outcome::kFailed: ++failed; break;
      case Outcome::kQueued: break;
      case Outcome::kOutputClosed:
        ++failed;
        output_closed = true;
        break;
    }
  }
};

// What a failure left of a file result named `target`, for the end of its message: the old file
// (an input replaced in place, or an output that was there before) or no file at all.
std::string KeptNote(const std::string& target) {
  return rt::os::EntryExists(target) ? "; файл не изменён" : "; выходной файл не создан";
}

// Finished results on their way into place, for all workers. A thread of its own takes whatever
// has gathered, flushes it to disk in one go (SafeReplace::FlushTogether) when results are to be
// flushed, renames each result into place and then flushes each of their directories once,
// while the workers go on converting; so
// a folder of small files costs a few disk round trips per batch rather than two per file, and
// the workers seldom wait for the disk. A file counts as converted only once it is in place.
// Every result handed over is complete, so whatever ends the run (Finish, or the destructor after
// an exception) commits what is still held.
class Committer {
 public:
  // At most `max_held` results wait or are being committed: each holds a descriptor or two.
  // `flush`: results are flushed to disk, with their directories, before they take their names
  // (inputs replaced, or --sync); otherwise they are only renamed into place.
  Committer(Tally& tally, std::size_t max_held, bool flush)
      : tally_(tally), max_held_(max_held), flush_(flush) {}
  ~Committer() { Finish(); }
  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;

  // Hands over a finished result: `replace` has every descriptor of its result closed;
  // `replaced` is the number of characters written as the --replace character, reported once the
  // file is in place. Waits while max_held results are held already.
  // `backup` is the backup name asked for ("": none), reported when another had to be taken.
  void Add(std::unique_ptr<rt::SafeReplace> replace, std::string in_name, std::string out_name,
           std::uint64_t replaced, std::string backup) {
    Held held{std::move(replace), std::move(in_name), std::move(out_name), replaced,
              std::move(backup)};
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
      try {
        thread_ = std::thread([this] { Loop(); });
        started_ = true;
      } catch (const std::system_error&) {
        // No thread to spare: the result is committed here and now.
        lock.unlock();
        std::vector<Held> one;
        one.push_back(std::move(held));
        CommitAll(one);
        return;
      }
    }
    room_.wait(lock, [this] { return waiting_.size() + committing_ < max_held_; });
    waiting_.push_back(std::move(held));
    if (waiting_.size() == 1 || Full()) work_.notify_one();
  }

  // Commits everything handed over and stops the thread. Idempotent.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Held {
    std::unique_ptr<rt::SafeReplace> replace;
    std::string in_name, out_name;
    std::uint64_t replaced = 0;
    std::string backup;
    rt::IoCode code = rt::kOk;
  };

  // A batch is taken once this many results wait, or the first of them has waited kGather: one
  // flush for a handful of files would cost as much as for a hundred, and a slow trickle of big
  // files still lands soon.
  // A batch is also taken at once when no more results can be held (few descriptors to spare):
  // the workers would only wait for room while the gathering time ran out.
  static constexpr std::size_t kBatch = 64;
  static constexpr std::chrono::milliseconds kGather{50};

  // Whether waiting results make a batch without gathering more (mutex_ held).
  bool Full() const { return waiting_.size() >= std::min(kBatch, max_held_ - committing_); }

  void Loop() {
    std::vector<Held> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopped, and all is done
        work_.wait_for(lock, kGather, [this] { return stop_ || Full(); });
        batch.swap(waiting_);
        committing_ = batch.size();
      }
      CommitAll(batch);
      batch.clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        committing_ = 0;
      }
      room_.notify_all();
    }
  }

  // Flushes, commits and reports every result of `batch`, each counted exactly once. A lack of
  // memory costs only speed (each result flushed on its own) or a message's words.
  void CommitAll(std::vector<Held>& batch) noexcept {
    try {
      std::vector<rt::SafeReplace*> items;
      std::vector<rt::IoCode> codes(batch.size(), rt::kOk);
      if (flush_) {
        for (Held& h : batch) items.push_back(h.replace.get());
        rt::SafeReplace::FlushTogether(items, codes);
        for (std::size_t i = 0; i < batch.size(); ++i) batch[i].code = codes[i];
      }
    } catch (...) {  // std::bad_alloc: each Commit flushes on its own (as its options say)
    }
    std::set<std::string> directories;
    for (Held& h : batch) {
      if (h.code == rt::kOk) h.code = h.replace->Commit();
      tally_.Count(h.code == rt::kOk ? Outcome::kConverted : Outcome::kFailed);
      try {
        if (h.code == rt::kOk) directories.insert(rt::os::DirectoryPart(h.replace->target()));
        Report(h);
      } catch (...) {  // std::bad_alloc
        if (h.code != rt::kOk) ComplainOfMemory(h.in_name);
      }
    }
    if (flush_) {
      for (const std::string& directory : directories) rt::FlushDirectory(directory);
    }
  }

  // The messages of one result once it is in place, or failed.
  static void Report(const Held& h) {
    if (h.code != rt::kOk) {
      // An input in place is named as the output too.
      Complain((h.in_name == h.out_name ? "не удалось заменить " : "ошибка записи в ") +
               h.out_name + ": " + IoText(h.code) + KeptNote(h.replace->target()));
      return;
    }
    if (h.replaced > 0) {
      Complain(h.in_name + ": заменено символов: " + std::to_string(h.replaced));
    }
    if (h.replace->backup_name() != h.backup) {
      Complain(h.in_name + ": имя \"" + h.backup + "\" занято, старый файл сохранён как \"" +
               h.replace->backup_name() + "\"");
    }
  }

  Tally& tally_;
  const std::size_t max_held_;
  const bool flush_;
  std::mutex mutex_;
  std::condition_variable work_;  // something waits, or stop_
  std::condition_variable room_;  // waiting_ has room again
  std::vector<Held> waiting_;
  std::size_t committing_ = 0;  // results taken from waiting_ and not yet committed
  bool stop_ = false;
  bool started_ = false;
  std::thread thread_;
};

// A worker's read and write buffers, made once for all its files: a folder of small files would
// otherwise spend more time getting fresh memory than converting.
struct Buffers {
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(kHead);
  std::unique_ptr<char[]> output =
      std::make_unique_for_overwrite<char[]>(Transcoder::MaxOutput(kReadChunk));
  std::string made_directory;  // the output directory made (or found) last: the next file's too
  // The run's spare cores, from which fix and translit borrow one for a second thread on a large
  // file.
  repair::SpareCores* cores = nullptr;
};

// Where converted bytes go: a file that is not yet visible, written as it comes; or a stream
// (standard output, a device, a pipe), which is written up to the last complete line only, the
// unfinished line being held back (up to kHoldBack bytes) until it ends or the input does.
class Sink {
 public:
  Sink(rt::os::File& out, bool stream) : out_(out), stream_(stream) {}

  void Write(const char* p, std::size_t n) {  // raises rt::IoError
    if (!stream_) {
      out_.WriteAll(p, n);
      return;
    }
    std::size_t line_end = n;
    while (line_end > 0 && p[line_end - 1] != '\n') --line_end;
    if (line_end > 0) {
      if (!held_.empty()) out_.WriteAll(held_.data(), held_.size());
      held_.clear();
      out_.WriteAll(p, line_end);
    }
    held_.append(p + line_end, n - line_end);
    if (held_.size() > kHoldBack) {
      out_.WriteAll(held_.data(), held_.size());
      held_.clear();
    }
  }

  // The input ended well: the held-back line goes out too.
  void Finish() {
    if (!held_.empty()) out_.WriteAll(held_.data(), held_.size());
    held_.clear();
  }

 private:
  rt::os::File& out_;
  bool stream_;
  std::string held_;
};

std::string FailureText(const Failure& f, Encoding to) {
  const std::string where =
      "строка " + std::to_string(f.line) + ", столбец " + std::to_string(f.column);
  const std::string byte = " (байт " + std::to_string(f.offset) + ")";
  switch (f.kind) {
    case Failure::Kind::kUnrepresentable:
      return where + ": символа " + transcode::CodePointName(f.code_point) + " нет в кодировке " +
             transcode::EncodingName(to);
    case Failure::Kind::kInvalidUtf8:
      return where + byte + ": недопустимая последовательность UTF-8";
    case Failure::Kind::kTruncatedUtf8:
      return where + byte + ": файл кончается посреди последовательности UTF-8";
    case Failure::Kind::kNone: break;
  }
  return "";
}

// What the head says about the input: its encoding, or why it is skipped.
struct Decision {
  std::optional<Encoding> from;
  bool detected = false;
  std::string skip;         // "": convert
  bool skip_fails = false;  // a skip that counts as a failure (no text)
};

// True when the bytes must look like text before `job` is converted: always for a guessed page or
// UTF-8, and for a file that a walk came across (it keeps -r from rewriting binaries); not for a
// file named with its single-byte page, where every byte is a character; never with --force.
bool ChecksText(const ConvertPlan& plan, const ConvertJob& job) {
  if (plan.force) return false;
  return !plan.from || *plan.from == Encoding::kUtf8 || job.walked;
}

// The encoding a detected input is read in (ASCII as UTF-8).
Encoding EncodingOf(Charset charset) {
  switch (charset) {
    case Charset::kWin1251: return Encoding::kWin1251;
    case Charset::kKoi8r: return Encoding::kKoi8r;
    case Charset::kCp866: return Encoding::kCp866;
    case Charset::kAscii:
    case Charset::kUtf8: break;
  }
  return Encoding::kUtf8;
}

// fix: the input's encoding, or why it is skipped (no text). Nothing is "already" repaired.
Decision DecideRepair(const ConvertPlan& plan, const ConvertJob& job, const Detection& d) {
  Decision r;
  if (ChecksText(plan, job) && d.not_text != NotText::kNone &&
      (!plan.from || d.not_text != NotText::kNoLetters)) {
    r.skip = std::string("не текст (") + NotTextReason(d.not_text) + ")";
    r.skip_fails = true;
    return r;
  }
  if (plan.from) {
    r.from = plan.from;
    return r;
  }
  r.detected = true;
  r.from = EncodingOf(d.charset);
  return r;
}

Decision Decide(const ConvertPlan& plan, const ConvertJob& job, const Detection& d) {
  if (plan.repair) return DecideRepair(plan, job, d);
  Decision r;
  const Encoding to = plan.options.to;
  // NUL and control bytes rule a checked input out; "no Russian words" only a guessed one (an
  // explicit page may well hold only box drawing).
  if (ChecksText(plan, job) &&
      (d.not_text == NotText::kNul || d.not_text == NotText::kControl ||
       (!plan.from && d.not_text == NotText::kNoLetters))) {
    r.skip = std::string("не текст (") + NotTextReason(d.not_text) + ")";
    r.skip_fails = true;
    return r;
  }
  if (plan.from) {
    r.from = plan.from;
    // A page named for a file that is UTF-8 with Cyrillic would be encoded twice.
    if (to == Encoding::kUtf8 && *plan.from != Encoding::kUtf8 && d.charset == Charset::kUtf8) {
      r.skip = "уже UTF-8";
    }
    return r;
  }
  r.detected = true;
  r.from = EncodingOf(d.charset);
  if (plan.translit) {
    // Transliteration changes the text whatever its encoding.
  } else if (to == Encoding::kUtf8 && *r.from == Encoding::kUtf8) {
    r.skip = "уже UTF-8";
  } else if (*r.from == to) {
    r.skip = std::string("уже в кодировке ") + transcode::EncodingName(to);
  }
  return r;
}

std::string DryRunTarget(const ConvertPlan& plan, const ConvertJob& job) {
  if (plan.in_place) return "на место файла";
  if (IsStd(job.output)) return "в стандартный вывод";
  return "в \"" + job.output + "\"";
}

// fix: tells of each changed line (--explain, on standard error) and of each line that would
// change (--check, on standard output); a suspect line left alone is told with --explain.
repair::RepairStream::Report RepairReport(const ConvertPlan& plan, const std::string& in_name) {
  const bool check = plan.repair->check;
  const bool explain = plan.repair->explain;
  if (!check && !explain) return nullptr;
  return [check, explain, in_name](std::uint64_t line, const repair::LineVerdict& v) {
    const std::string where = in_name + ": строка " + std::to_string(line) + ": ";
    if (!v.changed) {
      if (explain) {
        Complain(where + "похоже на испорченный текст, но однозначно не восстанавливается; " +
                 "оставлена как есть");
      }
      return;
    }
    const std::string chain = repair::ChainName(v.chain);
    if (check) Printf("%s%s\n", where.c_str(), chain.c_str());
    if (explain) Complain(where + chain);
  };
}

// The run of the text pipe over `in` (whose first `head` bytes are in `buffer`) into `write`,
// until the input ends or the pipe fails (pipe.failed()). Returns rt::kOk or the code of a failed
// read (after writing what the pipe made of the input read before it); a failed write raises
// rt::IoError.
template <typename Write>
rt::IoCode Pump(TextPipe& pipe, rt::os::File& in, char* buffer, std::size_t head, bool at_end,
                const Write& write) {
  const auto write_all = [&write](TextPipe::Pieces pieces) {
    for (const std::string_view piece : pieces) write(piece);
  };
  std::size_t n = head;
  while (true) {
    write_all(pipe.Convert(buffer, n));  // before the next read: the pieces may view `buffer`
    if (pipe.failed() || at_end) break;
    if (const rt::IoCode code = ReadSome(in, buffer, kReadChunk, n); code != rt::kOk) {
      write_all(pipe.Drain());
      return code;
    }
    at_end = n == 0;
  }
  if (!pipe.failed()) write_all(pipe.Finish());
  return rt::kOk;
}

TextPipe MakeRepairPipe(const ConvertPlan& plan, Encoding from, std::string_view head,
                        const std::string& in_name, repair::SpareCores* cores) {
  repair::Chain fixed;
  if (plan.repair->whole) {
    // The chain is chosen from the head: its lines as UTF-8 (the last one may be cut off).
    std::string utf8(head);
    if (from != Encoding::kUtf8) {
      transcode::Options o;
      o.from = from;
      Transcoder t(o);
      utf8.resize(Transcoder::MaxOutput(head.size()));
      utf8.resize(t.Convert(head.data(), head.size(), utf8.data()));
    }
    std::vector<std::string_view> lines;
    for (std::size_t i = 0; i < utf8.size();) {
      const std::size_t end = std::min(utf8.find('\n', i), utf8.size());
      lines.push_back(std::string_view(utf8).substr(i, end - i));
      i = end + 1;
    }
    fixed = repair::Repairer::ChooseChain(lines);
  }
  return TextPipe(from, plan.options, fixed, RepairReport(plan, in_name), cores);
}

// One input's conversion as its steps go: the files it holds open and what it has read.
struct FileRun {
  FileRun(const ConvertPlan& plan, const ConvertJob& job, Buffers& buffers)
      : plan(plan),
        job(job),
        buffers(buffers),
        survey(plan.dry_run || (plan.repair && plan.repair->check)),
        in_name(InputName(job.input)),
        out_name(plan.in_place ? in_name : OutputName(job.output)) {}

  // The first `head` bytes of the input, read before deciding.
  std::string_view Head() const { return {buffers.input.get(), head}; }

  const ConvertPlan& plan;
  const ConvertJob& job;
  Buffers& buffers;
  const bool survey;           // a dry run or a check: the input is read, nothing is written
  const std::string in_name;   // as messages name the input
  const std::string out_name;  // as messages name the output
  // With --in-place the input's replacement (it locks the input and later renames the result
  // over it); else the new output's, written beside its final name.
  std::unique_ptr<rt::SafeReplace> replace = std::make_unique<rt::SafeReplace>();
  rt::os::File in;
  rt::os::File out;
  bool stream = false;   // the output is a stream (standard output, a device, a pipe)
  std::size_t head = 0;  // bytes read into buffers.input before deciding
  bool at_end = false;   // the head holds the whole input
};

// Reports an input that cannot be opened, with a hint at -r for a directory. kFailed.
Outcome CannotOpen(const FileRun& run, rt::IoCode code) {
  std::error_code ec;
  if (!IsStd(run.job.input) && fs::is_directory(FsPath(run.job.input), ec)) {
    Complain(run.in_name + ": это каталог; чтобы обойти его, укажите -r");
  } else if (run.replace->failed_beside()) {
    Complain(NoRoomBeside(run.job.input, code));
  } else {
    Complain("не удалось открыть " + run.in_name + ": " + IoText(code));
  }
  return Outcome::kFailed;
}

Outcome ReadFailed(const FileRun& run, rt::IoCode code) {
  Complain("ошибка чтения " + run.in_name + ": " + IoText(code));
  return Outcome::kFailed;
}

// Opens the input: with --in-place (unless only surveyed) through its replacement. Returns
// rt::kOk or the code of the failure.
rt::IoCode OpenSource(FileRun& run) {
  if (!run.plan.in_place || run.survey) return OpenInput(run.job.input, run.in);
  rt::ReplaceOptions ro;
  ro.keep_times = run.plan.keep_times;
  ro.flush_directory = false;  // the Committer flushes each directory once
  if (!run.plan.backup_suffix.empty()) ro.backup = run.job.input + run.plan.backup_suffix;
  rt::os::NativeHandle fd = rt::os::NoHandle();
  rt::IoCode code = run.replace->Begin(run.job.input, ro);
  if (code == rt::kOk) code = run.replace->OpenSource(fd);
  run.in = rt::os::File(fd);
  return code;
}

// Reads up to kHead bytes of the input into buffers.input, the detector's evidence. Returns
// rt::kOk or the code of a failed read.
rt::IoCode ReadHead(FileRun& run) {
  char* const buffer = run.buffers.input.get();
  while (run.head < kHead) {
    std::size_t got = 0;
    if (const rt::IoCode code = ReadSome(run.in, buffer + run.head, kHead - run.head, got);
        code != rt::kOk) {
      return code;
    }
    if (got == 0) {
      run.at_end = true;
      break;
    }
    run.head += got;
  }
  return rt::kOk;
}

// fix --dry-run and --check: the whole input through the pipe, nothing written.
Outcome SurveyRepair(FileRun& run, const Decision& decision, Tally& tally) {
  const ConvertPlan& plan = run.plan;
  const char* in_name = run.in_name.c_str();
  TextPipe pipe =
      MakeRepairPipe(plan, *decision.from, run.Head(), run.in_name, run.buffers.cores);
  if (const rt::IoCode code = Pump(pipe, run.in, run.buffers.input.get(), run.head, run.at_end,
                                   [](std::string_view) {});
      code != rt::kOk) {
    return ReadFailed(run, code);
  }
  if (pipe.failed()) {
    Complain(run.in_name + ": " + FailureText(pipe.failure(), plan.options.to));
    return Outcome::kFailed;
  }
  if (pipe.repaired() > 0) ++tally.repairable;
  if (plan.dry_run) {
    const std::string from = transcode::EncodingName(*decision.from);
    if (pipe.repaired() == 0) {
      Printf("%s: исправлять нечего (%s%s)\n", in_name, from.c_str(),
                  decision.detected ? ", определена" : "");
    } else {
      Printf("%s: строк к исправлению: %llu; %s%s -> %s, %s\n", in_name,
                  static_cast<unsigned long long>(pipe.repaired()), from.c_str(),
                  decision.detected ? " (определена)" : "",
                  transcode::EncodingName(plan.options.to), DryRunTarget(plan, run.job).c_str());
    }
  }
  std::fflush(stdout);
  return pipe.repaired() > 0 ? Outcome::kConverted : Outcome::kSkipped;
}

// What a dry run (or a check) prints for the input: what would be done with it, or why it would
// be skipped.
Outcome ReportSurvey(const FileRun& run, const Detection& detection, const Decision& decision) {
  const char* in_name = run.in_name.c_str();
  if (!decision.skip.empty()) {
    Printf("%s: пропуск: %s\n", in_name, decision.skip.c_str());
  } else {
    Printf("%s: %s%s -> %s, %s\n", in_name,
                decision.detected ? CharsetName(detection.charset)
                                  : transcode::EncodingName(*decision.from),
                decision.detected ? " (определена)" : "",
                transcode::EncodingName(run.plan.options.to),
                DryRunTarget(run.plan, run.job).c_str());
  }
  std::fflush(stdout);
  return decision.skip_fails     ? Outcome::kFailed
         : decision.skip.empty() ? Outcome::kConverted
                                 : Outcome::kSkipped;
}

// Opens the output: the input's replacement with --in-place, a stream as it is, or a new file
// beside its final name (its directory made first). Returns rt::kOk or the code of the failure.
rt::IoCode OpenTarget(FileRun& run) {
  const ConvertJob& job = run.job;
  rt::os::NativeHandle fd = rt::os::NoHandle();
  if (run.plan.in_place) {
    const rt::IoCode code = run.replace->OpenResult(fd);
    run.out = rt::os::File(fd);
    return code;
  }
  if (IsStd(job.output) || IsSpecialFile(job.output)) {
    run.stream = true;
    return OpenExistingOutput(job.output, run.out);
  }
  const std::string parent = Utf8Name(FsPath(job.output).parent_path());
  if (!parent.empty() && parent != run.buffers.made_directory) {
    std::error_code ec;
    fs::create_directories(FsPath(parent), ec);
    run.buffers.made_directory = parent;
  }
  rt::ReplaceOptions ro;
  ro.allow_new = true;
  ro.flush = run.plan.sync;    // no input at stake: flushed only when asked
  ro.flush_directory = false;  // the Committer flushes each directory once
  rt::IoCode code = run.replace->Begin(job.output, ro);
  if (code == rt::kOk) code = run.replace->OpenResult(fd);
  run.out = rt::os::File(fd);
  return code;
}

// After the input went through the pipe: reports a failed conversion, or closes the output and
// hands a file result to the Committer (a stream is done then). A repair in place that changed
// nothing leaves the file as it is.
Outcome Settle(FileRun& run, const TextPipe& pipe, Sink& sink, const Decision& decision,
               Committer& committer) {
  const ConvertPlan& plan = run.plan;
  if (pipe.failed()) {
    run.replace.reset();  // the temporary result goes before the note looks
    Complain(run.in_name + ": " + FailureText(pipe.failure(), plan.options.to) +
             (run.stream ? "" : KeptNote(plan.in_place ? run.job.input : run.job.output)));
    return Outcome::kFailed;
  }
  sink.Finish();
  if (plan.repair && plan.repair->explain) {
    Complain(run.in_name + ": исправлено строк: " + std::to_string(pipe.repaired()) +
             (pipe.suspect() > 0 ? ", оставлено подозрительных: " + std::to_string(pipe.suspect())
                                 : std::string()));
  }
  if (plan.repair && plan.in_place && pipe.repaired() == 0 && plan.options.to == *decision.from &&
      plan.options.eol == transcode::Eol::kKeep && !plan.options.bom) {
    return Outcome::kSkipped;  // the result is the file itself: it stays, untouched, no backup
  }
  if (const rt::IoCode code = run.out.Close(); code != rt::kOk) {
    if (IsStd(run.job.output) && IsClosedPipe(code)) return Outcome::kOutputClosed;
    Complain("ошибка записи в " + run.out_name + ": " + IoText(code));
    return Outcome::kFailed;
  }
  if (!run.stream) {
    committer.Add(std::move(run.replace), run.in_name, run.out_name, pipe.replaced(),
                  plan.in_place && !plan.backup_suffix.empty()
                      ? run.job.input + plan.backup_suffix
                      : std::string());
    return Outcome::kQueued;
  }
  if (pipe.replaced() > 0) {
    Complain(run.in_name + ": заменено символов: " + std::to_string(pipe.replaced()));
  }
  return Outcome::kConverted;
}

// Converts one input: open it, read its head, decide, open the output, pump the rest through
// the text pipe, settle the result. Each step reports its own failure; a failed write raises
// rt::IoError (ConvertFileReporting reports it).
Outcome ConvertFile(const ConvertPlan& plan, const ConvertJob& job, Buffers& buffers,
                    Committer& committer, Tally& tally) {
  FileRun run(plan, job, buffers);
  if (const rt::IoCode code = OpenSource(run); code != rt::kOk) return CannotOpen(run, code);
  if (const rt::IoCode code = ReadHead(run); code != rt::kOk) return ReadFailed(run, code);
  const Detection detection = DetectBytes(run.Head(), false);
  const Decision decision = Decide(plan, job, detection);
  if (plan.repair && run.survey && decision.skip.empty()) {
    return SurveyRepair(run, decision, tally);
  }
  if (run.survey) return ReportSurvey(run, detection, decision);
  if (!decision.skip.empty()) {
    Complain(run.in_name + ": пропущен: " + decision.skip);
    return decision.skip_fails ? Outcome::kFailed : Outcome::kSkipped;
  }
  if (const rt::IoCode code = OpenTarget(run); code != rt::kOk) {
    Complain(CreateFailure(run.job.output, *run.replace, code));
    return Outcome::kFailed;
  }
  transcode::Options options = plan.options;
  options.from = *decision.from;
  TextPipe pipe =
      plan.repair     ? MakeRepairPipe(plan, *decision.from, run.Head(), run.in_name, buffers.cores)
      : plan.translit ? TextPipe(options, *plan.translit, buffers.cores)
                      : TextPipe(options, buffers.output.get());
  Sink sink(run.out, run.stream);
  if (const rt::IoCode code =
          Pump(pipe, run.in, buffers.input.get(), run.head, run.at_end,
               [&](std::string_view text) { sink.Write(text.data(), text.size()); });
      code != rt::kOk) {
    return ReadFailed(run, code);
  }
  return Settle(run, pipe, sink, decision, committer);
}

// ConvertFile with its failures reported; never throws.
Outcome ConvertFileReporting(const ConvertPlan& plan, const ConvertJob& job, Buffers& buffers,
                             Committer& committer, Tally& tally) noexcept {
  try {
    try {
      return ConvertFile(plan, job, buffers, committer, tally);
    } catch (const rt::IoError& e) {  // every read is a silent check: this is a write
      // A reader that left standard output early (head) ends the run quietly, with status 1,
      // as it does for the other commands; SIGPIPE does that unless the caller ignores it.
      if (!plan.in_place && IsStd(job.output) && IsClosedPipe(e.code())) {
        return Outcome::kOutputClosed;
      }
      // What is left of a file result: an input in place is always kept.
      const std::string& target = plan.in_place ? job.input : job.output;
      const bool file = plan.in_place || !(IsStd(job.output) || IsSpecialFile(job.output));
      Complain("ошибка записи в " +
               (plan.in_place ? InputName(job.input) : OutputName(job.output)) + ": " +
               IoText(e.code()) + (file && !plan.dry_run ? KeptNote(target) : ""));
    } catch (const std::bad_alloc&) {
      ComplainOfMemory(job.input);
    } catch (const std::exception& e) {
      Complain(InputName(job.input) + ": непредвиденная ошибка: " + e.what());
    }
  } catch (...) {  // building a message above found no memory
    ComplainOfMemory(job.input);
  }
  return Outcome::kFailed;
}

// Fewer workers (`threads`, at least one) and the results that may wait (`max_held`, at least
// one) so that the descriptors open at once stay within half of what the process may open (and
// 800). A worker holds four in place (the locked old file, its reader, the result and its
// writer), else three; a waiting result two in place (the old file and the result), else one.
void FitToDescriptors(bool in_place, std::size_t& threads, std::size_t& max_held) {
  const std::size_t budget = std::min<std::size_t>(800, rt::os::OpenFileLimit() / 2);
  const std::size_t per_worker = in_place ? 4 : 3, per_result = in_place ? 2 : 1;
  const std::size_t room = budget > per_result ? budget - per_result : 0;
  threads = std::clamp<std::size_t>(room / per_worker, 1, threads);
  max_held = per_worker * threads + per_result <= budget
                 ? (budget - per_worker * threads) / per_result
                 : 1;
}

}  // namespace

int RunPlannedConvert(const ConvertPlan& plan) {
  std::atomic<std::size_t> next{0};
  Tally tally;
  tally.failed = plan.walk_failures;
  std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(plan.jobs, plan.jobs_list.size()));
  // Under a limit on memory, a worker for each kMemoryPerWorker of it: each thread reserves its
  // stack and the memory allocator an area of its own, far more than the buffers.
  if (const std::uint64_t limit = rt::os::MemoryLimit(); limit != 0) {
    threads = std::clamp<std::size_t>(limit / kMemoryPerWorker, 1, threads);
  }
  std::size_t max_held = 0;
  FitToDescriptors(plan.in_place, threads, max_held);
  Committer committer(tally, max_held, plan.in_place || plan.sync);
  // fix and translit take a large file on two threads when a core is spare: one that no worker
  // runs on (with fewer files than cores, or -j below the cores), or one whose worker found no
  // more files. So the threads that convert never outnumber the cores, or -j when it is higher;
  // under a limit on memory they count as workers.
  int spare = repair::SpareCores::Available() - static_cast<int>(threads);
  if (const std::uint64_t limit = rt::os::MemoryLimit(); limit != 0) {
    spare = std::min(spare, static_cast<int>(limit / kMemoryPerWorker) - static_cast<int>(threads));
  }
  repair::SpareCores cores(spare);  // below 0 while more workers than cores run
  // A worker that finds no memory for its buffers takes no file: the others convert them all. So
  // a lack of memory means fewer workers, and failures only of files that met it.
  const auto work = [&] {
    std::unique_ptr<Buffers> buffers;
    try {
      buffers = std::make_unique<Buffers>();
    } catch (const std::bad_alloc&) {
      cores.Give();
      return;
    }
    buffers->cores = &cores;
    for (std::size_t i = next++; i < plan.jobs_list.size() && !tally.output_closed; i = next++) {
      tally.Count(ConvertFileReporting(plan, plan.jobs_list[i], *buffers, committer, tally));
    }
    cores.Give();  // no more files for this worker: its core is spare for the others' repair
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::exception&) {  // no thread (std::system_error) or no memory to list it
      cores.Give();
      break;  // fewer threads then; the work is the same
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  // No worker at all found memory: the files left fail for that.
  for (std::size_t i = next++; i < plan.jobs_list.size() && !tally.output_closed; i = next++) {
    ComplainOfMemory(plan.jobs_list[i].input);
    ++tally.failed;
  }
  committer.Finish();
  const bool check = plan.repair && plan.repair->check;
  if (plan.summary && !tally.output_closed) {
    const char* done = check           ? "есть что исправить: "
                       : plan.dry_run ? "было бы преобразовано: "
                                      : "преобразовано: ";
    Complain(std::string(done) + std::to_string(tally.converted) +
             ", пропущено: " + std::to_string(tally.skipped) +
             ", с ошибками: " + std::to_string(tally.failed));
  }
  return tally.failed > 0 || (check && tally.repairable > 0) ? kExitIoError : kExitOk;
}

int RunConvert(const ConvertOptions& options) {
  ConvertPlan plan;
  if (const int status = PlanConvert(options, plan); status != kExitOk) return status;
  return RunPlannedConvert(plan);
}

}  // namespace perekod::cli
