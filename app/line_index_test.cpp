// The line index of the panes: where lines start, found whole, in pieces and from given starts,
// with every kernel level; and the last position of sideways scrolling.
#include "app/line_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/kernel_levels.h"

namespace perekod::app {
namespace {

std::vector<std::string> LinesOf(const LineIndex& index, std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < index.LineCount(); ++i) lines.emplace_back(index.Line(text, i));
  return lines;
}

// The rule written plainly: split at every CR LF.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

TEST(LineIndex, LinesEndAtCrLfOnly) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } kCases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\r\n", {"a", ""}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\nb", {"a\nb"}},
      {"x\ry\r\n\r\n", {"x\ry", "", ""}},
      {"trailing CR\r", {"trailing CR\r"}},
      {"\r\r\n\n\r", {"\r", "\n\r"}},
      {"\n\r\n", {"\n", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    LineIndex index;
    index.Extend(c.text);
    EXPECT_EQ(LinesOf(index, c.text), c.lines);
    EXPECT_EQ(index.Line(c.text, index.LineCount()), "");
  }
}

// Random texts of CR, LF and letters, indexed whole, in two pieces split at every position (a CR
// LF may fall across the split) and from the starts of an appended batch, with every kernel; the
// longest line and whole-line ranges follow.
TEST(LineIndex, EveryWayOfIndexingAgreesWithThePlainRule) {
  perekod::testing::ForEachKernelLevel([] {
    std::mt19937 random(7);
    const char kBytes[] = {'\r', '\n', 'x', 'y'};
    for (int round = 0; round < 60; ++round) {
      std::string text;
      const std::size_t size = random() % 70;
      for (std::size_t i = 0; i < size; ++i) text += kBytes[random() % 4];
      const std::vector<std::string> expected = Split(text);
      std::size_t longest = 0;
      for (const std::string& line : expected) longest = std::max(longest, line.size());

      LineIndex whole;
      whole.Extend(text);
      ASSERT_EQ(LinesOf(whole, text), expected) << text;
      EXPECT_EQ(whole.Longest(), longest);
      const std::size_t last = whole.LineCount() - 1;
      EXPECT_EQ(whole.Lines(text, 0, last), text);
      if (last > 0) {
        EXPECT_EQ(whole.Lines(text, 0, 0), expected[0] + "\r\n");
        EXPECT_EQ(whole.Lines(text, 1, last), text.substr(expected[0].size() + 2));
      }

      for (std::size_t split = 0; split <= text.size(); ++split) {
        LineIndex pieces;
        pieces.Extend(std::string_view(text).substr(0, split));
        pieces.Extend(text);
        ASSERT_EQ(LinesOf(pieces, text), expected) << text << " split at " << split;
        ASSERT_EQ(pieces.Longest(), longest);
      }

      // A batch appended after the text with a CR LF between, its starts given.
      const std::string batch = "q\r\n" + text + "\r\nz";
      std::vector<std::uint32_t> starts;
      for (std::size_t at = batch.find("\r\n"); at != std::string::npos;
           at = batch.find("\r\n", at + 2)) {
        starts.push_back(static_cast<std::uint32_t>(at + 2));
      }
      const std::string joined = text + "\r\n" + batch;
      LineIndex given;
      given.Extend(text);
      given.ExtendKnown(joined, text.size() + 2, starts);
      LineIndex searched;
      searched.Extend(joined);
      ASSERT_EQ(LinesOf(given, joined), LinesOf(searched, joined)) << text;
      EXPECT_EQ(given.Longest(), searched.Longest());
    }
  });
}

TEST(LineIndex, LongLinesAmongShortOnesAreFoundWhereverTheyStand) {
  // The longest line first, in the middle and last, and short lines before it counted from a
  // fresh index (the first batch of a pane is indexed from nothing).
  const std::string long_line(28000, 'w');
  for (const std::string& text :
       {long_line + "\r\na\r\nb", "a\r\n" + long_line + "\r\nb", "a\r\nb\r\n" + long_line}) {
    LineIndex index;
    index.Extend(text);
    EXPECT_EQ(index.Longest(), long_line.size());
  }
}

TEST(LastColumn, LetsTheEndOfTheLongestLineIntoView) {
  const struct {
    std::size_t longest;
    int view_width;
    int widest_char;
    std::size_t expected;
  } kCases[] = {
      {0, 500, 10, 0},         {50, 500, 10, 0},        {51, 500, 10, 1},
      {28000, 500, 10, 27950}, {28000, 505, 10, 27950}, {28000, 0, 10, 28000},
      {28000, -20, 10, 28000}, {28000, 500, 0, 27500},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.longest << " " << c.view_width << " " << c.widest_char);
    EXPECT_EQ(LastColumn(c.longest, c.view_width, c.widest_char), c.expected);
  }
}

}  // namespace
}  // namespace perekod::app
