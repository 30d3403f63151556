// The lines a window has been handed for one pane and not yet shown. A handler never returns to
// the event loop while it runs, so a window gathers the lines it is given (WindowOps::AppendLine)
// and hands them to its pane widget at once, before anything modal opens and when the handler
// returns: the user sees the same thing, and a long fill costs one widget update.
//
// The buffer also keeps the pane's account against kPaneCapacity: each line takes its shown bytes
// (up to its first NUL) and its CR LF, counted from the last Clear; the first line that would go
// beyond the capacity is dropped, and so is every later line until the pane is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace perekod::app {

class PaneBuffer {
 public:
  // The pane was cleared: nothing pending, nothing counted. `former` may hand over the pane's old
  // bytes: the larger of their buffer and the pending one is kept for the lines to come, so a
  // refill writes into memory that is mapped already.
  void Clear(std::string former = std::string());
  // The pane's text was replaced whole by `bytes` bytes (a whole load): the pending lines are
  // dropped and those bytes counted.
  void Loaded(std::size_t bytes);
  // Takes one line under the capacity rule; false when it was dropped.
  bool Append(std::string_view bytes);

  bool HasPending() const { return !pending_.empty(); }
  bool Full() const { return full_; }
  // Bytes the pane holds, pending lines counted with their CR LF.
  std::size_t Used() const { return used_; }

  // Hands the pending lines to `show(std::string lines, const std::vector<std::uint32_t>* starts)`
  // and forgets them: `lines` has a CR LF between lines and none after the last; `starts` lists
  // the offset just after each of those CR LFs (as LineIndex::ExtendKnown takes them), or is
  // nullptr when a line held a CR LF of its own, so the pane must search. Nothing when none are
  // pending. When `show` throws, the lines are lost and the buffer is left empty.
  template <class Show>
  void Flush(Show&& show);
  // Forgets the pending lines and lets their memory go (when not even they fit in memory).
  void Drop() noexcept;

 private:
  std::string pending_;  // lines not yet shown, each followed by CR LF
  // The offset in pending_ just after each line's CR LF, while no pending line holds a CR LF of
  // its own (the pane would break there too); otherwise empty and starts_known_ false.
  std::vector<std::uint32_t> starts_;
  bool starts_known_ = true;
  std::size_t used_ = 0;
  bool full_ = false;
};

template <class Show>
void PaneBuffer::Flush(Show&& show) {
  if (pending_.empty()) return;
  std::string lines = std::exchange(pending_, std::string());
  lines.resize(lines.size() - 2);  // the CR LF after the last line
  const bool known = starts_known_;
  starts_known_ = true;
  // The list is kept (cleared) for the next lines, so its memory is not mapped anew.
  struct ClearStarts {
    std::vector<std::uint32_t>& starts;
    ~ClearStarts() { starts.clear(); }
  } clear{starts_};
  if (known) {
    starts_.pop_back();  // the end of the last line
    show(std::move(lines), &starts_);
  } else {
    show(std::move(lines), static_cast<const std::vector<std::uint32_t>*>(nullptr));
  }
}

}  // namespace perekod::app
