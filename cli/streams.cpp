// perekod-cli's inputs and outputs as streams.
#include "cli/streams.h"

#include <unistd.h>

#include <memory>

#include "cli/messages.h"
#include "runtime/safe_replace.h"

namespace perekod::cli {

bool OpenReader(const std::string& name, rt::TextReader& reader) {
  Fd fd;
  int code = OpenInput(name, fd);
  if (code == 0) code = reader.OpenFd(fd.Release());
  if (code != 0) Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
  return code == 0;
}

bool OpenWriter(const std::string& name, rt::TextWriter& writer) {
  int code;
  if (IsStd(name) || IsSpecialFile(name)) {
    Fd fd;
    code = OpenExistingOutput(name, fd);
    if (code == 0) code = writer.OpenFd(fd.Release());
  } else {
    code = writer.Create(name);
  }
  if (code != 0) Complain("не удалось создать " + OutputName(name) + ": " + IoText(code));
  return code == 0;
}

Detection ReadAndDetect(int fd, int copy_fd) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  Detector detector;
  for (;;) {
    const std::size_t n = ReadSome(fd, buffer.get(), kReadChunk);
    if (n == 0) break;
    if (!detector.settled()) detector.Feed({buffer.get(), n});
    if (copy_fd >= 0) {
      WriteAll(copy_fd, buffer.get(), n);
    } else if (detector.settled()) {
      break;
    }
  }
  return detector.Result();
}

bool SpoolInput(const std::string& name, Fd& spool, Detection& detection) {
  Fd in;
  if (const int code = OpenInput(name, in); code != 0) {
    Complain("не удалось открыть " + InputName(name) + ": " + IoText(code));
    return false;
  }
  int fd = -1;
  if (const int code = rt::CreateUnnamedTempFile("", fd); code != 0) {
    Complain("не удалось создать временный файл для " + InputName(name) + ": " + IoText(code));
    return false;
  }
  spool.Reset(fd);
  try {
    detection = ReadAndDetect(in.get(), spool.get());
  } catch (const StreamFailure& f) {
    Complain(f.reading ? "ошибка чтения " + InputName(name) + ": " + IoText(f.code)
                       : "не удалось сохранить " + InputName(name) + " во временный файл: " +
                             IoText(f.code));
    return false;
  }
  if (const int code = Rewind(spool.get()); code != 0) {
    Complain("ошибка чтения временного файла с " + InputName(name) + ": " + IoText(code));
    return false;
  }
  return true;
}

}  // namespace perekod::cli
