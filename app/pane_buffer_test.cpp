// The pending lines of a pane: what a flush hands over, the line starts it knows, and the capacity
// account that drops the first line that does not fit and every one after it.
#include "app/pane_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pane_text.h"

namespace perekod::app {
namespace {

struct Flushed {
  std::string lines;
  bool known = false;
  std::vector<std::uint32_t> starts;
};

Flushed FlushOf(PaneBuffer& buffer) {
  Flushed out;
  buffer.Flush([&out](std::string lines, const std::vector<std::uint32_t>* starts) {
    out.lines = std::move(lines);
    out.known = starts != nullptr;
    if (starts != nullptr) out.starts = *starts;
  });
  return out;
}

TEST(PaneBuffer, FlushHandsOverTheLinesAndWhereTheyStart) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string flushed;
    bool known;
    std::vector<std::uint32_t> starts;
  } kCases[] = {
      {"one line", {"abc"}, "abc", true, {}},
      {"three lines", {"a", "", "bc"}, "a\r\n\r\nbc", true, {3, 5}},
      {"shown up to the first NUL", {std::string("ab\0c", 4), "d"}, "ab\r\nd", true, {4}},
      {"lone CR and LF stay in their line", {"a\r", "\nb"}, "a\r\r\n\nb", true, {4}},
      {"a CR LF inside a line: the pane searches", {"a", "b\r\nc"}, "a\r\nb\r\nc", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PaneBuffer buffer;
    for (const std::string& line : c.lines) EXPECT_TRUE(buffer.Append(line));
    EXPECT_TRUE(buffer.HasPending());
    const Flushed out = FlushOf(buffer);
    EXPECT_EQ(out.lines, c.flushed);
    EXPECT_EQ(out.known, c.known);
    EXPECT_EQ(out.starts, c.starts);
    EXPECT_FALSE(buffer.HasPending());
    EXPECT_EQ(FlushOf(buffer).lines, "");  // nothing twice
    // Lines after a flush start a batch of their own, with starts known again.
    EXPECT_TRUE(buffer.Append("x"));
    EXPECT_TRUE(buffer.Append("y"));
    const Flushed next = FlushOf(buffer);
    EXPECT_EQ(next.lines, "x\r\ny");
    EXPECT_TRUE(next.known);
    EXPECT_EQ(next.starts, (std::vector<std::uint32_t>{3}));
  }
}

TEST(PaneBuffer, CapacityDropsTheFirstLineThatDoesNotFitAndAllAfterIt) {
  const std::string line(std::size_t{1} << 20, 'x');  // each takes its bytes and its CR LF
  const std::size_t fit = kPaneCapacity / (line.size() + 2);
  PaneBuffer buffer;
  for (std::size_t i = 0; i < fit; ++i) ASSERT_TRUE(buffer.Append(line));
  EXPECT_EQ(buffer.Used(), fit * (line.size() + 2));
  EXPECT_FALSE(buffer.Append(line));
  EXPECT_TRUE(buffer.Full());
  EXPECT_FALSE(buffer.Append("y"));  // would fit, but the pane is full until cleared
  EXPECT_EQ(FlushOf(buffer).starts.size(), fit - 1);

  buffer.Clear();
  EXPECT_FALSE(buffer.Full());
  EXPECT_EQ(buffer.Used(), 0u);
  EXPECT_TRUE(buffer.Append("y"));
  EXPECT_EQ(FlushOf(buffer).lines, "y");

  // A whole load counts its bytes and drops what was pending.
  buffer.Append("pending");
  buffer.Loaded(kPaneCapacity - 3);
  EXPECT_FALSE(buffer.HasPending());
  EXPECT_TRUE(buffer.Append("a"));
  EXPECT_FALSE(buffer.Append(""));
}

TEST(PaneBuffer, DropForgetsThePendingLinesAndAFailedShowLosesThem) {
  PaneBuffer buffer;
  buffer.Append("a");
  buffer.Drop();
  EXPECT_FALSE(buffer.HasPending());
  EXPECT_EQ(buffer.Used(), 3u);  // the account stays: the window showed nothing more

  buffer.Append("b");
  EXPECT_THROW(
      buffer.Flush([](std::string, const std::vector<std::uint32_t>*) { throw std::bad_alloc(); }),
      std::bad_alloc);
  EXPECT_FALSE(buffer.HasPending());
  buffer.Append("c");
  EXPECT_EQ(FlushOf(buffer).lines, "c");
}

}  // namespace
}  // namespace perekod::app
