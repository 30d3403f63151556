// perekod-cli's inputs and outputs as streams.
#include "cli/streams.h"

#include <memory>

#include "cli/messages.h"
#include "runtime/safe_replace.h"

namespace perekod::cli {

using detect::Detection;
using detect::Detector;

bool OpenReader(const std::string& name, rt::TextReader& reader) {
  rt::os::File fd;
  rt::IoCode code = OpenInput(name, fd);
  if (code == rt::kOk) code = reader.OpenFd(fd.Release());
  if (code != rt::kOk) Complain(OpenFailure(name, code));
  return code == rt::kOk;
}

bool OpenWriter(const std::string& name, TextOutput& output) {
  rt::IoCode code;
  output.is_file = !(IsStd(name) || IsSpecialFile(name));
  if (!output.is_file) {
    rt::os::File fd;
    code = OpenExistingOutput(name, fd);
    if (code == rt::kOk) code = output.writer.OpenFd(fd.Release());
  } else {
    output.existed = rt::os::EntryExists(name);
    rt::ReplaceOptions options;
    options.allow_new = true;
    // No input at stake: renamed into place, neither the file nor its directory flushed (as cp
    // and iconv write). Flushing the directory alone would not keep the content anyway, and it
    // waits for the file system's journal, which on a busy disk takes longer than the whole copy.
    options.flush = false;
    options.flush_directory = false;
    rt::os::NativeHandle fd = rt::os::NoHandle();
    code = output.replace.Begin(name, options);
    if (code == rt::kOk) code = output.replace.OpenResult(fd);
    if (code == rt::kOk) code = output.writer.OpenFd(fd);
    if (code != rt::kOk) output.replace.Abandon();
  }
  if (code != rt::kOk) Complain(CreateFailure(name, output.replace, code));
  return code == rt::kOk;
}

std::string KeptNote(const TextOutput& output) {
  if (!output.is_file) return "";
  return output.existed ? "; файл не изменён" : "; выходной файл не создан";
}

bool FinishOutput(const std::string& name, TextOutput& output) {
  rt::IoCode code = rt::kOk;
  try {
    output.writer.Close();
  } catch (const rt::IoError& e) {
    code = e.code();
    output.replace.Abandon();
  }
  if (code == rt::kOk && output.is_file) code = output.replace.Commit();
  if (code != rt::kOk && !(IsStd(name) && IsClosedPipe(code))) {
    Complain("ошибка записи в " + OutputName(name) + ": " + IoText(code) + KeptNote(output));
  }
  return code == rt::kOk;
}

rt::IoCode ReadAndDetect(rt::os::File& in, rt::os::File* copy, Detection& detection) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  Detector detector;
  for (;;) {
    std::size_t n = 0;
    if (const rt::IoCode code = ReadSome(in, buffer.get(), kReadChunk, n); code != rt::kOk) {
      return code;
    }
    if (n == 0) break;
    if (!detector.settled()) detector.Feed({buffer.get(), n});
    if (copy != nullptr) {
      copy->WriteAll(buffer.get(), n);
    } else if (detector.settled()) {
      break;
    }
  }
  detection = detector.Result();
  return rt::kOk;
}

bool SpoolInput(const std::string& name, rt::os::File& spool, Detection& detection) {
  rt::os::File in;
  if (const rt::IoCode code = OpenInput(name, in); code != rt::kOk) {
    Complain(OpenFailure(name, code));
    return false;
  }
  rt::os::NativeHandle fd = rt::os::NoHandle();
  if (const rt::IoCode code = rt::CreateUnnamedTempFile("", fd); code != rt::kOk) {
    Complain("не удалось создать временный файл для " + InputName(name) + ": " + IoText(code));
    return false;
  }
  spool = rt::os::File(fd);
  rt::IoCode code = rt::kOk;
  try {
    code = ReadAndDetect(in, &spool, detection);
  } catch (const rt::IoError& e) {
    Complain("не удалось сохранить " + InputName(name) + " во временный файл: " +
             IoText(e.code()));
    return false;
  }
  if (code != rt::kOk) {
    Complain("ошибка чтения " + InputName(name) + ": " + IoText(code));
    return false;
  }
  if (code = spool.Rewind(); code != rt::kOk) {
    Complain("ошибка чтения временного файла с " + InputName(name) + ": " + IoText(code));
    return false;
  }
  return true;
}

}  // namespace perekod::cli
