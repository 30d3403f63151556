// The runtime's I/O error: the exception a file step raises when its caller does not test the
// failure itself. It carries a numeric code (an operating-system error mapped onto the codes below,
// or one of the runtime's own) and the message chosen by that code. It is also the one exception
// for a failed read or write of any stream the program handles.
#pragma once

#include <exception>
#include <string>

namespace perekod::rt {

// The result codes of file steps. 0 is success; the named codes have a message of their own (or
// a fixed meaning); any other value is an operating-system error the tables below pass on, and
// reads "I/O error <code>". The type is an enumeration with int underneath, so a code compares
// and prints as its number.
enum IoCode : int {
  kOk = 0,
  kFileNotFound = 2,
  kInvalidFilename = 3,  // also: a directory on the way is missing
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,     // also: a directory where a file is expected
  kDeviceFault = 29,     // the device reported a hardware error
  kSharingViolation = 32,  // the file is held open for reading and cannot be created anew
  kReadBeyondEnd = 100,
  kDiskFull = 101,
  kFileNotOpen = 103,
  kInvalidNumericInput = 106,
  kFileChanged = 150,  // a file being replaced was swapped or removed meanwhile
};

// The message for a code: "File not found", "Invalid filename", "Too many open files",
// "File access denied", "Read beyond end of file", "Disk full", "Invalid numeric input",
// "File changed by another program", or "I/O error <code>" for any other code.
std::string IoErrorMessage(IoCode code);

// Maps an errno value onto the runtime's codes (the one errno table of the program):
// ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP, EINVAL 3; EMFILE, ENFILE 4;
// EACCES, EPERM, EROFS, EISDIR, ETXTBSY 5; ENOSPC, EDQUOT, EFBIG 101; EBADF 103; EIO 29;
// any other errno e gives 1000 + e (ENOMEM, for a failed allocation, gives 1012 on Linux).
// Opening for reading maps ENOENT to 2 ("File not found"). Creating maps ENOENT to 3 ("Invalid
// filename"), since with O_CREAT it can only mean that a directory on the way is missing.
// Opening or creating a directory gives 5 whatever errno the kernel reports.
IoCode CodeFromErrno(int err) noexcept;

class IoError : public std::exception {
 public:
  explicit IoError(IoCode code);
  IoCode code() const noexcept { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  IoCode code_;
  std::string message_;
};

[[noreturn]] void ThrowIoError(IoCode code);
[[noreturn]] void ThrowErrno(int err);

}  // namespace perekod::rt
