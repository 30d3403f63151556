// The POSIX side of safe replacement: unnamed temporary files (O_TMPFILE on Linux, else a name
// removed at once), locks, links, renames, and the signal handlers that remove named temporary
// files when the process is told to end.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include "runtime/io_error.h"
#include "runtime/os.h"
#include "runtime/posix/eintr.h"
#include "runtime/safe_replace.h"
#include "runtime/safe_replace_os.h"

namespace perekod::rt::internal {
namespace {

// ---------------------------------------------------------------------------------------------
// Named temporary files the signal handlers remove. A slot holds a copy of the name made with
// strdup; the handler takes names out with an atomic exchange and only calls unlink, which is
// safe in a signal handler. A name taken by the handler is never freed: the process is ending.

// Enough for the results a batch conversion holds at once on a file system without unnamed files.
constexpr std::size_t kSlots = 1024;
std::array<std::atomic<char*>, kSlots> g_temp_names{};

void Register(const std::string& name) noexcept {
  char* copy = ::strdup(name.c_str());
  if (copy == nullptr) return;  // not removed on a signal; every other path still removes it
  for (std::atomic<char*>& slot : g_temp_names) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) return;
  }
  std::free(copy);
}

void Unregister(const std::string& name) noexcept {
  for (std::atomic<char*>& slot : g_temp_names) {
    char* held = slot.load();
    if (held != nullptr && name == held && slot.compare_exchange_strong(held, nullptr)) {
      std::free(held);
      return;
    }
  }
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTempsAndDie(int sig) {
  const int saved = errno;
  for (std::atomic<char*>& slot : g_temp_names) {
    if (char* name = slot.exchange(nullptr); name != nullptr) ::unlink(name);
  }
  errno = saved;
  // The handler was installed with SA_RESETHAND: the default action now ends the process, as
  // it would have without the handler.
  ::raise(sig);
}

// The start of process `pid` in clock ticks since boot (field 22 of /proc/PID/stat), or "" when
// no such process runs (or there is no /proc).
std::string ProcessStart(const std::string& pid) {
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  const ssize_t n = posix::RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer - 1); });
  ::close(fd);
  if (n <= 0) return "";
  const std::string stat(buffer, static_cast<std::size_t>(n));
  // The command's name in parentheses may hold spaces: the fields are counted after its end.
  std::size_t at = stat.rfind(')');
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return "";
  const std::size_t end = stat.find(' ', at + 1);
  return stat.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The first eight letters of this boot's id, or "" without /proc.
std::string BootTag() {
  char buffer[8];
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n == sizeof buffer ? std::string(buffer, sizeof buffer) : "";
}

// What this process writes into the names of its temporary files: "BOOT-PID-START", which tells
// a later run on this machine whether the process that made a name still runs. "" without /proc.
const std::string& ProcessMark() {
  static const std::string mark = [] {
    const std::string pid = std::to_string(::getpid());
    const std::string boot = BootTag(), start = ProcessStart(pid);
    return boot.empty() || start.empty() ? std::string() : boot + "-" + pid + "-" + start;
  }();
  return mark;
}

// A fresh file name in `directory`: ".perekod-", this process's mark and "-", and random letters
// and digits (twelve of them without a mark).
std::string FreshName(const std::string& directory) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 engine = [] {
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) << 32;
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    seed ^= static_cast<std::uint64_t>(ts.tv_sec) * 1000000007u ^
            static_cast<std::uint64_t>(ts.tv_nsec);
    try {
      std::random_device device;
      seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // The clock and the process id alone still make clashes unlikely; a clash is retried.
    }
    return std::mt19937_64(seed);
  }();
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string name = directory;
  if (name.empty() || name.back() != '/') name += '/';
  name += ".perekod-";
  const std::string& mark = ProcessMark();
  if (!mark.empty()) name += mark + "-";
  for (int i = 0, n = mark.empty() ? 12 : 8; i < n; ++i) {
    name += kAlphabet[engine() % (sizeof kAlphabet - 1)];
  }
  return name;
}

void FactsFromStat(const struct stat& st, FileFacts& facts) {
  facts.regular = S_ISREG(st.st_mode);
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  facts.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  facts.owner = static_cast<std::uint32_t>(st.st_uid);
  facts.group = static_cast<std::uint32_t>(st.st_gid);
  facts.atime_sec = st.st_atim.tv_sec;
  facts.atime_nsec = st.st_atim.tv_nsec;
  facts.mtime_sec = st.st_mtim.tv_sec;
  facts.mtime_nsec = st.st_mtim.tv_nsec;
  facts.ctime_sec = st.st_ctim.tv_sec;
  facts.ctime_nsec = st.st_ctim.tv_nsec;
  facts.size = static_cast<std::uint64_t>(st.st_size);
}

// Opens read-only and non-blocking (a FIFO without a writer must not hang us), then restores
// blocking reads.
IoCode OpenReadOnly(const std::string& path, int& fd) {
  fd = posix::RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return CodeFromErrno(errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return kOk;
}

// The path under which this process reaches its descriptor `fd` (Linux).
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links the open file `fd` under `name`; errno on failure.
int LinkFd(int fd, const std::string& name) {
  if (::linkat(AT_FDCWD, ProcPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  // No /proc: linking by descriptor needs privileges, but may work.
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The process's file-creation mask, read before main while only one thread runs (reading it
// means setting it, which would race with other threads creating files).
mode_t ReadUmask() noexcept {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
const mode_t kUmask = ReadUmask();

}  // namespace

std::string SystemTempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

IoCode ResolveLinks(const std::string& path, bool allow_missing, std::string& real, bool& exists) {
  exists = false;
  // No link at the name itself: the name is the file's own, or free (the directories on the way
  // lead where they lead, for the temporary file beside it as for the rename; a missing one fails
  // there with 3). Saves walking the path for the common case.
  struct stat own;
  if (::lstat(path.c_str(), &own) == 0) {
    if (!S_ISLNK(own.st_mode)) {
      real = path;
      exists = true;
      return kOk;
    }
  } else if (errno == ENOENT && allow_missing) {
    real = path;
    return kOk;
  }
  if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
    real = resolved;
    std::free(resolved);
    exists = true;
    return kOk;
  }
  if (errno != ENOENT || !allow_missing) return CodeFromErrno(errno);
  // Nothing there yet: follow a dangling link by hand to the name it leads to.
  std::string name = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(name.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return CodeFromErrno(errno);
    const std::string link(buffer, static_cast<std::size_t>(n));
    name = !link.empty() && link[0] == '/' ? link : DirectoryOf(name) + "/" + link;
  }
  const std::size_t slash = name.find_last_of('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  char* dir = ::realpath(DirectoryOf(name).c_str(), nullptr);
  if (dir == nullptr) return errno == ENOENT ? kInvalidFilename : CodeFromErrno(errno);
  real = std::string(dir) + (std::string(dir) == "/" ? "" : "/") + base;
  std::free(dir);
  return kOk;
}

IoCode OpenLocked(const std::string& path, int& fd, FileFacts& facts) {
  if (const IoCode code = OpenReadOnly(path, fd); code != kOk) return code;
  const auto fail = [&fd](IoCode code) {
    CloseQuietly(fd);
    fd = -1;
    return code;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(CodeFromErrno(errno));
  FactsFromStat(st, facts);
  if (!facts.regular) return fail(kAccessDenied);
  if (os::HeldAsText(os::FileId{facts.device, facts.inode})) return fail(kSharingViolation);
  // Another copy of this program reading (shared mark) or replacing (exclusive) the file holds a
  // lock: refused at once. A file system without locks goes unlocked.
  if (posix::RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0 && errno == EWOULDBLOCK) {
    return fail(kSharingViolation);
  }
  return kOk;
}

IoCode FactsOfFd(int fd, FileFacts& facts) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return CodeFromErrno(errno);
  FactsFromStat(st, facts);
  return kOk;
}

IoCode FactsOfPath(const std::string& path, FileFacts& facts, bool& exists) {
  struct stat st;
  exists = false;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : CodeFromErrno(errno);
  exists = true;
  FactsFromStat(st, facts);  // a link put in the file's place has an identity of its own
  return kOk;
}

IoCode OpenForReadingAgain(const std::string& path, const FileFacts& expected, int& fd) {
  if (const IoCode code = OpenReadOnly(path, fd); code != kOk) return code;
  FileFacts facts;
  if (const IoCode code = FactsOfFd(fd, facts); code != kOk || facts.device != expected.device ||
                                             facts.inode != expected.inode) {
    CloseQuietly(fd);
    fd = -1;
    return code != kOk ? code : kFileChanged;
  }
  return kOk;
}

IoCode CreateTemp(const std::string& directory, bool want_unnamed, int& fd, std::string& name) {
  name.clear();
  InstallTempCleanup();
#ifdef O_TMPFILE
  if (want_unnamed) {
    fd = posix::RetryOnEintr([&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    // Naming it later goes through /proc; without /proc a named file is the safer choice. Once
    // seen, /proc is taken to stay (a batch of many files asks once).
    static std::atomic<bool> proc_seen{false};
    if (fd >= 0 && (proc_seen.load(std::memory_order_relaxed) ||
                    ::access(ProcPath(fd).c_str(), F_OK) == 0)) {
      proc_seen.store(true, std::memory_order_relaxed);
      return kOk;
    }
    if (fd >= 0) CloseQuietly(fd);
  }
#else
  (void)want_unnamed;
#endif
  // File systems without unnamed files, or another system: a fresh name, owner-only (mkostemp).
  std::string pattern = directory;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += ".perekod-";
  if (!ProcessMark().empty()) pattern += ProcessMark() + "-";
  pattern += "XXXXXX";
  fd = posix::RetryOnEintr([&] { return ::mkostemp(pattern.data(), O_CLOEXEC); });
  if (fd < 0) {
    const int err = errno;
    return err == ENOENT ? kInvalidFilename : CodeFromErrno(err);
  }
  name = pattern;
  Register(name);
  return kOk;
}

IoCode NameTemp(int fd, const std::string& directory, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = FreshName(directory);
    // Registered first: a signal right after the link must find the name.
    Register(candidate);
    const int err = LinkFd(fd, candidate);
    if (err == 0) {
      name = std::move(candidate);
      return kOk;
    }
    Unregister(candidate);
    if (err != EEXIST) return CodeFromErrno(err);
  }
  return CodeFromErrno(EEXIST);
}

bool MadeByEndedProcess(std::string_view mark) {
  // BOOT-PID-START-RANDOM
  std::string parts[4];
  std::size_t count = 0;
  for (const char c : mark) {
    if (c == '-') {
      if (++count == 4) return false;
    } else {
      parts[count] += c;
    }
  }
  if (count != 3 || parts[1].empty() || parts[2].empty()) return false;
  for (const char c : parts[1] + parts[2]) {
    if (c < '0' || c > '9') return false;
  }
  // Another boot (or another machine sharing the folder) cannot be looked at: not provably ended.
  const std::string boot = BootTag();
  if (boot.empty() || parts[0] != boot) return false;
  return ProcessStart(parts[1]) != parts[2];
}

void RemoveTemp(const std::string& name) noexcept {
  ::unlink(name.c_str());
  Unregister(name);
}

void ForgetTemp(const std::string& name) noexcept { Unregister(name); }

IoCode DupFd(int fd, int& copy) {
  copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? kOk : CodeFromErrno(errno);
}

void CloseQuietly(int fd) noexcept { ::close(fd); }

IoCode SeekToStart(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0 ? kOk : CodeFromErrno(errno); }

IoCode FlushToDisk(int fd) {
  return posix::RetryOnEintr([&] { return ::fsync(fd); }) == 0 ? kOk : CodeFromErrno(errno);
}

IoCode FlushFileSystemOf(int fd) {
#if defined(__linux__)
  // syncfs reports write-back errors of the file system since Linux 5.8; an older kernel may
  // miss one, which is why the files were flushed one by one before this (and still are where
  // there is no syncfs).
  return ::syncfs(fd) == 0 ? kOk : CodeFromErrno(errno);
#else
  (void)fd;
  return kUnsupported;
#endif
}

IoCode ApplyFacts(int fd, const FileFacts& facts, bool times) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return CodeFromErrno(errno);
  if (st.st_uid != facts.owner || st.st_gid != facts.group) {
    // Only where allowed (root, or a group the owner belongs to); the bits below matter more.
    if (::fchown(fd, facts.owner, facts.group) != 0) ::fchown(fd, static_cast<uid_t>(-1), facts.group);
  }
  if (::fchmod(fd, static_cast<mode_t>(facts.permissions)) != 0) return CodeFromErrno(errno);
  if (times) {
    struct timespec when[2];
    when[0].tv_sec = static_cast<time_t>(facts.atime_sec);
    when[0].tv_nsec = static_cast<long>(facts.atime_nsec);
    when[1].tv_sec = static_cast<time_t>(facts.mtime_sec);
    when[1].tv_nsec = static_cast<long>(facts.mtime_nsec);
    if (::futimens(fd, when) != 0) return CodeFromErrno(errno);
  }
  return kOk;
}

IoCode ApplyNewFileMode(int fd) {
  return ::fchmod(fd, 0666 & ~kUmask) == 0 ? kOk : CodeFromErrno(errno);
}

IoCode RenameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? kOk : CodeFromErrno(errno);
}

IoCode LinkAsNew(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return kOk;
  return errno == EEXIST ? kFileChanged : CodeFromErrno(errno);
}

IoCode LinkUnnamedAsNew(int fd, const std::string& to) {
  const int err = LinkFd(fd, to);
  return err == 0 ? kOk : err == EEXIST ? kFileChanged : CodeFromErrno(err);
}

IoCode KeepAsNew(const std::string& existing, int fd, const FileFacts& facts,
              const std::string& backup) {
  // A new name only: a link never replaces what is there, nor follows a symbolic link there.
  int err = LinkFd(fd, backup);
  if (err == ENOENT || err == EPERM) err = ::link(existing.c_str(), backup.c_str()) == 0 ? 0 : errno;
  if (err == 0) return kOk;
  if (err == EEXIST) return kFileChanged;
  if (err != EXDEV && err != EPERM && err != EMLINK && err != EOPNOTSUPP) return CodeFromErrno(err);
  // Another file system, or no hard link allowed: a copy, flushed, with the old file's bits and
  // times, then linked under the name if it is still free.
  int copy_fd = -1;
  std::string name;
  if (const IoCode code = CreateTemp(DirectoryOf(backup), /*want_unnamed=*/false, copy_fd, name);
      code != kOk) {
    return code;
  }
  char buffer[1 << 16];
  off_t offset = 0;
  IoCode code = kOk;
  for (;;) {
    const ssize_t n = posix::RetryOnEintr([&] { return ::pread(fd, buffer, sizeof buffer, offset); });
    if (n < 0) {
      code = CodeFromErrno(errno);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && code == kOk;) {
      const ssize_t w = posix::RetryOnEintr([&] { return ::write(copy_fd, buffer + done, n - done); });
      if (w <= 0) code = w < 0 ? CodeFromErrno(errno) : kDiskFull;
      done += w > 0 ? w : 0;
    }
    if (code != kOk) break;
    offset += n;
  }
  if (code == kOk) code = FlushToDisk(copy_fd);
  if (code == kOk) code = ApplyFacts(copy_fd, facts, /*times=*/true);
  CloseQuietly(copy_fd);
  if (code == kOk) code = LinkAsNew(name, backup);
  RemoveTemp(name);
  return code;
}

void FlushDirectory(const std::string& directory) noexcept {
  // "" is the directory part of a bare name: the current directory.
  const char* path = directory.empty() ? "." : directory.c_str();
  const int fd = posix::RetryOnEintr([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void InstallTempCleanup() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action;
    ::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTempsAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
    for (const int sig : kCleanupSignals) {
      struct sigaction old;
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
          (old.sa_flags & SA_SIGINFO) == 0) {
        ::sigaction(sig, &action, nullptr);
      }
    }
  });
}

}  // namespace perekod::rt::internal
