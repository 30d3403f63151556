// The run step of encrypt/decrypt: files::CryptTextFile, the routine behind the window's cipher
// commands, with the window's settings, so the bytes written are the bytes the window writes.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "__Files/file_helpers.h"
#include "__Files/line_cipher.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace perekod::cli {
namespace {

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

// Copies the finished result `from` to the output that is a stream or a device.
int CopyResultTo(const std::string& from_path, const std::string& output) {
  Fd from;
  if (const int code = OpenInput(from_path, from); code != 0) {
    Complain("не удалось открыть временный файл \"" + from_path + "\": " + IoText(code));
    return kExitIoError;
  }
  Fd to;
  if (const int code = OpenExistingOutput(output, to); code != 0) {
    Complain("не удалось создать " + OutputName(output) + ": " + IoText(code));
    return kExitIoError;
  }
  try {
    CopyToEnd(from.get(), to.get());
  } catch (const StreamFailure& f) {
    Complain(std::string(f.reading ? "ошибка чтения временного файла: " : "ошибка записи в ") +
             (f.reading ? std::string() : OutputName(output) + ": ") + IoText(f.code));
    return kExitIoError;
  }
  if (const int code = CloseOutput(to); code != 0) {
    Complain("ошибка записи в " + OutputName(output) + ": " + IoText(code));
    return kExitIoError;
  }
  return kExitOk;
}

int RunCipherPlan(const CipherPlan& plan) {
  const char* verb = plan.decrypt ? "расшифровке" : "шифровании";
  const std::string& input = plan.input;

  std::string source = input;
  TempFile spool;
  if (plan.spool_input) {
    if (!SpoolInput(input, spool, nullptr)) return kExitIoError;
    spool.CloseFd();
    source = spool.path();
  }

  LineCount expected;
  ProgressBar bar(InputLabel(input), 2 * SizeOf(source));
  try {
    if (const int code = CountLines(source, expected); code != 0) {
      Complain("не удалось открыть " + InputName(input) + ": " + IoText(code));
      return kExitIoError;
    }
  } catch (const rt::IoError& e) {
    Complain("ошибка чтения " + InputName(input) + ": " + e.what());
    return kExitIoError;
  }

  std::string target = plan.output;
  TempFile temp;
  if (plan.target != CipherTarget::kFile) {
    const std::string dir =
        plan.target == CipherTarget::kInPlace ? DirName(input) : TempDirectory();
    if (const int code = temp.Create(dir); code != 0) {
      Complain("не удалось создать временный файл в \"" + dir + "\": " + IoText(code));
      return kExitIoError;
    }
    temp.CloseFd();
    target = temp.path();
  }

  std::int32_t written = 0;
  try {
    written = files::CryptTextFile(plan.decrypt, plan.dos_wrap, /*InPlace=*/false, source, target);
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

  switch (plan.target) {
    case CipherTarget::kFile:
      return kExitOk;
    case CipherTarget::kViaTemp:
      return CopyResultTo(target, plan.output);
    case CipherTarget::kInPlace:
      try {
        if (!files::CopyFileByBlocks(target, input)) {
          Complain("не удалось прочитать временный файл \"" + target + "\"; " +
                   InputName(input) + " не изменён");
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
  return kExitOk;
}

}  // namespace

int RunCipher(const CipherOptions& options) {
  CipherPlan plan;
  if (const int status = PlanCipher(options, plan); status != kExitOk) return status;
  return RunCipherPlan(plan);
}

}  // namespace perekod::cli
