// Block files over the operating-system seam's files.
#include "runtime/block_file.h"

namespace perekod::rt {

BlockFile::~BlockFile() { CloseQuietly(); }

IoCode BlockFile::OpenRead(const std::string& path) noexcept {
  return file_.OpenRead(path, os::ReadMode::kBlocks);
}

IoCode BlockFile::Create(const std::string& path) noexcept { return file_.CreateEmptied(path); }

std::size_t BlockFile::Read(void* buffer, std::size_t n) { return file_.Read(buffer, n); }

std::size_t BlockFile::Write(const void* buffer, std::size_t n) {
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  // A short write is continued; the write after it reports the cause (a full disk raises 101).
  // Only a write that takes nothing without an error ends the block short.
  while (done < n) {
    const std::size_t w = file_.WriteSome(p + done, n - done);
    if (w == 0) break;
    done += w;
  }
  return done;
}

std::int64_t BlockFile::Size() { return static_cast<std::int64_t>(file_.Size()); }

void BlockFile::Close() {
  if (!file_.is_open()) return;
  if (const IoCode code = file_.Close(); code != kOk) ThrowIoError(code);
}

void BlockFile::CloseQuietly() noexcept { file_.Close(); }

bool BlockFile::Identity(std::uint64_t& device, std::uint64_t& inode) const noexcept {
  os::FileInfo info;
  if (!file_.is_open() || file_.Info(info) != kOk) return false;
  device = info.id.device;
  inode = info.id.inode;
  return true;
}

}  // namespace perekod::rt
