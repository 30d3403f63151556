// The run step of encrypt/decrypt: files::CryptLines, the loop behind the window's cipher commands
// (files::CryptTextFile), with the window's settings, so the bytes written are the bytes the
// window writes. The input is read once, straight from where it is (a file, standard input, a
// pipe); the result goes straight to its output, or, in place, into a temporary file beside the
// input that replaces it only once complete (runtime/safe_replace.h).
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

// Opens the input and the temporary result of an in-place run. False after a complaint.
bool BeginInPlace(const std::string& input, rt::SafeReplace& replace, rt::TextReader& reader,
                  rt::TextWriter& writer) {
  rt::IoCode code = replace.Begin(input);
  if (code == rt::kFileNotFound) {
    Complain("не удалось открыть " + InputName(input) + ": " + IoText(code));
    return false;
  }
  rt::os::NativeHandle fd = rt::os::NoHandle();
  if (code == rt::kOk) code = replace.OpenSource(fd);
  if (code == rt::kOk) code = reader.OpenFd(fd);
  if (code == rt::kOk) code = replace.OpenResult(fd);
  if (code == rt::kOk) code = writer.OpenFd(fd);
  if (code != rt::kOk) {
    Complain("не удалось заменить " + InputName(input) + ": " + IoText(code) + kUnchanged);
  }
  return code == rt::kOk;
}

// Reports a run that ended before the end of its input. Returns kExitIoError.
int ReportIncomplete(const CipherPlan& plan, const files::CryptRun& run) {
  const bool in_place = plan.target == CipherTarget::kInPlace;
  if (run.lossy) {
    Complain(InputName(plan.input) + ", строка " + std::to_string(run.lines + 1) +
             ": расшифровка не вернула бы её без изменений (шифр не сохраняет часть байтов выше "
             "127, например Ё, « » и неразрывный пробел)" + kUnchanged +
             "; зашифровать с потерями позволяет --lossy");
  } else if (run.error_reading) {
    Complain("ошибка чтения " + InputName(plan.input) + ": " + IoText(run.error) +
             (in_place ? kUnchanged : ""));
  } else if (in_place) {
    Complain("ошибка записи при замене " + InputName(plan.input) + ": " + IoText(run.error) +
             kUnchanged);
  } else if (!(IsStd(plan.output) && IsClosedPipe(run.error))) {
    Complain("ошибка записи в " + OutputName(plan.output) + ": " + IoText(run.error));
  }
  return kExitIoError;
}

int RunCipherPlan(const CipherPlan& plan) {
  const bool in_place = plan.target == CipherTarget::kInPlace;
  rt::SafeReplace replace;
  rt::TextReader reader;
  rt::TextWriter writer;
  if (in_place) {
    if (!BeginInPlace(plan.input, replace, reader, writer)) return kExitIoError;
  } else if (!OpenReader(plan.input, reader) || !OpenWriter(plan.output, writer)) {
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
    return ReportIncomplete(plan, run);
  }
  try {
    writer.Close();
  } catch (const rt::IoError& e) {
    run.complete = false;
    run.error = e.code();
    return ReportIncomplete(plan, run);
  }
  reader.Close();
  if (in_place) {
    if (const rt::IoCode code = replace.Commit(); code != rt::kOk) {
      Complain("не удалось заменить " + InputName(plan.input) + ": " + IoText(code) + kUnchanged);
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
