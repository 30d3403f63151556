// The run step of encrypt/decrypt: files::CryptLines, the loop behind the window's cipher commands
// (files::CryptTextFile), with the window's settings, so the bytes written are the bytes the
// window writes. The input is read once, straight from where it is (a file, standard input, a
// pipe); the result goes straight to its output, or, in place, into a temporary file beside the
// input that replaces it only once complete (runtime/safe_replace.h).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "__Files/line_cipher.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/streams.h"
#include "runtime/io_error.h"
#include "runtime/safe_replace.h"
#include "runtime/text_file.h"

namespace perekod::cli {
namespace {

constexpr const char* kUnchanged = "; файл не изменён";
constexpr const char* kLossyHint = "; зашифровать с потерями позволяет --lossy";

// What a round trip through the cipher would change in the file beyond the bytes of its lines,
// "" when nothing: the cipher reads the text up to a Ctrl-Z (the rest is never read) and writes
// every line with CR LF, so a Ctrl-Z anywhere, a line ended by a lone CR, and an end without CR LF
// would not come back. Sets `change` to the first such place, "строка N: ...". Returns rt::kOk
// or the code of a failed read.
rt::IoCode FrameChange(rt::os::File& in, std::string& change) {
  change.clear();
  const std::uint64_t size = SizeOf(in);
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  std::uint64_t line = 1;    // the line the next byte belongs to (a CR ends a line)
  std::uint64_t offset = 0;  // of the next byte
  char before = 0, last = 0;  // the last two bytes read
  for (;;) {
    std::size_t n = 0;
    if (const rt::IoCode code = ReadSome(in, buffer.get(), kReadChunk, n); code != rt::kOk) {
      return code;
    }
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i, ++offset) {
      const char c = buffer[i];
      if (last == '\r' && c != '\n') {
        change = "строка " + std::to_string(line - 1) +
                 ": кончается одним CR, а расшифровка дала бы CR LF";
        return rt::kOk;
      }
      if (c == '\x1a') {
        change = "строка " + std::to_string(line) + ": знак Ctrl-Z кончает текст для шифра, и " +
                 std::to_string(std::max<std::uint64_t>(size, offset + 1) - offset) +
                 " байт от него до конца файла пропали бы";
        return rt::kOk;
      }
      if (c == '\r') ++line;
      before = last;
      last = c;
    }
  }
  if (offset == 0 || (before == '\r' && last == '\n')) return rt::kOk;
  if (last == '\r') {
    change = "строка " + std::to_string(line - 1) +
             ": кончается одним CR, а расшифровка дала бы CR LF";
  } else {
    change = "строка " + std::to_string(line) +
             (last == '\n' ? ": файл кончается LF без CR, а расшифровка добавила бы CR LF"
                           : ": в конце файла нет перевода строки, а расшифровка добавила бы CR LF");
  }
  return rt::kOk;
}

// When losses are refused, refuses (false after a complaint) an input whose frame would change.
bool FrameKept(const CipherPlan& plan, rt::SafeReplace& replace) {
  rt::os::NativeHandle fd = rt::os::NoHandle();
  if (const rt::IoCode code = replace.OpenSource(fd); code != rt::kOk) {
    Complain("не удалось открыть " + InputName(plan.input) + ": " + IoText(code) + kUnchanged);
    return false;
  }
  rt::os::File in(fd);
  std::string change;
  if (const rt::IoCode code = FrameChange(in, change); code != rt::kOk) {
    Complain("ошибка чтения " + InputName(plan.input) + ": " + IoText(code) + kUnchanged);
    return false;
  }
  if (change.empty()) return true;
  Complain(InputName(plan.input) + ", " + change + kUnchanged + kLossyHint);
  return false;
}

// Opens the input and the temporary result of an in-place run. False after a complaint.
bool BeginInPlace(const std::string& input, rt::SafeReplace& replace, rt::TextReader& reader,
                  rt::TextWriter& writer) {
  rt::IoCode code = replace.Begin(input);
  if (code == rt::kFileNotFound) {
    Complain(OpenFailure(input, code));
    return false;
  }
  rt::os::NativeHandle fd = rt::os::NoHandle();
  if (code == rt::kOk) code = replace.OpenSource(fd);
  if (code == rt::kOk) code = reader.OpenFd(fd);
  if (code == rt::kOk) code = replace.OpenResult(fd);
  if (code == rt::kOk) code = writer.OpenFd(fd);
  if (code != rt::kOk) {
    Complain(replace.failed_beside()
                 ? NoRoomBeside(input, code)
                 : "не удалось заменить " + InputName(input) + ": " + IoText(code) + kUnchanged);
  }
  return code == rt::kOk;
}

// Reports a run that ended before the end of its input. Returns kExitIoError.
int ReportIncomplete(const CipherPlan& plan, const files::CryptRun& run,
                     const TextOutput& output) {
  const bool in_place = plan.target == CipherTarget::kInPlace;
  if (run.lossy) {
    Complain(InputName(plan.input) + ", строка " + std::to_string(run.lines + 1) +
             ": расшифровка не вернула бы её без изменений (шифр не сохраняет часть байтов выше "
             "127, например Ё, « » и неразрывный пробел)" + kUnchanged + kLossyHint);
  } else if (run.error_reading) {
    Complain("ошибка чтения " + InputName(plan.input) + ": " + IoText(run.error) +
             (in_place ? kUnchanged : KeptNote(output)));
  } else if (in_place) {
    Complain("ошибка записи при замене " + InputName(plan.input) + ": " + IoText(run.error) +
             kUnchanged);
  } else if (!(IsStd(plan.output) && IsClosedPipe(run.error))) {
    Complain("ошибка записи в " + OutputName(plan.output) + ": " + IoText(run.error) +
             KeptNote(output));
  }
  return kExitIoError;
}

int RunCipherPlan(const CipherPlan& plan) {
  const bool in_place = plan.target == CipherTarget::kInPlace;
  rt::SafeReplace replace;
  rt::TextReader reader;
  TextOutput output;  // the writer and, for a file, its own replacement
  rt::TextWriter& writer = output.writer;
  if (in_place) {
    if (!BeginInPlace(plan.input, replace, reader, writer)) return kExitIoError;
    if (plan.cipher.stop_when_lossy && !FrameKept(plan, replace)) return kExitIoError;
  } else if (!OpenReader(plan.input, reader) || !OpenWriter(plan.output, output)) {
    return kExitIoError;
  }

  files::CryptRun run;
  try {
    ProgressBar bar(InputLabel(plan.input), SizeOf(plan.input));
    run = files::CryptLines(plan.cipher, reader, writer);
  } catch (const rt::IoError& e) {
    run.error = e.code();
    run.error_reading = true;
  }
  if (!run.complete) {
    writer.CloseQuietly();
    return ReportIncomplete(plan, run, output);
  }
  try {
    writer.Close();
  } catch (const rt::IoError& e) {
    run.complete = false;
    run.error = e.code();
    return ReportIncomplete(plan, run, output);
  }
  reader.Close();
  if (in_place) {
    if (const rt::IoCode code = replace.Commit(); code != rt::kOk) {
      Complain("не удалось заменить " + InputName(plan.input) + ": " + IoText(code) + kUnchanged);
      return kExitIoError;
    }
  } else if (output.is_file) {
    if (const rt::IoCode code = output.replace.Commit(); code != rt::kOk) {
      Complain("ошибка записи в " + OutputName(plan.output) + ": " + IoText(code) +
               KeptNote(output));
      return kExitIoError;
    }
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
