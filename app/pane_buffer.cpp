// The pending lines of a pane and its account against the pane's capacity.
#include "app/pane_buffer.h"

#include <new>

#include "app/pane_text.h"
#include "runtime/os.h"

namespace perekod::app {

void PaneBuffer::Clear(std::string former) {
  if (former.capacity() > pending_.capacity()) pending_.swap(former);
  pending_.clear();
  starts_.clear();
  starts_known_ = true;
  used_ = 0;
  full_ = false;
}

void PaneBuffer::Loaded(std::size_t bytes) {
  Drop();
  used_ = bytes;
  full_ = false;
}

bool PaneBuffer::Append(std::string_view bytes) {
  if (full_) return false;
  bool crlf = false;
  const std::string_view shown = ShownLineAndCrLf(bytes, crlf);
  if (used_ + shown.size() + 2 > kPaneCapacity) {
    full_ = true;
    return false;
  }
  // The whole capacity is reserved at once: only the pages the lines reach are ever touched, and
  // the buffer never moves while it grows.
  if (pending_.capacity() < kPaneCapacity) {
    pending_.reserve(kPaneCapacity);
    rt::os::AdviseLargePages(pending_.data(), pending_.capacity());
  }
  pending_.append(shown);
  pending_.append("\r\n", 2);
  used_ += shown.size() + 2;
  // The pane is told where the lines start, so it need not search the bytes again; a line with a
  // CR LF inside (never one of a text read line by line) makes it search after all.
  if (starts_known_ && crlf) {
    starts_known_ = false;
    starts_.clear();
  }
  if (starts_known_) {
    try {
      starts_.push_back(static_cast<std::uint32_t>(pending_.size()));
    } catch (const std::bad_alloc&) {
      starts_known_ = false;  // the line is shown all the same; the pane searches instead
      starts_.clear();
    }
  }
  return true;
}

void PaneBuffer::Drop() noexcept {
  std::string().swap(pending_);
  std::vector<std::uint32_t>().swap(starts_);
  starts_known_ = true;
}

}  // namespace perekod::app
