// perekod-cli's access to files and standard streams below the runtime's text types: the standard
// descriptors, opening an input by name or "-", raw reads and writes with the runtime's error
// codes, and the identity of a file for the rule that an output never names an input. Temporary
// files and replacing a file in place are the runtime's (runtime/safe_replace.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace perekod::cli {

// Size of the buffer of every raw copy.
inline constexpr std::size_t kReadChunk = 256 * 1024;

// A failure of a raw read or write (not through the runtime's file types).
struct StreamFailure {
  bool reading;
  int code;  // the runtime's code
};

// An owned descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A close-on-exec duplicate of `fd`, or -1.
int Dup(int fd);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes its number (a complaint meant for standard error would otherwise land in an output
// file). Called first thing by main.
void EnsureStandardStreams();

// Opens a named input ("-": a duplicate of standard input) for reading; a directory is refused
// with code 5. A named pipe is waited on until its writer comes, as `cat` does. Returns 0 or the
// runtime's code.
int OpenInput(const std::string& name, Fd& fd);

// Opens an existing output that is no regular file (a device, a pipe; "-": a duplicate of
// standard output) for writing, without creating or emptying anything. Returns 0 or the code.
int OpenExistingOutput(const std::string& name, Fd& fd);

// Reads at most `n` bytes; 0 at the end. Throws StreamFailure.
std::size_t ReadSome(int fd, char* buffer, std::size_t n);
// Writes all `n` bytes. Throws StreamFailure.
void WriteAll(int fd, const char* p, std::size_t n);
// Closes `fd`, reporting a failure of its last write. Returns 0 or the runtime's code.
int CloseOutput(Fd& fd);
// Moves `fd` back to the start of its file. Returns 0 or the runtime's code.
int Rewind(int fd);

// The last component of a path.
std::string BaseName(const std::string& path);

// The identity of a regular file (device and inode); devices and pipes have none, since they
// hold no data that writing could destroy.
struct FileId {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const FileId&) const = default;
};

// The identity of a named file (after links), or of standard input/output for "-" (`std_fd`).
std::optional<FileId> IdOf(const std::string& name, int std_fd);

// True when `name` ("-": standard input) is a regular file, which can be read more than once.
bool IsRegularFile(const std::string& name);
// True when `name` exists and is neither a regular file nor a directory (a device, a pipe).
bool IsSpecialFile(const std::string& name);
// True when something (even a dangling link) exists under `name`.
bool Exists(const std::string& name);

// The size of a regular file ("-": standard input), else 0.
std::uint64_t SizeOf(const std::string& name);
std::uint64_t SizeOfFd(int fd);

}  // namespace perekod::cli
