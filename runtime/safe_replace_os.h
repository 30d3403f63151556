// The operating system's part of safe replacement and temporary files: the few primitives that
// safe_replace.cpp puts in order. One implementation per platform (posix/safe_replace.cpp, win32/safe_replace.cpp).
// Internal to perekod_runtime. Every routine returns kOk or the runtime's code, never raises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/os.h"

namespace perekod::rt::internal {

// What a primitive returns for a step this system has no way to do; never one of the runtime's codes.
constexpr IoCode kUnsupported = static_cast<IoCode>(-1);

// What replacement needs to know of a file.
struct FileFacts {
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;      // names the file has; 0 once it has been removed
  std::uint32_t permissions = 0;  // POSIX: the mode's permission bits; Windows: the attributes
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // POSIX: since 1970; Windows: since 1601 (FILETIME), in 100 ns steps.
  std::int64_t atime_sec = 0, atime_nsec = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  // The last change of the file's data or entry (POSIX; 0 on Windows, where a file being read
  // cannot be written by others anyway).
  std::int64_t ctime_sec = 0, ctime_nsec = 0;
  std::uint64_t size = 0;

  // The same file as `other` (device and inode) ...
  bool SameFile(const FileFacts& other) const {
    return device == other.device && inode == other.inode;
  }
  // ... and, besides, unchanged since: the same size, modification and change times.
  bool Unchanged(const FileFacts& other) const {
    return SameFile(other) && size == other.size && mtime_sec == other.mtime_sec &&
           mtime_nsec == other.mtime_nsec && ctime_sec == other.ctime_sec &&
           ctime_nsec == other.ctime_nsec;
  }
};

// The name of the file `path` leads to: `path` itself unless its last component is a symbolic
// link, else the link resolved (also a dangling link, when `allow_missing`: the name it leads
// to). Gives kFileNotFound when nothing exists there and !allow_missing; `exists` tells whether
// a file is there.
IoCode ResolveLinks(const std::string& path, bool allow_missing, std::string& real, bool& exists);

// The directory holding `path` ("." for a bare name).
std::string DirectoryOf(const std::string& path);

// Opens `path` read-only without blocking on a FIFO and takes an exclusive lock on it;
// kSharingViolation when another process holds a lock on it, kAccessDenied when it is not a
// regular file.
IoCode OpenLocked(const std::string& path, os::NativeHandle& fd, FileFacts& facts);

IoCode FactsOfFd(os::NativeHandle fd, FileFacts& facts);
// `exists` false (and 0 returned) when nothing is there.
IoCode FactsOfPath(const std::string& path, FileFacts& facts, bool& exists);

// Opens `path` for reading anew and checks that it is the file `expected` describes
// (kFileChanged otherwise).
IoCode OpenForReadingAgain(const std::string& path, const FileFacts& expected, os::NativeHandle& fd);

// Creates a temporary file in `directory`, readable and writable by its owner only: without a
// name when `want_unnamed` and the system allows it (`name` empty), else under a fresh name that
// is registered for removal by the signal handlers (`name` set). Close-on-exec.
IoCode CreateTemp(const std::string& directory, bool want_unnamed, os::NativeHandle& fd, std::string& name);

// Gives the unnamed temporary file `fd` a fresh name in `directory` (registered like above).
IoCode NameTemp(os::NativeHandle fd, const std::string& directory, std::string& name);

// True when `mark`, what follows ".perekod-" in a temporary file's name, shows that the process
// that made it has ended (on this machine, since its last start); false when that cannot be told.
bool MadeByEndedProcess(std::string_view mark);

// Removes a temporary name created above and drops its registration. Quiet.
void RemoveTemp(const std::string& name) noexcept;
// Drops the registration of a name that has been renamed away.
void ForgetTemp(const std::string& name) noexcept;

IoCode DupFd(os::NativeHandle fd, os::NativeHandle& copy);
void CloseQuietly(os::NativeHandle fd) noexcept;
IoCode SeekToStart(os::NativeHandle fd);

// Flushes the file's data to the disk.
IoCode FlushToDisk(os::NativeHandle fd);
// Flushes every file of the file system that `fd` lies on to the disk; kUnsupported where the
// system cannot (the caller then flushes file by file).
IoCode FlushFileSystemOf(os::NativeHandle fd);
// Gives `fd` the permission bits of `facts` (and owner and group where allowed; and the access and
// modification times when `times`).
IoCode ApplyFacts(os::NativeHandle fd, const FileFacts& facts, bool times);
// Gives `fd`, a result that creates a file, the permission bits any new file of this process
// gets (POSIX: 0666 less the umask, read once at start; Windows: nothing to do).
IoCode ApplyNewFileMode(os::NativeHandle fd);

// Renames `from` over `to` (atomic when both are in one directory). `from` is no longer open. On
// Windows `to` may be held open with delete sharing (the locked old file).
IoCode RenameOver(const std::string& from, const std::string& to);
// Gives the file named `from` the new name `to`, failing with kFileChanged when `to` exists.
IoCode LinkAsNew(const std::string& from, const std::string& to);
// Gives the unnamed temporary file `fd` the name `to`, failing with kFileChanged when `to` exists;
// kUnsupported where the system cannot (the caller names the file first and renames it then).
IoCode LinkUnnamedAsNew(os::NativeHandle fd, const std::string& to);
// Makes the file named `existing` (open as `fd`) also known as `backup`, a name that must be
// free: kFileChanged when anything is there (a file, a directory, a symbolic link, even a
// dangling one), which is neither replaced nor followed. Copies the file when a second name
// cannot be given to it (another file system, no hard links).
IoCode KeepAsNew(const std::string& existing, os::NativeHandle fd, const FileFacts& facts,
              const std::string& backup);
// Flushes a directory's entries to disk (best effort).
void FlushDirectory(const std::string& directory) noexcept;

// Installs the cleanup handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE (once; only where a
// signal still has its default action).
void InstallTempCleanup() noexcept;

// $TMPDIR, else /tmp.
std::string SystemTempDirectory();

}  // namespace perekod::rt::internal
