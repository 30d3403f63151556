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
  if (code != rt::kOk) Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
  return code == rt::kOk;
}

bool OpenWriter(const std::string& name, rt::TextWriter& writer) {
  rt::IoCode code;
  if (IsStd(name) || IsSpecialFile(name)) {
    rt::os::File fd;
    code = OpenExistingOutput(name, fd);
    if (code == rt::kOk) code = writer.OpenFd(fd.Release());
  } else {
    code = writer.Create(name);
  }
  if (code != rt::kOk) Complain("не удалось создать " + OutputName(name) + ": " + IoText(code));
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
    Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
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
