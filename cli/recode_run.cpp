// The run step of recode: each planned input through engine::RecodeFile, the very loop behind the
// window's recode command, so the bytes written are the bytes the window writes to its work file.
// A failed input is reported and the others still run; the exit status is 1 when any failed.
#include <string>

#include "engine/recode.h"
#include "cli/commands.h"
#include "cli/streams.h"
#include "cli/messages.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace perekod::cli {

using detect::Charset;
using detect::Detection;
namespace {

// The mode that auto-win uses for a detected code page; false (after a complaint) for UTF-8 and
// for what is no text (the verdict of detect and of --from auto: NUL or control bytes, or no
// Russian words in any code page), which would otherwise get whichever page scored best.
bool AutoWinMode(const std::string& name, const Detection& d, int& mode) {
  if (d.not_text != detect::NotText::kNone) {
    Complain(InputName(name) + ": пропущен: не текст (" + detect::NotTextReason(d.not_text) + ")");
    return false;
  }
  switch (d.charset) {
    case Charset::kKoi8r: mode = engine::kModeKoiToWin; break;
    case Charset::kCp866: mode = engine::kModeDosToWin; break;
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
  rt::os::File fd;
  if (const rt::IoCode code = OpenInput(name, fd); code != rt::kOk) {
    Complain(OpenFailure(name, code));
    return false;
  }
  Detection d;
  if (const rt::IoCode code = ReadAndDetect(fd, nullptr, d); code != rt::kOk) {
    Complain("ошибка чтения " + InputName(name) + ": " + IoText(code));
    return false;
  }
  return AutoWinMode(name, d, mode);
}

// Opens the reader of one input and sets `mode` to the planned mode, or under auto-win to the
// one its detected code page needs. An input that can be read only once is first copied to a
// temporary file under auto-win, since detection reads it too. False after a complaint.
bool OpenSource(const std::string& name, int planned_mode, rt::TextReader& reader, int& mode) {
  mode = planned_mode;
  const bool auto_win = planned_mode == kModeAutoWin;
  if (auto_win && !(IsRegularFile(name) && !IsStd(name))) {
    rt::os::File spool;
    Detection d;
    if (!SpoolInput(name, spool, d) || !AutoWinMode(name, d, mode)) return false;
    const rt::IoCode code = reader.OpenFd(spool.Release());
    if (code != rt::kOk) Complain(OpenFailure(name, code));
    return code == rt::kOk;
  }
  // A named regular file is detected through a descriptor of its own, from its start.
  return OpenReader(name, reader) && (!auto_win || DetectForAutoWin(name, mode));
}

// Recodes one opened input into an opened output; false (after a complaint) on an I/O error.
bool RecodeOne(const RecodeStep& step, rt::TextReader& reader, TextOutput& output, int mode) {
  try {
    ProgressBar bar(InputLabel(step.input), SizeOf(step.input));
    engine::RecodeFile(reader, output.writer, mode);
    return true;
  } catch (const rt::IoError& e) {
    if (!(IsStd(step.output) && IsClosedPipe(e.code()))) {
      Complain("ошибка при перекодировке " + InputName(step.input) + " в " +
               OutputName(step.output) + ": " + IoText(e.code()) + KeptNote(output));
    }
    return false;
  }
}

// Each input to its own output file.
int RunEachToItsOwn(const RecodePlan& plan) {
  int status = kExitOk;
  for (const RecodeStep& step : plan.steps) {
    rt::TextReader reader;
    int mode;
    if (!OpenSource(step.input, plan.mode, reader, mode)) {
      status = kExitIoError;
      continue;
    }
    TextOutput output;
    if (!OpenWriter(step.output, output) || !RecodeOne(step, reader, output, mode) ||
        !FinishOutput(step.output, output)) {
      status = kExitIoError;
    }
  }
  return status;
}

// Every input, in order, to one output (a file or standard output). A file output is created only
// once its input has been opened, as the window does with its work file, and takes its name once
// every input is in it.
int RunAllToOne(const RecodePlan& plan) {
  const std::string& output_name = plan.steps.front().output;
  int status = kExitOk;
  TextOutput output;
  bool opened = false;
  if (IsStd(output_name)) {
    if (!OpenWriter(output_name, output)) return kExitIoError;
    opened = true;
  }
  for (const RecodeStep& step : plan.steps) {
    rt::TextReader reader;
    int mode;
    if (!OpenSource(step.input, plan.mode, reader, mode)) {
      status = kExitIoError;
      continue;
    }
    if (!opened) {
      if (!OpenWriter(output_name, output)) return kExitIoError;
      opened = true;
    }
    if (!RecodeOne(step, reader, output, mode)) {
      return kExitIoError;  // the output is broken: later inputs could not be written either
    }
  }
  if (opened && !FinishOutput(output_name, output)) status = kExitIoError;
  return status;
}

}  // namespace

int RunRecode(const RecodeOptions& options) {
  RecodePlan plan;
  if (const int status = PlanRecode(options, plan); status != kExitOk) return status;
  return plan.to_dir ? RunEachToItsOwn(plan) : RunAllToOne(plan);
}

}  // namespace perekod::cli
