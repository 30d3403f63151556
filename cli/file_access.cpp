// perekod-cli's raw file access: descriptors, copies, temporary files and file identity.
#include "cli/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/messages.h"
#include "runtime/io_error.h"

namespace perekod::cli {

int Fd::Release() { return std::exchange(fd_, -1); }

void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void EnsureStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, since the ones below it are open by now.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

int OpenInput(const std::string& name, Fd& fd) {
  if (IsStd(name)) {
    fd.Reset(Dup(STDIN_FILENO));
    return fd.get() >= 0 ? 0 : rt::CodeFromErrno(errno);
  }
  int f;
  do {
    f = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (f < 0 && errno == EINTR);
  if (f < 0) return rt::CodeFromErrno(errno);
  fd.Reset(f);
  struct stat st;
  if (::fstat(f, &st) != 0) return rt::CodeFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return rt::kAccessDenied;
  return 0;
}

int OpenExistingOutput(const std::string& name, Fd& fd) {
  int f;
  if (IsStd(name)) {
    f = Dup(STDOUT_FILENO);
  } else {
    do {
      f = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (f < 0 && errno == EINTR);
  }
  fd.Reset(f);
  return f >= 0 ? 0 : rt::CodeFromErrno(errno);
}

std::size_t ReadSome(int fd, char* buffer, std::size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw StreamFailure{true, rt::CodeFromErrno(errno)};
  return static_cast<std::size_t>(r);
}

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw StreamFailure{false, rt::CodeFromErrno(errno)};
    }
    if (w == 0) throw StreamFailure{false, rt::kDiskFull};
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

int CloseOutput(Fd& fd) {
  if (::close(fd.Release()) != 0 && errno != EINTR) return rt::CodeFromErrno(errno);
  return 0;
}

int Rewind(int fd) {
  return ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : rt::CodeFromErrno(errno);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// stat() of a name, or fstat() of `std_fd` for "-".
bool StatOf(const std::string& name, int std_fd, struct stat& st) {
  return (IsStd(name) ? ::fstat(std_fd, &st) : ::stat(name.c_str(), &st)) == 0;
}

}  // namespace

std::optional<FileId> IdOf(const std::string& name, int std_fd) {
  struct stat st;
  if (!StatOf(name, std_fd, st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool IsRegularFile(const std::string& name) {
  struct stat st;
  return StatOf(name, STDIN_FILENO, st) && S_ISREG(st.st_mode);
}

bool IsSpecialFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool Exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

std::uint64_t SizeOfFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t SizeOf(const std::string& name) {
  if (IsStd(name)) return SizeOfFd(STDIN_FILENO);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace perekod::cli
