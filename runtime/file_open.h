// Opening files for the runtime's file types: one place for the open flags, the directory checks,
// the errno mapping per kind of open, and the share rule's registry of files held open for reading.
// Internal to perekod_runtime; the public types are in text_file.h and block_file.h.
#pragma once

#include <cstdint>
#include <string>

namespace perekod::rt::internal {

// Opens `path` read-only. Returns 0 and sets `fd`, or the runtime's code with `fd` = -1:
// a directory gives 5, a missing file 2, other errors through CodeFromErrno. Never blocks on a
// FIFO without a writer.
int OpenForReading(const std::string& path, int& fd) noexcept;

// Opens `path` for writing, creating it (mode 0666 less the umask) or emptying an existing
// regular file. Returns 0 and sets `fd`, or the runtime's code with `fd` = -1:
//   32 when a TextReader of this process holds the same file (device and inode) open, or another
//      process holds it marked by MarkReading; the file is then left exactly as it was (it is
//      never truncated before the check);
//   3  when a directory on the way is missing (ENOENT: only the parent can be absent here);
//   5  for a directory, other errors through CodeFromErrno.
int CreateEmptied(const std::string& path, int& fd) noexcept;

// Marks `fd`, a file being read as text, with a shared advisory lock, so that copies of this
// program in other processes refuse to create it anew (CreateEmptied). Best effort: a file system
// without locks simply goes unmarked.
void MarkReading(int fd) noexcept;

// The share rule's registry: a count per (device, inode) of files held open by TextReaders.
// Thread-safe; several readers of one file are counted.
void HoldForReading(std::uint64_t device, std::uint64_t inode);
void ReleaseForReading(std::uint64_t device, std::uint64_t inode) noexcept;
bool IsHeldForReading(std::uint64_t device, std::uint64_t inode) noexcept;

// Closes `fd`, retrying nothing (Linux releases the descriptor even on EINTR). Returns 0 or errno.
int CloseFd(int fd) noexcept;

}  // namespace perekod::rt::internal
