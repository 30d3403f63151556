// The commands of perekod-cli. Recoding goes through app::RecodeFile and the cipher through
// files::CryptTextFile, the very routines behind the window's commands, so the bytes written here
// are the bytes the window writes to its work file.
//
// Guarantees kept by every command:
//   - an input file is never written unless --in-place says so: an output naming the same file
//     as an input (also through another path, a link, or standard input and output) is refused
//     before anything is created or written;
//   - every failed file step is reported with the runtime's I/O error text, and the exit status
//     says what went wrong (1: a file step or an unsuitable input, 2: the command line).
#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "__Files/file_helpers.h"
#include "__Files/line_cipher.h"
#include "app/recode.h"
#include "cli/detect.h"
#include "cli/progress.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace perekod::cli {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

// ---------------------------------------------------------------------------------------------
// Names and messages

bool IsStd(const std::string& name) { return name == kStdStream; }

std::string InputName(const std::string& name) {
  return IsStd(name) ? std::string("стандартный ввод") : "\"" + name + "\"";
}

std::string OutputName(const std::string& name) {
  return IsStd(name) ? std::string("стандартный вывод") : "\"" + name + "\"";
}

std::string IoText(int code) { return rt::IoErrorMessage(code); }

// A failure of a raw read or write in this file (not through the runtime's file types).
struct StreamFailure {
  bool reading;
  int code;
};

// ---------------------------------------------------------------------------------------------
// File identity for the "never overwrite an input" rule. Only regular files count: devices and
// pipes hold no data that writing could destroy.

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOfStat(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The identity of a named file (after links), or of standard input/output for "-".
std::optional<FileId> IdOf(const std::string& name, int std_fd) {
  struct stat st;
  const int rc = IsStd(name) ? ::fstat(std_fd, &st) : ::stat(name.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return IdOfStat(st);
}

std::uint64_t SizeOfFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t SizeOf(const std::string& name) {
  if (IsStd(name)) return SizeOfFd(STDIN_FILENO);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// A close-on-exec duplicate of `fd`, or -1.
int Dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// ---------------------------------------------------------------------------------------------
// Raw descriptor helpers

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Opens a named input for reading (directories refused with code 5); returns the code.
int OpenInput(const std::string& name, Fd& fd) {
  if (IsStd(name)) {
    fd.Reset(Dup(STDIN_FILENO));
    return fd.get() >= 0 ? 0 : rt::CodeFromErrno(errno);
  }
  int f;
  do {
    f = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (f < 0 && errno == EINTR);
  if (f < 0) return rt::CodeFromErrno(errno);
  fd.Reset(f);
  struct stat st;
  if (::fstat(f, &st) != 0) return rt::CodeFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return rt::kAccessDenied;
  return 0;
}

ssize_t ReadSome(int fd, char* buffer, std::size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw StreamFailure{true, rt::CodeFromErrno(errno)};
  return r;
}

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw StreamFailure{false, rt::CodeFromErrno(errno)};
    }
    if (w == 0) throw StreamFailure{false, rt::kDiskFull};
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Reads `fd` into the detector until the answer is settled, or, when `copy_fd` is open, to the
// end while copying every byte there. Throws StreamFailure.
Detection ReadAndDetect(int fd, int copy_fd) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  Detector detector;
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer.get(), kReadChunk);
    if (n == 0) break;
    if (!detector.settled()) detector.Feed({buffer.get(), static_cast<std::size_t>(n)});
    if (copy_fd >= 0) {
      WriteAll(copy_fd, buffer.get(), static_cast<std::size_t>(n));
    } else if (detector.settled()) {
      break;
    }
  }
  return detector.Result();
}

void CopyToEnd(int from, int to) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  for (;;) {
    const ssize_t n = ReadSome(from, buffer.get(), kReadChunk);
    if (n == 0) return;
    WriteAll(to, buffer.get(), static_cast<std::size_t>(n));
  }
}

// A file of our own: created empty and unique in a directory, deleted again unless kept.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    fd_.Reset();
    if (!path_.empty() && !keep_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Returns 0 or the runtime's code.
  int Create(const std::string& directory) {
    std::string pattern = directory.empty() ? std::string(".") : directory;
    if (pattern.back() != '/') pattern += '/';
    pattern += ".perekod-XXXXXX";
    const int f = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (f < 0) return rt::CodeFromErrno(errno);
    fd_.Reset(f);
    path_ = pattern;
    return 0;
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  void CloseFd() { fd_.Reset(); }
  void Keep() { keep_ = true; }

 private:
  Fd fd_;
  std::string path_;
  bool keep_ = false;
};

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Refuses (returns false after a complaint) when an output names the same regular file as an
// input. `outputs` and `inputs` are names, "-" standing for standard output and input.
bool OutputsSpareInputs(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const char* hint) {
  std::vector<std::optional<FileId>> input_ids;
  for (const std::string& in : inputs) input_ids.push_back(IdOf(in, STDIN_FILENO));
  for (const std::string& out : outputs) {
    const std::optional<FileId> out_id = IdOf(out, STDOUT_FILENO);
    if (!out_id) continue;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (input_ids[i] && *input_ids[i] == *out_id) {
        Complain((IsStd(out) ? std::string("стандартный вывод") : "выходной файл \"" + out + "\"") +
                 " и " +
                 (IsStd(inputs[i]) ? std::string("стандартный ввод")
                                   : "входной файл \"" + inputs[i] + "\"") +
                 " — один и тот же файл; ничего не записано" + hint);
        return false;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// recode

// The mode that auto-win uses for a detected code page; false (after a complaint) for UTF-8.
bool AutoWinMode(const std::string& name, const Detection& d, int& mode) {
  switch (d.charset) {
    case Charset::kKoi8r: mode = app::kModeKoiToWin; break;
    case Charset::kCp866: mode = app::kModeDosToWin; break;
    case Charset::kWin1251:
    case Charset::kAscii: mode = kModeLinesOnly; break;
    case Charset::kUtf8:
      Complain(InputName(name) +
               " записан в UTF-8, а перекодировать из UTF-8 программа не умеет; пропущен");
      return false;
  }
  Complain(InputName(name) + ": определена кодировка " + CharsetName(d.charset));
  return true;
}

// Detects the code page of a named input by reading its head on a separate descriptor.
bool DetectForAutoWin(const std::string& name, int& mode) {
  Fd fd;
  if (const int code = OpenInput(name, fd); code != 0) {
    Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
    return false;
  }
  try {
    return AutoWinMode(name, ReadAndDetect(fd.get(), -1), mode);
  } catch (const StreamFailure& f) {
    Complain("ошибка чтения " + InputName(name) + ": " + IoText(f.code));
    return false;
  }
}

// True when `name` ("-": standard input) is a regular file, which can be read more than once.
bool IsRegularFile(const std::string& name) {
  struct stat st;
  const int rc = IsStd(name) ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st);
  return rc == 0 && S_ISREG(st.st_mode);
}

// Copies an input that can be read only once (standard input, a pipe, a device) into a new
// temporary file, running the detector over it on the way when `detection` is given. False after
// a complaint.
bool SpoolInput(const std::string& name, TempFile& spool, Detection* detection) {
  Fd in;
  if (const int code = OpenInput(name, in); code != 0) {
    Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
    return false;
  }
  if (const int code = spool.Create(TempDirectory()); code != 0) {
    Complain("не удалось создать временный файл в \"" + TempDirectory() + "\": " + IoText(code));
    return false;
  }
  try {
    if (detection != nullptr) {
      *detection = ReadAndDetect(in.get(), spool.fd());
    } else {
      CopyToEnd(in.get(), spool.fd());
    }
  } catch (const StreamFailure& f) {
    Complain(f.reading ? "ошибка чтения " + InputName(name) + ": " + IoText(f.code)
                       : "ошибка записи во временный файл \"" + spool.path() + "\": " +
                             IoText(f.code));
    return false;
  }
  return true;
}

// Opens the reader of one input; for auto-win also settles the mode. An input that can be read
// only once is first copied to a temporary file under auto-win, since detection reads it too.
bool OpenSource(const std::string& name, bool auto_win, rt::TextReader& reader, int& mode) {
  if (auto_win && !(IsRegularFile(name) && !IsStd(name))) {
    TempFile spool;
    Detection d;
    if (!SpoolInput(name, spool, &d) || !AutoWinMode(name, d, mode)) return false;
    if (::lseek(spool.fd(), 0, SEEK_SET) != 0) {
      Complain("ошибка чтения временного файла \"" + spool.path() + "\": " +
               IoText(rt::CodeFromErrno(errno)));
      return false;
    }
    // The reader keeps its own descriptor; the file's name goes with `spool`.
    const int code = reader.OpenFd(Dup(spool.fd()));
    if (code != 0) {
      Complain("не удалось открыть временный файл \"" + spool.path() + "\": " + IoText(code));
    }
    return code == 0;
  }

  const int code = IsStd(name) ? reader.OpenFd(Dup(STDIN_FILENO)) : reader.Open(name);
  if (code != 0) {
    Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
    return false;
  }
  if (auto_win && !DetectForAutoWin(name, mode)) return false;
  return true;
}

bool CreateTarget(const std::string& name, rt::TextWriter& writer) {
  const int code = IsStd(name) ? writer.OpenFd(Dup(STDOUT_FILENO)) : writer.Create(name);
  if (code != 0) Complain("не удалось создать " + OutputName(name) + ": " + IoText(code));
  return code == 0;
}

// Recodes one opened input into an opened output; false (after a complaint) on an I/O error.
bool RecodeOne(const std::string& in, const std::string& out, rt::TextReader& reader,
               rt::TextWriter& writer, int mode) {
  try {
    ProgressBar bar(IsStd(in) ? "стандартный ввод" : in, SizeOf(in));
    app::RecodeFile(reader, writer, mode);
    return true;
  } catch (const rt::IoError& e) {
    Complain("ошибка при перекодировке " + InputName(in) + " в " + OutputName(out) + ": " +
             e.what());
    return false;
  }
}

bool CloseTarget(const std::string& name, rt::TextWriter& writer) {
  try {
    writer.Close();
    return true;
  } catch (const rt::IoError& e) {
    Complain("ошибка записи в " + OutputName(name) + ": " + e.what());
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// encrypt / decrypt

struct LineCount {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;  // of the lines, without breaks
};

// Counts what the cipher will write for `path`: its lines under the text-line rules. The cipher
// keeps every line's length, so its output is bytes + 2 * lines long. Returns the open code.
int CountLines(const std::string& path, LineCount& count) {
  rt::TextReader reader;
  if (const int code = reader.Open(path); code != 0) return code;
  std::string piece;
  while (!reader.Eof()) {
    bool complete;
    do {
      complete = reader.ReadLinePiece(piece, kReadChunk);
      count.bytes += piece.size();
    } while (!complete);
    ++count.lines;
  }
  return 0;
}

}  // namespace

void Complain(const std::string& message) {
  const std::string line = std::string(kProgramName) + ": " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::optional<int> ParseMode(std::string_view text) {
  static const std::pair<std::string_view, int> kModes[] = {
      {"koi2win", app::kModeKoiToWin}, {"0", app::kModeKoiToWin},
      {"win2koi", app::kModeWinToKoi}, {"1", app::kModeWinToKoi},
      {"win2dos", app::kModeWinToDos}, {"2", app::kModeWinToDos},
      {"dos2win", app::kModeDosToWin}, {"3", app::kModeDosToWin},
      {"translit", app::kModeTranslit}, {"4", app::kModeTranslit},
      {"auto-win", kModeAutoWin},
  };
  for (const auto& [name, mode] : kModes) {
    if (text == name) return mode;
  }
  return std::nullopt;
}

int RunRecode(const RecodeOptions& options) {
  const std::optional<int> parsed_mode = ParseMode(options.mode);
  if (!parsed_mode) {
    Complain("неизвестный режим \"" + options.mode +
             "\"; допустимы koi2win, win2koi, win2dos, dos2win, translit (или номера 0-4) и "
             "auto-win");
    return kExitUsage;
  }
  const bool auto_win = *parsed_mode == kModeAutoWin;
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.push_back(kStdStream);
  int std_inputs = 0;
  for (const std::string& in : inputs) std_inputs += IsStd(in) ? 1 : 0;
  if (std_inputs > 1) {
    Complain("стандартный ввод (\"-\") можно указать только один раз");
    return kExitUsage;
  }

  const bool to_dir = !options.output_dir.empty();
  const std::string output = options.output.empty() ? kStdStream : options.output;
  std::vector<std::string> outputs;
  if (to_dir) {
    if (std_inputs > 0) {
      Complain("стандартный ввод нельзя направить в --output-dir; укажите -o ФАЙЛ");
      return kExitUsage;
    }
    std::map<std::string, std::string> taken;  // output name -> the input that claims it
    for (const std::string& in : inputs) {
      std::string name = options.output_dir;
      if (name.back() != '/') name += '/';
      name += BaseName(in);
      const auto [it, fresh] = taken.emplace(name, in);
      if (!fresh) {
        Complain("входные файлы \"" + it->second + "\" и \"" + in +
                 "\" дали бы один выходной файл \"" + name + "\"; ничего не записано");
        return kExitUsage;
      }
      outputs.push_back(name);
    }
  } else {
    if (inputs.size() > 1 && !IsStd(output)) {
      Complain("несколько входных файлов можно записать только в каталог: укажите --output-dir");
      return kExitUsage;
    }
    outputs.push_back(output);
  }
  if (!OutputsSpareInputs(inputs, outputs, "")) return kExitUsage;

  int status = kExitOk;
  if (to_dir) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      rt::TextReader reader;
      int mode = *parsed_mode;
      if (!OpenSource(inputs[i], auto_win, reader, mode)) {
        status = kExitIoError;
        continue;
      }
      rt::TextWriter writer;
      if (!CreateTarget(outputs[i], writer) ||
          !RecodeOne(inputs[i], outputs[i], reader, writer, mode) ||
          !CloseTarget(outputs[i], writer)) {
        status = kExitIoError;
      }
    }
    return status;
  }

  // One output (a file or standard output) for every input, in order. A file output is created
  // only once its input has been opened, as the window does with its work file.
  rt::TextWriter writer;
  if (IsStd(output) && !CreateTarget(output, writer)) return kExitIoError;
  for (const std::string& in : inputs) {
    rt::TextReader reader;
    int mode = *parsed_mode;
    if (!OpenSource(in, auto_win, reader, mode)) {
      status = kExitIoError;
      continue;
    }
    if (!writer.is_open() && !CreateTarget(output, writer)) return kExitIoError;
    if (!RecodeOne(in, output, reader, writer, mode)) {
      writer.CloseQuietly();
      return kExitIoError;  // the output is broken: later inputs could not be written either
    }
  }
  if (writer.is_open() && !CloseTarget(output, writer)) status = kExitIoError;
  return status;
}

int RunCipher(const CipherOptions& options) {
  const char* verb = options.decrypt ? "расшифровке" : "шифровании";
  const std::string& input = options.input;
  const std::string output = options.output.empty() ? kStdStream : options.output;
  if (options.in_place && IsStd(input)) {
    Complain("--in-place нельзя применить к стандартному вводу");
    return kExitUsage;
  }
  if (!options.in_place &&
      !OutputsSpareInputs({input}, {output}, " (заменить входной файл позволяет --in-place)")) {
    return kExitUsage;
  }

  // The cipher works on named files and reads its input twice (counting, then the run): an input
  // that can be read only once is first copied to a temporary file.
  std::string source = input;
  TempFile spool;
  if (IsStd(input) || !IsRegularFile(input)) {
    if (!SpoolInput(input, spool, nullptr)) return kExitIoError;
    spool.CloseFd();
    source = spool.path();
  }

  LineCount expected;
  ProgressBar bar(IsStd(input) ? "стандартный ввод" : input, 2 * SizeOf(source));
  try {
    if (const int code = CountLines(source, expected); code != 0) {
      Complain("не удалось открыть " + InputName(input) + ": " + IoText(code));
      return kExitIoError;
    }
  } catch (const rt::IoError& e) {
    Complain("ошибка чтения " + InputName(input) + ": " + e.what());
    return kExitIoError;
  }

  // Where the cipher writes: the output itself when it is a regular file (or a new one), else a
  // temporary file that is then copied there (standard output, a device, a pipe), and for
  // --in-place a temporary file beside the input that is then copied over it.
  std::string target = output;
  TempFile temp;
  bool via_temp = options.in_place || IsStd(output);
  if (!via_temp) {
    struct stat st;
    via_temp = ::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }
  if (via_temp) {
    const std::string dir = options.in_place ? DirName(input) : TempDirectory();
    if (const int code = temp.Create(dir); code != 0) {
      Complain("не удалось создать временный файл в \"" + dir + "\": " + IoText(code));
      return kExitIoError;
    }
    temp.CloseFd();
    target = temp.path();
  }

  std::int32_t written = 0;
  try {
    written = files::CryptTextFile(options.decrypt, options.dos_wrap, /*InPlace=*/false, source,
                                   target);
  } catch (const rt::IoError& e) {
    Complain(std::string("ошибка при ") + verb + " " + InputName(input) + " в " +
             OutputName(target) + ": " + e.what());
    return kExitIoError;
  }
  // The cipher ends quietly on a line it cannot write; hold its output against the count.
  struct stat st;
  const bool complete = static_cast<std::uint64_t>(written) == expected.lines &&
                        ::stat(target.c_str(), &st) == 0 &&
                        static_cast<std::uint64_t>(st.st_size) ==
                            expected.bytes + 2 * expected.lines;
  if (!complete) {
    Complain("не удалось записать " + OutputName(target) + " целиком (записано строк: " +
             std::to_string(written) + " из " + std::to_string(expected.lines) + ")");
    return kExitIoError;
  }

  if (options.in_place) {
    try {
      if (!files::CopyFileByBlocks(target, input)) {
        Complain("не удалось прочитать временный файл \"" + target + "\"; " + InputName(input) +
                 " не изменён");
        return kExitIoError;
      }
    } catch (const rt::IoError& e) {
      temp.Keep();
      Complain("не удалось заменить " + InputName(input) + ": " + e.what() +
               "; результат сохранён в \"" + target + "\"");
      return kExitIoError;
    }
    return kExitOk;
  }

  if (via_temp) {
    Fd from;
    if (const int code = OpenInput(target, from); code != 0) {
      Complain("не удалось открыть временный файл \"" + target + "\": " + IoText(code));
      return kExitIoError;
    }
    Fd to;
    if (IsStd(output)) {
      to.Reset(Dup(STDOUT_FILENO));
    } else {
      to.Reset(::open(output.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (to.get() < 0) {
      Complain("не удалось создать " + OutputName(output) + ": " + IoText(rt::CodeFromErrno(errno)));
      return kExitIoError;
    }
    try {
      CopyToEnd(from.get(), to.get());
    } catch (const StreamFailure& f) {
      Complain(std::string(f.reading ? "ошибка чтения временного файла: " : "ошибка записи в ") +
               (f.reading ? std::string() : OutputName(output) + ": ") + IoText(f.code));
      return kExitIoError;
    }
    if (::close(to.Release()) != 0 && errno != EINTR) {
      Complain("ошибка записи в " + OutputName(output) + ": " + IoText(rt::CodeFromErrno(errno)));
      return kExitIoError;
    }
  }
  return kExitOk;
}

int RunDetect(const DetectOptions& options) {
  std::vector<std::string> names = options.files;
  if (names.empty()) names.push_back(kStdStream);
  int status = kExitOk;
  for (const std::string& name : names) {
    Fd fd;
    if (const int code = OpenInput(name, fd); code != 0) {
      Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
      status = kExitIoError;
      continue;
    }
    const std::uint64_t size = SizeOfFd(fd.get());
    Detection d;
    try {
      ProgressBar bar(IsStd(name) ? "стандартный ввод" : name, size);
      d = ReadAndDetect(fd.get(), -1);
    } catch (const StreamFailure& f) {
      Complain("ошибка чтения " + InputName(name) + ": " + IoText(f.code));
      status = kExitIoError;
      continue;
    }
    // Floored, so that an answer short of certain never reads as 100%.
    const double percent = std::floor(d.confidence * 1000.0) / 10.0;
    std::printf("%s: %s (уверенность %.1f%%)\n", name.c_str(), CharsetName(d.charset), percent);
    if (options.all) {
      static constexpr Charset kOrder[kCandidates] = {Charset::kWin1251, Charset::kKoi8r,
                                                      Charset::kCp866};
      for (int i = 0; i < kCandidates; ++i) {
        std::printf("  %-13s %14.1f\n", CharsetName(kOrder[i]), d.scores[i]);
      }
      std::printf("  %-13s %s\n", "UTF-8",
                  !d.utf8_valid        ? "нет (недопустимые последовательности)"
                  : d.high_bytes == 0  ? "нет (только байты ниже 128)"
                  : d.utf8_cyrillic == 0 ? "допустимо, но без кириллицы"
                                         : "да");
      std::printf("  байтов просмотрено: %llu", static_cast<unsigned long long>(d.bytes));
      if (size > 0) std::printf(" из %llu", static_cast<unsigned long long>(size));
      std::printf(", выше 127: %llu\n", static_cast<unsigned long long>(d.high_bytes));
      if (d.stopped_early) std::printf("  остановлено досрочно: ответ уже однозначен\n");
      if (d.text_mark) std::printf("  текст кончается знаком Ctrl-Z (байт 26)\n");
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace perekod::cli
