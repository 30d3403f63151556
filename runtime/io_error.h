// The runtime's I/O error: the exception a file step raises when its caller does not test the
// failure itself. It carries a numeric code (an operating-system error mapped onto the codes below,
// or one of the runtime's own) and the message chosen by that code.
#pragma once

#include <exception>
#include <string>

namespace perekod::rt {

// Codes with a message of their own; every other code reads "I/O error <code>".
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;  // this program holds the file open for reading
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kInvalidNumericInput = 106;
inline constexpr int kFileChanged = 150;  // a file being replaced was swapped or removed meanwhile

// The message for a code: "File not found", "Invalid filename", "Too many open files",
// "File access denied", "Read beyond end of file", "Disk full", "Invalid numeric input",
// "File changed by another program", or "I/O error <code>" for any other code.
std::string IoErrorMessage(int code);

// Maps an errno value onto the runtime's codes (the one table of the program):
// ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP, EINVAL 3; EMFILE, ENFILE 4;
// EACCES, EPERM, EROFS, EISDIR, ETXTBSY 5; ENOSPC, EDQUOT, EFBIG 101; EBADF 103; EIO 29;
// any other errno e gives 1000 + e.
// Opening for reading maps ENOENT to 2 ("File not found"). Creating maps ENOENT to 3 ("Invalid
// filename"), since with O_CREAT it can only mean that a directory on the way is missing.
// Opening or creating a directory gives 5 whatever errno the kernel reports.
int CodeFromErrno(int err) noexcept;

class IoError : public std::exception {
 public:
  explicit IoError(int code);
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int code_;
  std::string message_;
};

[[noreturn]] void ThrowIoError(int code);
[[noreturn]] void ThrowErrno(int err);

}  // namespace perekod::rt
