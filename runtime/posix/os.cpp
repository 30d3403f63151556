// The operating-system seam over POSIX calls (Linux): descriptors, the share rule's count of
// text files held for reading plus its flock mark, and the program's path from /proc/self/exe.
#include "runtime/os.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/posix/eintr.h"

namespace perekod::rt::os {
namespace {

// ---------------------------------------------------------------------------------------------
// The share rule's count: files held open with ReadMode::kText (or HoldAsText), by identity.

using Key = std::pair<std::uint64_t, std::uint64_t>;

std::mutex& HeldMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by HeldMutex(). Entries are erased when their count drops to zero.
std::map<Key, int>& Held() {
  static std::map<Key, int> held;
  return held;
}

Key KeyOf(const FileId& id) { return Key(id.device, id.inode); }

void Hold(const FileId& id) {
  std::lock_guard<std::mutex> lock(HeldMutex());
  ++Held()[KeyOf(id)];
}

void Unhold(const FileId& id) noexcept {
  std::lock_guard<std::mutex> lock(HeldMutex());
  auto& held = Held();
  const auto it = held.find(KeyOf(id));
  if (it != held.end() && --it->second <= 0) held.erase(it);
}

FileInfo InfoOfStat(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
              : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                    : FileKind::kOther;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return info;
}

// Opened non-blocking so that a FIFO without a peer cannot hang the program; ordinary blocking
// I/O is restored afterwards.
int OpenNonBlocking(const std::string& path, int flags) {
  const int fd = posix::RetryOnEintr(
      [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666); });
  if (fd >= 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

// Closes `fd`, retrying nothing (Linux releases the descriptor even on EINTR). Returns 0 or errno.
int CloseFd(int fd) noexcept {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace

NativeHandle NoHandle() noexcept { return -1; }

bool HeldAsText(const FileId& id) noexcept {
  std::lock_guard<std::mutex> lock(HeldMutex());
  return Held().count(KeyOf(id)) != 0;
}

// ---------------------------------------------------------------------------------------------
// File

File::File() noexcept : handle_(-1) {}

File::File(NativeHandle handle) noexcept : handle_(handle) {}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      held_(std::exchange(other.held_, false)),
      held_id_(other.held_id_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
    held_ = std::exchange(other.held_, false);
    held_id_ = other.held_id_;
  }
  return *this;
}

bool File::is_open() const noexcept { return handle_ >= 0; }

NativeHandle File::Release() noexcept {
  if (held_) Unhold(held_id_);
  held_ = false;
  return std::exchange(handle_, -1);
}

IoCode File::Close() noexcept {
  if (held_) Unhold(held_id_);
  held_ = false;
  if (handle_ < 0) return kOk;
  const int err = CloseFd(std::exchange(handle_, -1));
  return err == 0 ? kOk : CodeFromErrno(err);
}

IoCode File::OpenRead(const std::string& path, ReadMode mode) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  const int fd = OpenNonBlocking(path, O_RDONLY);
  if (fd < 0) return CodeFromErrno(errno);
  handle_ = fd;
  FileInfo info;
  if (const IoCode code = Info(info); code != kOk) {
    Close();
    return code;
  }
  if (info.kind == FileKind::kDirectory) {
    Close();
    return kAccessDenied;
  }
  if (mode == ReadMode::kText) {
    if (const IoCode code = HoldAsText(); code != kOk) return code;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return kOk;
}

IoCode File::HoldAsText() noexcept {
  FileInfo info;
  if (const IoCode code = Info(info); code != kOk) {
    Close();
    return code;
  }
  if (info.kind == FileKind::kDirectory) {
    Close();
    return kAccessDenied;
  }
  if (held_) return kOk;
  try {
    Hold(info.id);
  } catch (const std::bad_alloc&) {
    Close();
    return CodeFromErrno(ENOMEM);
  }
  held_ = true;
  held_id_ = info.id;
  // Best effort: a file system without locks simply goes unmarked.
  ::flock(handle_, LOCK_SH | LOCK_NB);
  return kOk;
}

IoCode File::CreateEmptied(const std::string& path) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  // Never O_TRUNC: the share rule must be checked before the file is touched.
  const int fd = OpenNonBlocking(path, O_WRONLY | O_CREAT);
  if (fd < 0) {
    const int err = errno;
    return err == ENOENT ? kInvalidFilename : CodeFromErrno(err);
  }
  handle_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    Close();
    return CodeFromErrno(err);
  }
  if (S_ISDIR(st.st_mode)) {  // not reachable with O_WRONLY on Linux; kept for other kernels
    Close();
    return kAccessDenied;
  }
  // Held across the truncation so that a reader opening meanwhile cannot see it happen.
  std::lock_guard<std::mutex> lock(HeldMutex());
  if (Held().count(Key(st.st_dev, st.st_ino)) != 0) {
    CloseFd(std::exchange(handle_, -1));
    return kSharingViolation;
  }
  // A reader in another process marks its file with a shared lock: the exclusive test lock then
  // fails at once. Any other locking failure (no lock support) does not stop the create.
  bool locked = false;
  if (S_ISREG(st.st_mode)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      locked = true;
    } else if (errno == EWOULDBLOCK) {
      CloseFd(std::exchange(handle_, -1));
      return kSharingViolation;
    }
  }
  // Devices and FIFOs cannot be truncated and need not be.
  if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    CloseFd(std::exchange(handle_, -1));
    return CodeFromErrno(err);
  }
  if (locked) ::flock(fd, LOCK_UN);
  return kOk;
}

IoCode File::OpenStd(StdStream stream) noexcept {
  Close();
  const int std_fd = stream == StdStream::kInput    ? STDIN_FILENO
                     : stream == StdStream::kOutput ? STDOUT_FILENO
                                                    : STDERR_FILENO;
  const int fd = ::fcntl(std_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return CodeFromErrno(errno);
  handle_ = fd;
  return kOk;
}

IoCode File::OpenStreamRead(const std::string& path) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  const int fd = posix::RetryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return CodeFromErrno(errno);
  handle_ = fd;
  FileInfo info;
  IoCode code = Info(info);
  if (code == kOk && info.kind == FileKind::kDirectory) code = kAccessDenied;
  if (code != kOk) Close();
  return code;
}

IoCode File::OpenExistingWrite(const std::string& path) noexcept {
  Close();
  if (path.empty()) return kFileNotFound;
  const int fd = posix::RetryOnEintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return CodeFromErrno(errno);
  handle_ = fd;
  return kOk;
}

IoCode File::Rewind() noexcept {
  if (handle_ < 0) return kFileNotOpen;
  return ::lseek(handle_, 0, SEEK_SET) == 0 ? kOk : CodeFromErrno(errno);
}

IoCode File::CheckWritable() const noexcept {
  const int flags = ::fcntl(handle_, F_GETFL);
  if (flags == -1) return CodeFromErrno(errno);
  return (flags & O_ACCMODE) == O_RDONLY ? kAccessDenied : kOk;
}

std::size_t File::Read(void* buffer, std::size_t n) {
  if (handle_ < 0) ThrowIoError(kFileNotOpen);
  const ssize_t r = posix::RetryOnEintr([&] { return ::read(handle_, buffer, n); });
  if (r < 0) ThrowErrno(errno);
  return static_cast<std::size_t>(r);
}

std::size_t File::WriteSome(const void* buffer, std::size_t n) {
  if (handle_ < 0) ThrowIoError(kFileNotOpen);
  const ssize_t w = posix::RetryOnEintr([&] { return ::write(handle_, buffer, n); });
  if (w < 0) ThrowErrno(errno);
  return static_cast<std::size_t>(w);
}

void File::WriteAll(const void* buffer, std::size_t n) {
  const char* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const std::size_t w = WriteSome(p, n);
    if (w == 0) ThrowIoError(kDiskFull);  // no progress and no error: a full medium, not a spin
    p += w;
    n -= w;
  }
}

std::uint64_t File::Size() {
  if (handle_ < 0) ThrowIoError(kFileNotOpen);
  FileInfo info;
  if (const IoCode code = Info(info); code != kOk) ThrowIoError(code);
  return info.size;
}

IoCode File::Info(FileInfo& info) const noexcept {
  struct stat st;
  if (::fstat(handle_, &st) != 0) return CodeFromErrno(errno);
  info = InfoOfStat(st);
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Paths and the program

IoCode PathInfo(const std::string& path, FileInfo& info) noexcept {
  if (path.empty()) return kFileNotFound;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return CodeFromErrno(errno);
  info = InfoOfStat(st);
  return kOk;
}

namespace {

int StdFd(StdStream stream) {
  return stream == StdStream::kInput    ? STDIN_FILENO
         : stream == StdStream::kOutput ? STDOUT_FILENO
                                        : STDERR_FILENO;
}

}  // namespace

IoCode StdInfo(StdStream stream, FileInfo& info) noexcept {
  struct stat st;
  if (::fstat(StdFd(stream), &st) != 0) return CodeFromErrno(errno);
  info = InfoOfStat(st);
  return kOk;
}

bool IsTerminal(StdStream stream) noexcept { return ::isatty(StdFd(stream)) == 1; }

void EnsureStdStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, since the ones below it are open by now.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

bool BytesReadByProcess(std::uint64_t& count) noexcept {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = posix::RetryOnEintr([&] { return ::read(fd, text, sizeof text - 1); });
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* p = std::strstr(text, "rchar:");
  if (p == nullptr) return false;
  count = std::strtoull(p + 6, nullptr, 10);
  return true;
}

bool EntryExists(const std::string& path) noexcept {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) noexcept {
  FileInfo info;
  return PathInfo(path, info) == kOk && info.kind != FileKind::kDirectory;
}

void DeleteFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
  FileInfo ia;
  FileInfo ib;
  return PathInfo(a, ia) == kOk && PathInfo(b, ib) == kOk && ia.id == ib.id;
}

void AdviseLargePages(void* data, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::vector<std::string> ExpandWildcards(const std::string& arg) { return {arg}; }

bool WriteConsoleText(int, std::string_view) noexcept { return false; }

std::size_t OpenFileLimit() noexcept {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::uint64_t MemoryLimit() noexcept {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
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

std::string NameKey(const std::string& path) { return path; }

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(FsPath(path), error);
  if (error) return path;
  return Utf8Name(full.lexically_normal());
}

}  // namespace perekod::rt::os
