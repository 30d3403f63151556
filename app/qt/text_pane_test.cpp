// The preview pane: its line model, appending, selection and copying, and huge lines.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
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
  EXPECT_GT(pane.horizontalScrollBar()->maximum(), 8 << 20);
  EXPECT_GT(pane.verticalScrollBar()->maximum(), 99000);
  pane.horizontalScrollBar()->setValue(pane.horizontalScrollBar()->maximum());
  pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
  EXPECT_FALSE(pane.grab().isNull());  // painted without laying out the huge line whole
  QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(pane.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace perekod::app
