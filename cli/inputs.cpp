// Detection and spooling of perekod-cli's inputs.
#include "cli/inputs.h"

#include <memory>

#include "cli/messages.h"

namespace perekod::cli {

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

}  // namespace perekod::cli
