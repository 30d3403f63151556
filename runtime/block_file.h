// Block files, file-system queries and the program's own path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace perekod::rt {

// An untyped file read and written in blocks with byte counts.
class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile();  // closes quietly
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Silent checks: return 0 or the runtime's code; on failure the file stays closed.
  // A directory cannot be opened (code 5). Create empties an existing file and obeys the share
  // rule of text_file.h (code 32 for a file a TextReader of this process holds open).
  [[nodiscard]] int OpenRead(const std::string& path) noexcept;
  [[nodiscard]] int Create(const std::string& path) noexcept;
  bool is_open() const noexcept { return fd_ >= 0; }

  // Read up to `n` bytes; returns the count read (0 only at the end). Raises IoError on failure.
  std::size_t Read(void* buffer, std::size_t n);
  // Write `n` bytes; returns the count the file took (less than n only on a short write that
  // reported no error). A partial write is continued, so a disk that fills part-way raises
  // IoError 101 with the bytes before it written. Raises IoError on any failure.
  std::size_t Write(const void* buffer, std::size_t n);
  // Size in bytes. Raises IoError on failure.
  std::int64_t Size();

  // Closes; raises IoError when the close reports a failure (the descriptor is released anyway).
  void Close();
  void CloseQuietly() noexcept;

  // Device and inode of the open file (for same-file tests).
  bool Identity(std::uint64_t& device, std::uint64_t& inode) const noexcept;

 private:
  int fd_ = -1;
};

// True when an entry named `path` exists and is not a directory.
bool FileExists(const std::string& path) noexcept;

// Deletes `path`; a failure is silent (the result is not reported).
void DeleteFileQuietly(const std::string& path) noexcept;

// True when both paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b) noexcept;

// The full path of the running executable (from /proc/self/exe, symbolic links resolved);
// "" when the system cannot tell it.
std::string ProgramPath();

// The directory part of `path`: every byte up to and including the last '/'; "" when none.
std::string DirectoryPart(const std::string& path);

}  // namespace perekod::rt
