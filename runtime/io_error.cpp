// The runtime's I/O error: the code table, the messages and the errno mapping.
#include "runtime/io_error.h"

#include <cerrno>

namespace perekod::rt {

std::string IoErrorMessage(IoCode code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kAccessDenied:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    case kInvalidNumericInput:
      return "Invalid numeric input";
    case kFileChanged:
      return "File changed by another program";
    default:
      return "I/O error " + std::to_string(static_cast<int>(code));
  }
}

IoCode CodeFromErrno(int err) noexcept {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return kInvalidFilename;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG:
      return kDiskFull;
    case EBADF:
      return kFileNotOpen;
    case EIO:
      return kDeviceFault;
    default:
      return static_cast<IoCode>(1000 + err);
  }
}

IoError::IoError(IoCode code) : code_(code), message_(IoErrorMessage(code)) {}

void ThrowIoError(IoCode code) { throw IoError(code); }

void ThrowErrno(int err) { throw IoError(CodeFromErrno(err)); }

}  // namespace perekod::rt
