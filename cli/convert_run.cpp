// The run step of recode's conversion form: per input, read a head, decide (detect the page,
// skip what is already in the target or is no text), then stream the rest through the
// transcoder into the output, which becomes visible only when complete. Files are taken by
// -j worker threads from one counter; messages are whole lines on standard error. Each worker
// commits its finished files in batches (CommitBatch), so that a folder of small files costs a
// few disk flushes per batch rather than two per file.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/convert.h"
#include "cli/detect.h"
#include "cli/file_access.h"
#include "cli/messages.h"
#include "runtime/safe_replace.h"

namespace perekod::cli {
namespace {

namespace fs = std::filesystem;
using transcode::Encoding;
using transcode::Failure;
using transcode::Transcoder;

// The bytes read before deciding what to do with an input (the detector's evidence).
constexpr std::size_t kHead = kReadChunk;

// kQueued: converted and handed to the worker's CommitBatch, which settles the outcome.
enum class Outcome { kConverted, kSkipped, kFailed, kQueued };

// The run's counts, shared by the workers.
struct Tally {
  std::atomic<int> converted{0}, skipped{0}, failed{0};

  void Count(Outcome outcome) {
    switch (outcome) {
      case Outcome::kConverted: ++converted; break;
      case Outcome::kSkipped: ++skipped; break;
      case Outcome::kFailed: ++failed; break;
      case Outcome::kQueued: break;
    }
  }
};

// Finished results of one worker waiting for their commit. Each starts its way to the disk when
// added; a full batch (and the last one, at Finish) is flushed together (SafeReplace::
// FlushTogether), renamed into place, and each of its directories flushed once.
// A file counts as converted only after all that. Results still held when the batch is destroyed
// (an exception) are abandoned: their targets stay untouched.
class CommitBatch {
 public:
  CommitBatch(Tally& tally, std::size_t capacity) : tally_(tally), capacity_(capacity) {}
  ~CommitBatch() = default;  // abandons what is left (SafeReplace's destructor)
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  // `replace` has every descriptor of its result closed; `replaced` is the number of characters
  // written as the --replace character, reported once the file is in place.
  void Add(std::unique_ptr<rt::SafeReplace> replace, std::string in_name, std::string out_name,
           std::uint64_t replaced) {
    replace->StartFlush();
    held_.push_back(Held{std::move(replace), std::move(in_name), std::move(out_name), replaced});
    if (held_.size() >= capacity_) Finish();
  }

  void Finish() {
    std::vector<rt::SafeReplace*> items;
    std::vector<int> codes(held_.size());
    for (Held& h : held_) items.push_back(h.replace.get());
    rt::SafeReplace::FlushTogether(items, codes);
    for (std::size_t i = 0; i < held_.size(); ++i) held_[i].code = codes[i];
    std::set<std::string> directories;
    for (Held& h : held_) {
      if (h.code == 0) h.code = h.replace->Commit();
      if (h.code == 0) directories.insert(rt::os::DirectoryPart(h.replace->target()));
    }
    for (const std::string& directory : directories) rt::FlushDirectory(directory);
    for (const Held& h : held_) {
      if (h.code != 0) {
        Complain("ошибка записи в " + h.out_name + ": " + IoText(h.code));
        tally_.Count(Outcome::kFailed);
        continue;
      }
      if (h.replaced > 0) {
        Complain(h.in_name + ": заменено символов: " + std::to_string(h.replaced));
      }
      tally_.Count(Outcome::kConverted);
    }
    held_.clear();
  }

 private:
  struct Held {
    std::unique_ptr<rt::SafeReplace> replace;
    std::string in_name, out_name;
    std::uint64_t replaced = 0;
    int code = 0;
  };
  Tally& tally_;
  std::size_t capacity_;
  std::vector<Held> held_;
};

// A worker's read and write buffers, made once for all its files: a folder of small files would
// otherwise spend more time getting fresh memory than converting.
struct Buffers {
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(kHead);
  std::unique_ptr<char[]> output =
      std::make_unique_for_overwrite<char[]>(Transcoder::MaxOutput(kReadChunk));
};

// Where converted bytes go: a file that is not yet visible, written as it comes; or a stream
// (standard output, a device, a pipe), which is written up to the last complete line only, the
// unfinished line being held back (up to kHoldBack bytes) until it ends or the input does.
class Sink {
 public:
  Sink(rt::os::File& out, bool stream) : out_(out), stream_(stream) {}

  void Write(const char* p, std::size_t n) {  // throws StreamFailure
    if (!stream_) {
      WriteAll(out_, p, n);
      return;
    }
    std::size_t line_end = n;
    while (line_end > 0 && p[line_end - 1] != '\n') --line_end;
    if (line_end > 0) {
      if (!held_.empty()) WriteAll(out_, held_.data(), held_.size());
      held_.clear();
      WriteAll(out_, p, line_end);
    }
    held_.append(p + line_end, n - line_end);
    if (held_.size() > kHoldBack) {
      WriteAll(out_, held_.data(), held_.size());
      held_.clear();
    }
  }

  // The input ended well: the held-back line goes out too.
  void Finish() {
    if (!held_.empty()) WriteAll(out_, held_.data(), held_.size());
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

Decision Decide(const ConvertPlan& plan, const Detection& d) {
  Decision r;
  const Encoding to = plan.options.to;
  // NUL and control bytes rule any input out; "no Russian words" only a guessed one (an explicit
  // page may well hold only box drawing).
  if (d.not_text == NotText::kNul || d.not_text == NotText::kControl ||
      (!plan.from && d.not_text == NotText::kNoLetters)) {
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
  switch (d.charset) {
    case Charset::kAscii:
    case Charset::kUtf8: r.from = Encoding::kUtf8; break;
    case Charset::kWin1251: r.from = Encoding::kWin1251; break;
    case Charset::kKoi8r: r.from = Encoding::kKoi8r; break;
    case Charset::kCp866: r.from = Encoding::kCp866; break;
  }
  if (to == Encoding::kUtf8 && *r.from == Encoding::kUtf8) {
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

Outcome ConvertFile(const ConvertPlan& plan, const ConvertJob& job, Buffers& buffers,
                    CommitBatch& batch) {
  const std::string in_name = InputName(job.input);
  std::error_code ec;
  if (!IsStd(job.input) && fs::is_directory(job.input, ec)) {
    Complain(in_name + ": это каталог; чтобы обойти его, укажите -r");
    return Outcome::kFailed;
  }

  // Open the input (with --in-place through its replacement, which locks and later renames).
  auto replace_input = std::make_unique<rt::SafeReplace>();
  rt::os::File in;
  if (plan.in_place && !plan.dry_run) {
    rt::ReplaceOptions ro;
    ro.keep_times = plan.keep_times;
    ro.flush_directory = false;  // CommitBatch flushes each directory once
    if (!plan.backup_suffix.empty()) ro.backup = job.input + plan.backup_suffix;
    rt::os::NativeHandle fd = rt::os::NoHandle();
    int code = replace_input->Begin(job.input, ro);
    if (code == 0) code = replace_input->OpenSource(fd);
    if (code != 0) {
      Complain("не удалось открыть " + in_name + ": " + IoText(code));
      return Outcome::kFailed;
    }
    in = rt::os::File(fd);
  } else if (const int code = OpenInput(job.input, in); code != 0) {
    Complain("не удалось открыть " + in_name + ": " + IoText(code));
    return Outcome::kFailed;
  }

  char* const buffer = buffers.input.get();
  std::size_t head = 0;
  bool at_end = false;
  while (head < kHead) {
    const std::size_t got = ReadSome(in, buffer + head, kHead - head);
    if (got == 0) {
      at_end = true;
      break;
    }
    head += got;
  }
  const Detection detection = DetectBytes(std::string_view(buffer, head), false);
  const Decision decision = Decide(plan, detection);

  if (plan.dry_run) {
    if (!decision.skip.empty()) {
      std::printf("%s: пропуск: %s\n", in_name.c_str(), decision.skip.c_str());
    } else {
      std::printf("%s: %s%s -> %s, %s\n", in_name.c_str(),
                  decision.detected ? CharsetName(detection.charset)
                                    : transcode::EncodingName(*decision.from),
                  decision.detected ? " (определена)" : "",
                  transcode::EncodingName(plan.options.to), DryRunTarget(plan, job).c_str());
    }
    std::fflush(stdout);
    return decision.skip_fails ? Outcome::kFailed
           : decision.skip.empty() ? Outcome::kConverted
                                   : Outcome::kSkipped;
  }
  if (!decision.skip.empty()) {
    Complain(in_name + ": пропущен: " + decision.skip);
    return decision.skip_fails ? Outcome::kFailed : Outcome::kSkipped;
  }

  // Open the output: the input's replacement, a new file beside its final name, or a stream.
  auto replace_output = std::make_unique<rt::SafeReplace>();
  rt::os::File out;
  bool stream = false;
  const std::string out_name = plan.in_place ? in_name : OutputName(job.output);
  int code = 0;
  if (plan.in_place) {
    rt::os::NativeHandle fd = rt::os::NoHandle();
    code = replace_input->OpenResult(fd);
    out = rt::os::File(fd);
  } else if (IsStd(job.output) || IsSpecialFile(job.output)) {
    stream = true;
    code = OpenExistingOutput(job.output, out);
  } else {
    const fs::path parent = fs::path(job.output).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    rt::ReplaceOptions ro;
    ro.allow_new = true;
    ro.flush_directory = false;  // CommitBatch flushes each directory once
    rt::os::NativeHandle fd = rt::os::NoHandle();
    code = replace_output->Begin(job.output, ro);
    if (code == 0) code = replace_output->OpenResult(fd);
    out = rt::os::File(fd);
  }
  if (code != 0) {
    Complain("не удалось создать " + out_name + ": " + IoText(code));
    return Outcome::kFailed;
  }

  transcode::Options options = plan.options;
  options.from = *decision.from;
  Transcoder transcoder(options);
  Sink sink(out, stream);
  char* const converted = buffers.output.get();
  std::size_t n = head;
  while (true) {
    sink.Write(converted, transcoder.Convert(buffer, n, converted));
    if (transcoder.failed() || at_end) break;
    n = ReadSome(in, buffer, kReadChunk);
    at_end = n == 0;
  }
  if (!transcoder.failed()) sink.Write(converted, transcoder.Finish(converted));
  if (transcoder.failed()) {
    const char* kept = plan.in_place ? "; файл не изменён"
                       : stream      ? ""
                                     : "; выходной файл не создан";
    Complain(in_name + ": " + FailureText(transcoder.failure(), plan.options.to) + kept);
    return Outcome::kFailed;
  }
  sink.Finish();
  if (code = CloseOutput(out); code != 0) {
    Complain("ошибка записи в " + out_name + ": " + IoText(code));
    return Outcome::kFailed;
  }
  if (!stream) {
    batch.Add(std::move(plan.in_place ? replace_input : replace_output), in_name, out_name,
              transcoder.replaced());
    return Outcome::kQueued;
  }
  if (transcoder.replaced() > 0) {
    Complain(in_name + ": заменено символов: " + std::to_string(transcoder.replaced()));
  }
  return Outcome::kConverted;
}

Outcome ConvertFileReporting(const ConvertPlan& plan, const ConvertJob& job, Buffers& buffers,
                             CommitBatch& batch) {
  try {
    return ConvertFile(plan, job, buffers, batch);
  } catch (const StreamFailure& f) {
    Complain((f.reading ? "ошибка чтения " + InputName(job.input)
                        : "ошибка записи в " + (plan.in_place ? InputName(job.input)
                                                              : OutputName(job.output))) +
             ": " + IoText(f.code));
  } catch (const std::exception& e) {
    Complain(InputName(job.input) + ": непредвиденная ошибка: " + e.what());
  }
  return Outcome::kFailed;
}

}  // namespace

int RunPlannedConvert(const ConvertPlan& plan) {
  std::atomic<std::size_t> next{0};
  Tally tally;
  tally.failed = plan.walk_failures;
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(plan.jobs, plan.jobs_list.size()));
  // A held result keeps one or two descriptors open: the batches together stay within a few
  // hundred, far below the usual limit of 1024.
  const std::size_t batch_size = std::clamp<std::size_t>(128 / threads, 1, 32);
  const auto work = [&] {
    CommitBatch batch(tally, batch_size);
    try {
      Buffers buffers;
      for (std::size_t i = next++; i < plan.jobs_list.size(); i = next++) {
        tally.Count(ConvertFileReporting(plan, plan.jobs_list[i], buffers, batch));
      }
      batch.Finish();
    } catch (const std::exception& e) {  // std::bad_alloc from a message
      Complain(std::string("непредвиденная ошибка: ") + e.what());
      ++tally.failed;
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads then; the work is the same
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (plan.summary) {
    Complain(std::string(plan.dry_run ? "было бы преобразовано: " : "преобразовано: ") +
             std::to_string(tally.converted) + ", пропущено: " + std::to_string(tally.skipped) +
             ", с ошибками: " + std::to_string(tally.failed));
  }
  return tally.failed > 0 ? kExitIoError : kExitOk;
}

int RunConvert(const ConvertOptions& options) {
  ConvertPlan plan;
  if (const int status = PlanConvert(options, plan); status != kExitOk) return status;
  return RunPlannedConvert(plan);
}

}  // namespace perekod::cli
