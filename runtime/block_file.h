// Block files: untyped files read and written in blocks with byte counts. The file-system queries
// (existence, deletion, same file, the program's path) are the seam's own, in runtime/os.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/io_error.h"
#include "runtime/os.h"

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
  [[nodiscard]] IoCode OpenRead(const std::string& path) noexcept;
  [[nodiscard]] IoCode Create(const std::string& path) noexcept;
  bool is_open() const noexcept { return file_.is_open(); }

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
  os::File file_;
};

}  // namespace perekod::rt
