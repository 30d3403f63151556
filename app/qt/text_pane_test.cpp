// The preview pane: its line model, appending, selection and copying, and huge lines.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/qt/text_pane.h"

namespace perekod::app {
namespace {

std::vector<QString> Lines(const TextPane& pane) {
  std::vector<QString> lines;
  for (std::size_t i = 0; i < pane.LineCount(); ++i) lines.push_back(pane.LineText(i));
  return lines;
}

TEST(TextPane, LinesEndAtCrLf) {
  struct Row {
    std::string bytes;
    std::vector<QString> lines;
  };
  const Row rows[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\nb", {"a\nb"}},
      {"\na\n\r\nb\n", {"\na\n", "b\n"}},
      {"x\ry\r\n\r\n", {"x\ry", "", ""}},
      {"\r\r\n\n\r", {"\r", "\n\r"}},
      {"\xCF\xF0\xE8\r\n\xE2\xE5\xF2", {QString::fromUtf8("При"), QString::fromUtf8("вет")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    TextPane pane;
    pane.SetBytes(row.bytes);
    EXPECT_EQ(Lines(pane), row.lines);
    EXPECT_EQ(pane.ByteCount(), row.bytes.size());
    EXPECT_EQ(pane.LineText(pane.LineCount()), QString());
  }
}

TEST(TextPane, AppendingAddsLinesAfterTheLastOne) {
  TextPane pane;
  pane.AppendLines("");  // one empty line
  pane.AppendLines("b\r\nc");
  EXPECT_EQ(Lines(pane), (std::vector<QString>{"", "b", "c"}));
  pane.AppendLines("d\ne");  // a lone LF stays inside its line
  EXPECT_EQ(Lines(pane), (std::vector<QString>{"", "b", "c", "d\ne"}));
  EXPECT_FALSE(pane.IsEmpty());

  pane.Clear();
  EXPECT_EQ(pane.LineCount(), 1u);
  EXPECT_TRUE(pane.IsEmpty());
  pane.AppendLines("x");
  EXPECT_EQ(Lines(pane), (std::vector<QString>{"x"}));

  pane.SetBytes("a\r\n");
  pane.AppendLines("z");
  EXPECT_EQ(Lines(pane), (std::vector<QString>{"a", "", "z"}));
}

TEST(TextPane, GivenLineStartsShowTheSameLinesAsSearching) {
  const std::string long_line(5000, '\xE0');
  const std::string batches[] = {
      "", "a", "a\r\nb", "\r\n", "x\r", "\ny\r\n\r\n", long_line + "\r\nq", "\n\r", "z",
  };
  TextPane searched;
  TextPane given;
  for (const std::string& bytes : batches) {
    SCOPED_TRACE(bytes.substr(0, 16));
    std::vector<std::uint32_t> starts;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2)) {
      starts.push_back(static_cast<std::uint32_t>(at + 2));
    }
    searched.AppendLines(bytes);
    given.AppendLines(bytes, starts);
    EXPECT_EQ(Lines(given), Lines(searched));
    EXPECT_EQ(given.ByteCount(), searched.ByteCount());
    EXPECT_EQ(given.IsEmpty(), searched.IsEmpty());
  }
}

TEST(TextPane, SelectsLinesAndCopiesThem) {
  TextPane pane;
  pane.resize(300, 200);
  pane.SetBytes("one\r\n\xE4\xE2\xE0\r\nthree");
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

  QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(pane.SelectionFirst(), 0u);
  EXPECT_EQ(pane.SelectionLast(), 2u);
  QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("one\nдва\nthree"));

  // A click on the first line, then Shift+Down: the first two lines.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(10, 2));
  QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(pane.SelectionFirst(), 0u);
  EXPECT_EQ(pane.SelectionLast(), 1u);
  pane.Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("one\nдва\n"));
}

TEST(TextPane, HugeLinesAndManyLinesScroll) {
  TextPane pane;
  pane.resize(300, 200);
  std::string bytes(8 << 20, 'w');  // one 8 MB line, then 100000 short ones
  for (int i = 0; i < 100000; ++i) bytes += "\r\nline";
  pane.SetBytes(std::move(bytes));
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  EXPECT_EQ(pane.LineCount(), 100001u);
  EXPECT_GT(pane.horizontalScrollBar()->maximum(), (8 << 20) - 300);
  EXPECT_GT(pane.verticalScrollBar()->maximum(), 99000);
  pane.horizontalScrollBar()->setValue(pane.horizontalScrollBar()->maximum());
  EXPECT_EQ(pane.FirstColumn() + pane.ShownColumns(0), std::size_t{8} << 20);
  pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
  EXPECT_FALSE(pane.grab().isNull());  // painted without laying out the huge line whole
  QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(pane.verticalScrollBar()->value(), 0);
}

// The end of every line can be scrolled into view with End, however the lines came (set whole,
// appended with their starts given or searched, after short lines or before them) and however
// wide their characters: narrow, wide and average ones, lines of tens of thousands of characters.
TEST(TextPane, EndBringsTheEndOfEveryLineIntoView) {
  const std::string narrow(28000, 'i');
  const std::string wide(14000, '\xD8');  // Ш
  const std::string words = [] {
    std::string line;
    while (line.size() < 20000) line += "\xF1\xEB\xEE\xE2\xEE ";  // "слово "
    return line + "END";
  }();
  const std::string kWarnings = "short warning one\r\nshort warning two";
  struct Row {
    const char* name;
    std::function<void(TextPane&)> fill;
  };
  const Row rows[] = {
      {"set whole", [&](TextPane& p) { p.SetBytes(words + "\r\n" + wide + "\r\nab"); }},
      {"appended after short lines, starts given",
       [&](TextPane& p) {
         const std::string batch = kWarnings + "\r\n" + narrow + "\r\n" + words;
         const auto first = static_cast<std::uint32_t>(kWarnings.find("\r\n") + 2);
         p.AppendLines(batch, {first, static_cast<std::uint32_t>(kWarnings.size() + 2),
                               static_cast<std::uint32_t>(kWarnings.size() + narrow.size() + 4)});
       }},
      {"appended in batches, searched",
       [&](TextPane& p) {
         p.AppendLines(kWarnings);
         p.AppendLines(wide);
         p.AppendLines(words);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextPane pane;
    pane.resize(300, 200);
    row.fill(pane);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QTest::keyClick(&pane, Qt::Key_End);
    EXPECT_GT(pane.FirstColumn(), 0u);
    // No line is cut off on the right: each is shown to its end or lies wholly to the left.
    for (std::size_t line = 0; line < pane.LineCount(); ++line) {
      SCOPED_TRACE(line);
      const auto length = static_cast<std::size_t>(pane.LineText(line).size());
      EXPECT_EQ(std::min(pane.FirstColumn(), length) + pane.ShownColumns(line), length);
    }
    QTest::keyClick(&pane, Qt::Key_Home);
    EXPECT_EQ(pane.FirstColumn(), 0u);
  }
}

}  // namespace
}  // namespace perekod::app
