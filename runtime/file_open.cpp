// Opening files for the runtime's file types and the share rule's registry.
#include "runtime/file_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/io_error.h"

namespace perekod::rt::internal {
namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by RegistryMutex(). Entries are erased when their count drops to zero.
std::map<Identity, int>& Registry() {
  static std::map<Identity, int> registry;
  return registry;
}

// Opened non-blocking so that a FIFO without a peer cannot hang the program; ordinary blocking
// I/O is restored afterwards.
int OpenNonBlocking(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

int CloseFd(int fd) noexcept {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int OpenForReading(const std::string& path, int& fd) noexcept {
  fd = -1;
  if (path.empty()) return kFileNotFound;
  const int f = OpenNonBlocking(path, O_RDONLY);
  if (f < 0) return CodeFromErrno(errno);
  struct stat st;
  if (::fstat(f, &st) != 0) {
    const int err = errno;
    CloseFd(f);
    return CodeFromErrno(err);
  }
  if (S_ISDIR(st.st_mode)) {
    CloseFd(f);
    return kAccessDenied;
  }
  fd = f;
  return 0;
}

int CreateEmptied(const std::string& path, int& fd) noexcept {
  fd = -1;
  if (path.empty()) return kFileNotFound;
  // Never O_TRUNC: the share rule must be checked before the file is touched.
  const int f = OpenNonBlocking(path, O_WRONLY | O_CREAT);
  if (f < 0) {
    const int err = errno;
    return err == ENOENT ? kInvalidFilename : CodeFromErrno(err);
  }
  struct stat st;
  if (::fstat(f, &st) != 0) {
    const int err = errno;
    CloseFd(f);
    return CodeFromErrno(err);
  }
  if (S_ISDIR(st.st_mode)) {  // not reachable with O_WRONLY on Linux; kept for other kernels
    CloseFd(f);
    return kAccessDenied;
  }
  {
    // Held across the truncation so that a reader opening meanwhile cannot see it happen.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto& registry = Registry();
    if (registry.count(Identity(st.st_dev, st.st_ino)) != 0) {
      CloseFd(f);
      return kSharingViolation;
    }
    // A reader in another process marks its file with a shared lock: the exclusive test lock
    // then fails at once. Any other locking failure (no lock support) does not stop the create.
    bool locked = false;
    if (S_ISREG(st.st_mode)) {
      if (::flock(f, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
      } else if (errno == EWOULDBLOCK) {
        CloseFd(f);
        return kSharingViolation;
      }
    }
    // Devices and FIFOs cannot be truncated and need not be.
    if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(f, 0) != 0) {
      const int err = errno;
      CloseFd(f);
      return CodeFromErrno(err);
    }
    if (locked) ::flock(f, LOCK_UN);
  }
  fd = f;
  return 0;
}

void MarkReading(int fd) noexcept { ::flock(fd, LOCK_SH | LOCK_NB); }

void HoldForReading(std::uint64_t device, std::uint64_t inode) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  ++Registry()[Identity(device, inode)];
}

void ReleaseForReading(std::uint64_t device, std::uint64_t inode) noexcept {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  const auto it = registry.find(Identity(device, inode));
  if (it != registry.end() && --it->second <= 0) registry.erase(it);
}

bool IsHeldForReading(std::uint64_t device, std::uint64_t inode) noexcept {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry().count(Identity(device, inode)) != 0;
}

}  // namespace perekod::rt::internal
