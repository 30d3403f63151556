// File size, byte-exact block copy and existence test over files named by a path.
//
// Every routine opens what it needs and closes it again before it returns, on every path: the
// block files are RAII objects, and the explicit closes below only fix the order and let a close
// failure be reported where the contract asks for it.
#include "__Files/file_helpers.h"

#include <array>
#include <cstdint>
#include <limits>

#include "runtime/block_file.h"
#include "runtime/io_error.h"
#include "runtime/os.h"

namespace perekod::files {

std::int32_t FileSizeByName(const std::string& path) {
  rt::BlockFile file;
  if (file.OpenRead(path) != 0) return -1;  // missing, a directory, unreadable
  std::int32_t result = -1;
  try {
    const std::int64_t size = file.Size();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // A size that does not fit the result saturates: callers compare it against limits far
    // below 2 GiB, and a saturated size still tells them "too large".
    result = static_cast<std::int32_t>(size > kMax ? kMax : size);
  } catch (const rt::IoError&) {
    result = -1;  // a failed size query is a failure like any other
  }
  file.CloseQuietly();
  return result;
}

bool CopyFileByBlocks(const std::string& source, const std::string& target) {
  rt::BlockFile from;
  if (from.OpenRead(source) != 0) return false;  // target neither created nor touched

  // Copying a file onto itself would empty it at the create step and lose it. We choose to touch
  // nothing and report success instead: afterwards the target holds exactly the source's bytes,
  // which is what a copy promises. The test compares device and inode, so other spellings of the
  // same path and hard links are caught as well.
  if (rt::os::SameFile(source, target)) {
    from.CloseQuietly();
    return true;
  }

  rt::BlockFile to;
  if (const rt::IoCode code = to.Create(target); code != rt::kOk) {
    from.CloseQuietly();
    rt::ThrowIoError(code);
  }

  try {
    std::array<unsigned char, kCopyBlockSize> buffer;
    for (;;) {
      // A short read does not end the copy; only a read of nothing does. A write that takes
      // fewer bytes than offered without an error ends it, and the result is still true.
      const std::size_t n = from.Read(buffer.data(), buffer.size());
      const std::size_t m = to.Write(buffer.data(), n);
      if (n == 0 || m != n) break;
    }
    to.Close();
    from.Close();
  } catch (...) {
    // Both files are closed before the error leaves; the partial target is kept.
    to.CloseQuietly();
    from.CloseQuietly();
    throw;
  }
  return true;
}

bool FileThere(const std::string& path) { return rt::os::FileExists(path); }

}  // namespace perekod::files
