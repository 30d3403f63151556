// Tests of the pane text rules: whole-file loading, the shown form of a line, capped line
// reading and the conversion of the program's own texts to pane bytes.
#include "app/pane_text.h"

#include <gtest/gtest.h>

#include <string>

#include "app/form1.h"
#include "app/test_util.h"
#include "runtime/text_file.h"
#include "testing/kernel_levels.h"

namespace perekod::app {
namespace {

using testing::MakeSparse;
using testing::TempDir;
using testing::WriteBytes;

TEST(ReadFileForPane, BreaksAndNul) {
  const std::size_t kBlock = std::size_t{64} << 10;  // the loader's block size
  const struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } kCases[] = {
      {"empty", "", ""},
      {"CR LF stays one break", "a\r\nb", "a\r\nb"},
      {"lone CR", "a\rb\r", "a\r\nb\r\n"},
      {"lone LF", "a\nb\n", "a\r\nb\r\n"},
      {"LF CR gives two breaks", "a\n\rb", "a\r\n\r\nb"},
      {"CR CR LF", "\r\r\n", "\r\n\r\n"},
      {"cut at the first NUL", std::string("ab\r\ncd\0e\nf", 10), "ab\r\ncd"},
      {"NUL first", std::string("\0abc", 4), ""},
      {"Ctrl-Z and high bytes kept", "\x1a\xff\x80", "\x1a\xff\x80"},
      {"CR LF across a block boundary", std::string(kBlock - 1, 'x') + "\r\ny",
       std::string(kBlock - 1, 'x') + "\r\ny"},
      {"lone LF after a block boundary", std::string(kBlock, 'x') + "\ny",
       std::string(kBlock, 'x') + "\r\ny"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("f.txt"), c.bytes);
    EXPECT_TRUE(ReadFileForPane(dir.File("f.txt")) == c.expected);
  }
}

TEST(ReadFileForPane, Failures) {
  TempDir dir;
  MakeSparse(dir.File("huge.txt"), static_cast<std::uint64_t>(kPaneCapacity) + 1);
  // Within capacity as a file, beyond it once every LF has become CR LF.
  WriteBytes(dir.File("grows.txt"), std::string(kPaneCapacity / 2 + 1, '\n'));
  MakeSparse(dir.File("full.txt"), static_cast<std::uint64_t>(kPaneCapacity));  // all NUL: empty text
  const struct {
    const char* name;
    std::string path;
    std::string message;
  } kCases[] = {
      {"missing", dir.File("missing.txt"), "Cannot open file " + dir.File("missing.txt")},
      {"directory", dir.path(), "Cannot open file " + dir.path()},
      {"larger than a pane", dir.File("huge.txt"), "Text exceeds memo capacity"},
      {"grows beyond a pane", dir.File("grows.txt"), "Text exceeds memo capacity"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      ReadFileForPane(c.path);
      ADD_FAILURE() << "no error";
    } catch (const PaneError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(ReadFileForPane(dir.File("full.txt")), "");
}

TEST(ShownLine, EndsAtFirstNul) {
  EXPECT_EQ(ShownLine("abc"), "abc");
  EXPECT_EQ(ShownLine(""), "");
  EXPECT_EQ(ShownLine(std::string_view("ab\0c\0", 5)), "ab");
  EXPECT_EQ(ShownLine(std::string_view("\0x", 2)), "");
}

// The shown part and whether it holds a CR LF, against ShownLine and a plain search, with a NUL,
// a CR, a CR LF or none at every position of lines short and long (the vector kernel works in
// overlapping blocks of 16), with every kernel the machine has.
TEST(ShownLineAndCrLf, AgreesWithShownLineAtEveryPosition) {
  perekod::testing::ForEachKernelLevel([] {
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 40u}) {
      for (std::size_t at = 0; at <= size; ++at) {
        for (const std::string_view mark : {std::string_view("\0", 1), std::string_view("\r"),
                                            std::string_view("\r\n"), std::string_view("\n")}) {
          std::string line(size, 'x');
          line.insert(at, mark);
          bool crlf = true;
          const std::string_view shown = ShownLineAndCrLf(line, crlf);
          const std::string_view expected = ShownLine(line);
          ASSERT_EQ(shown, expected) << "size " << size << ", at " << at;
          ASSERT_EQ(crlf, expected.find("\r\n") != std::string_view::npos)
              << "size " << size << ", at " << at;
        }
      }
    }
  });
}

TEST(PaneBytesFromUtf8, RussianTextsBecomeWindows1251) {
  const struct {
    const char* utf8;
    const char* win;
  } kCases[] = {
      {"Файл слишком велик и не помещается в поле для просмотра!",
       "\xd4\xe0\xe9\xeb\x20\xf1\xeb\xe8\xf8\xea\xee\xec\x20\xe2\xe5\xeb\xe8\xea\x20\xe8\x20\xed"
       "\xe5\x20\xef\xee\xec\xe5\xf9\xe0\xe5\xf2\xf1\xff\x20\xe2\x20\xef\xee\xeb\xe5\x20\xe4\xeb"
       "\xff\x20\xef\xf0\xee\xf1\xec\xee\xf2\xf0\xe0\x21"},
      {"АЯая Ёё", "\xc0\xdf\xe0\xff\x20\xa8\xb8"},
      {"„€“ №", "\x84\x88\x93 \xb9"},  // signs of the code page's upper half
      {"a中b", "a?b"},                  // a character the pane's code page lacks
      {"x\xd0y", "x?y"},              // a broken sequence
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(PaneBytesFromUtf8(c.utf8), c.win);
  }
}

}  // namespace
}  // namespace perekod::app
