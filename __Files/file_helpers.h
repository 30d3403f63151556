// File size, byte-exact block copy and existence test over files named by a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace perekod::files {

inline constexpr std::size_t kCopyBlockSize = 8192;

// Size in bytes; -1 on any failure (missing, a directory, unreadable). Sizes above the signed
// 32-bit range give INT32_MAX. Never raises.
std::int32_t FileSizeByName(const std::string& path);

// Copies `source` onto `target` through one 8192-byte buffer. False when the source cannot be
// opened (target untouched); true otherwise. Later failures raise rt::IoError after both files
// are closed; a partial target is kept. Source and target naming the same file: nothing is
// touched and the result is true.
bool CopyFileByBlocks(const std::string& source, const std::string& target);

// True when a file (not a directory) of that name exists. Never raises.
bool FileThere(const std::string& path);

}  // namespace perekod::files
