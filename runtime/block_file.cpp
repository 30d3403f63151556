// Block files, file-system queries and the program's own path, over POSIX calls.
#include "runtime/block_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/file_open.h"
#include "runtime/io_error.h"

namespace perekod::rt {

BlockFile::~BlockFile() { CloseQuietly(); }

int BlockFile::OpenRead(const std::string& path) noexcept {
  CloseQuietly();
  return internal::OpenForReading(path, fd_);
}

int BlockFile::Create(const std::string& path) noexcept {
  CloseQuietly();
  return internal::CreateEmptied(path, fd_);
}

std::size_t BlockFile::Read(void* buffer, std::size_t n) {
  if (fd_ < 0) ThrowIoError(kFileNotOpen);
  ssize_t r;
  do {
    r = ::read(fd_, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) ThrowErrno(errno);
  return static_cast<std::size_t>(r);
}

std::size_t BlockFile::Write(const void* buffer, std::size_t n) {
  if (fd_ < 0) ThrowIoError(kFileNotOpen);
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  // A short write is continued; the write after it reports the cause (a full disk raises 101).
  // Only a write that takes nothing without an error ends the block short.
  while (done < n) {
    const ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

std::int64_t BlockFile::Size() {
  if (fd_ < 0) ThrowIoError(kFileNotOpen);
  struct stat st;
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno);
  return static_cast<std::int64_t>(st.st_size);
}

void BlockFile::Close() {
  if (fd_ < 0) return;
  const int err = internal::CloseFd(fd_);
  fd_ = -1;
  if (err != 0) ThrowErrno(err);
}

void BlockFile::CloseQuietly() noexcept {
  if (fd_ < 0) return;
  internal::CloseFd(fd_);
  fd_ = -1;
}

bool BlockFile::Identity(std::uint64_t& device, std::uint64_t& inode) const noexcept {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

bool FileExists(const std::string& path) noexcept {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void DeleteFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
  struct stat sa;
  struct stat sb;
  if (a.empty() || b.empty()) return false;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace perekod::rt
