// Line repair over a stream of UTF-8 text: lines end at LF; each line's content (without a CR
// before its LF, and without a byte-order mark at the start of the text) goes through the
// Repairer. Line ends, a byte-order mark and every line left alone pass byte for byte; a missing
// final line break stays missing. A line longer than the bound passes unrepaired, never cut.
// Memory: one line up to the bound, whatever the size of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "repair/repair.h"

namespace perekod::repair {

// Lines longer than this (in bytes, line end excluded) pass unrepaired.
inline constexpr std::size_t kMaxLine = 1 << 20;

class RepairStream {
 public:
  // Told of each line that was changed, or left although it looks broken (verdict.suspect);
  // lines count from 1.
  using Report = std::function<void(std::uint64_t line, const LineVerdict& verdict)>;

  explicit RepairStream(const Chain& fixed = {}, Report report = nullptr,
                        std::size_t max_line = kMaxLine);

  // Appends to `out` the text for the next `n` bytes: every line completed by them; the
  // unfinished last one is held.
  void Feed(const char* p, std::size_t n, std::string& out);
  // Ends the text: the held line (with no line break after it) goes out.
  void Finish(std::string& out);
  // Goes on with another stretch of text, at a line start (no line may be held): lines count
  // from 1 again, and a byte-order mark is looked for at the start only when `text_start`. So a
  // text cut at line ends can be repaired in stretches, each by a stream of its own, with the
  // same result as in one piece.
  void Restart(bool text_start);

  // Line ends passed since the start (or the restart).
  std::uint64_t lines() const noexcept { return line_ - 1; }

  std::uint64_t changed() const noexcept { return changed_; }
  std::uint64_t suspect() const noexcept { return suspect_; }

 private:
  void Line(std::string_view line, std::string& out);

  Repairer repairer_;
  Report report_;
  std::size_t max_line_;
  bool plain_russian_;  // plain Russian lines pass in bulk (no fixed chain: the Repairer's rule)
  std::string pending_;  // the unfinished line
  bool passing_ = false;  // inside a line longer than the bound: bytes pass to its end
  bool text_start_ = true;  // line 1 starts the text (it may begin with a byte-order mark)
  std::uint64_t line_ = 1;
  std::uint64_t changed_ = 0;
  std::uint64_t suspect_ = 0;
  std::string repaired_;
};

}  // namespace perekod::repair
