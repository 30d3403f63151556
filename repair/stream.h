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
#include <vector>

#include "repair/repair.h"

namespace perekod::repair {

// Lines longer than this (in bytes, line end excluded) pass unrepaired.
inline constexpr std::size_t kMaxLine = 1 << 20;

// A stretch of the input that goes into an output as it is, kept as a view rather than copied:
// input p[0, n) goes right before the output's byte `at` (or at its end).
struct InputView {
  std::size_t at;
  const char* p;
  std::size_t n;
};

// Stretches of passing input shorter than this are copied into the output: a view costs its
// writer a write call of its own.
inline constexpr std::size_t kViewMin = 64 * 1024;

class RepairStream {
 public:
  // Told of each line that was changed, or left although it looks broken (verdict.suspect);
  // lines count from 1.
  using Report = std::function<void(std::uint64_t line, const LineVerdict& verdict)>;

  // `view_min` is for tests: the shortest stretch of input kept as a view.
  explicit RepairStream(const Chain& fixed = {}, Report report = nullptr,
                        std::size_t max_line = kMaxLine, std::size_t view_min = kViewMin);

  // Appends to `out` the text for the next `n` bytes: every line completed by them; the
  // unfinished last one is held. With `views`, stretches of at least `view_min` bytes of p[0, n)
  // that pass as they are go there instead, in order (the caller keeps p[0, n) until the
  // output is written).
  void Feed(const char* p, std::size_t n, std::string& out,
            std::vector<InputView>* views = nullptr);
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
  // Lines that went through the Repairer (not passed in bulk), since the start.
  std::uint64_t searched() const noexcept { return searched_; }

 private:
  // The output of one line (line end excluded); `input`: the line lies in the bytes being fed,
  // so that what of it passes as it is may join the stretch kept.
  void Line(std::string_view line, bool input, std::string& out);
  // Input bytes p[0, n) pass as they are: they join the stretch kept, right after it, or start
  // a new one (the old one goes out first).
  void Keep(const char* p, std::size_t n, std::string& out);
  // The stretch kept goes out: as a view when long enough and views are taken, else copied.
  void Flush(std::string& out);

  Repairer repairer_;
  Report report_;
  std::size_t max_line_;
  std::size_t view_min_;
  bool plain_russian_;  // plain Russian lines pass in bulk (no fixed chain: the Repairer's rule)
  std::string pending_;  // the unfinished line
  bool passing_ = false;  // inside a line longer than the bound: bytes pass to its end
  bool text_start_ = true;  // line 1 starts the text (it may begin with a byte-order mark)
  std::uint64_t line_ = 1;
  std::uint64_t changed_ = 0;
  std::uint64_t suspect_ = 0;
  std::uint64_t searched_ = 0;
  std::string repaired_;
  // During Feed: the stretch of passing input not yet put out, and where views go.
  const char* kept_ = nullptr;
  std::size_t kept_n_ = 0;
  std::vector<InputView>* views_ = nullptr;
};

}  // namespace perekod::repair
