// The index of a pane's lines: the one rule by which both windows (and their tests) break a pane's
// bytes into lines, and the rule by which a pane scrolls sideways.
//
// A line ends at CR LF, and that CR LF belongs to no line. A lone CR or a lone LF is a character of
// its line, a CR at the very end of the text included ("a\r" is the one line "a\r"). So "" is one
// empty line and "a\r\n" two lines, "a" and "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace perekod::app {

class LineIndex {
 public:
  // Offsets are 32-bit: a pane holds at most this many bytes.
  static constexpr std::size_t kMaxText = UINT32_MAX;

  // Forgets every line: the text is empty again (one empty line).
  void Reset();

  // Indexes the bytes text[Indexed(), size) that were added after the indexed part; a CR LF whose
  // CR is the last byte indexed before counts. `text` is the whole text.
  void Extend(std::string_view text);

  // The same as Extend(text) for a caller that knows the breaks of the added bytes: text[base - 2,
  // base) is a CR LF when base > Indexed() (the break put before an appended batch), and
  // `starts`, ascending, lists for every CR LF in text[base, size) the offset just after it,
  // relative to `base`. Nothing is searched.
  void ExtendKnown(std::string_view text, std::size_t base,
                   const std::vector<std::uint32_t>& starts);

  // How many bytes of the text are indexed.
  std::size_t Indexed() const { return indexed_; }
  std::size_t LineCount() const { return starts_.size(); }
  // Start offset of line `line` (< LineCount()).
  std::size_t Start(std::size_t line) const { return starts_[line]; }
  // The bytes of a line without its break; "" beyond the last line.
  std::string_view Line(std::string_view text, std::size_t line) const;
  // The bytes of lines first..last (first <= last < LineCount()) as they stand in the text: each
  // with its break, but the last line of the text, which has none.
  std::string_view Lines(std::string_view text, std::size_t first, std::size_t last) const;
  // Length in bytes of the longest line.
  std::size_t Longest() const;

 private:
  void AddStart(std::size_t start);

  std::vector<std::uint32_t> starts_{0};
  std::size_t indexed_ = 0;
  std::size_t longest_closed_ = 0;  // longest line that has its break
};

// Sideways scrolling goes by characters, not pixels (a line of tens of thousands of characters is
// wider than the platforms' scroll ranges and drawing coordinates reach): at position `column`
// every line is drawn from its character `column` on (a byte is a character of the pane's code
// page). The last position lets the end of every line come into view, however wide its
// characters: the longest line's length less the characters that fit in `view_width` pixels at
// `widest_char` pixels each; never below 0.
std::size_t LastColumn(std::size_t longest, int view_width, int widest_char);

}  // namespace perekod::app
