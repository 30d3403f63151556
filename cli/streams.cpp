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
  int code = OpenInput(name, fd);
  if (code == 0) code = reader.OpenFd(fd.Release());
  if (code != 0) Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
  return code == 0;
}

bool OpenWriter(const std::string& name, rt::TextWriter& writer) {
  int code;
  if (IsStd(name) || IsSpecialFile(name)) {
    rt::os::File fd;
    code = OpenExistingOutput(name, fd);
    if (code == 0) code = writer.OpenFd(fd.Release());
  } else {
    code = writer.Create(name);
  }
  if (code != 0) Complain("не удалось создать " + OutputName(name) + ": " + IoText(code));
  return code == 0;
}

Detection ReadAndDetect(rt::os::File& in, rt::os::File* copy) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  Detector detector;
  for (;;) {
    const std::size_t n = ReadSome(in, buffer.get(), kReadChunk);
    if (n == 0) break;
    if (!detector.settled()) detector.Feed({buffer.get(), n});
    if (copy != nullptr) {
      WriteAll(*copy, buffer.get(), n);
    } else if (detector.settled()) {
      break;
    }
  }
  return detector.Result();
}

bool SpoolInput(const std::string& name, rt::os::File& spool, Detection& detection) {
  rt::os::File in;
  if (const int code = OpenInput(name, in); code != 0) {
    Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
    return false;
  }
  rt::os::NativeHandle fd = rt::os::NoHandle();
  if (const int code = rt::CreateUnnamedTempFile("", fd); code != 0) {
    Complain("не удалось создать временный файл для " + InputName(name) + ": " + IoText(code));
    return false;
  }
  spool = rt::os::File(fd);
  try {
    detection = ReadAndDetect(in, &spool);
  } catch (const StreamFailure& f) {
    Complain(f.reading ? "ошибка чтения " + InputName(name) + ": " + IoText(f.code)
                       : "не удалось сохранить " + InputName(name) + " во временный файл: " +
                             IoText(f.code));
    return false;
  }
  if (const int code = spool.Rewind(); code != 0) {
    Complain("ошибка чтения временного файла с " + InputName(name) + ": " + IoText(code));
    return false;
  }
  return true;
}

}  // namespace perekod::cli
