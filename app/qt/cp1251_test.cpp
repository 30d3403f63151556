// The panes' Windows-1251 characters against the C library's own converter, over all 256 bytes.
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

#include "app/qt/cp1251.h"

namespace perekod::app {
namespace {

// The code point glibc gives for one CP1251 byte, or -1 when it has none.
long LibcCodePoint(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t in_left = 1;
  std::size_t out_left = 4;
  const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return -1;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<long>(out[3]) << 24);
}

// The character a pane shows for one byte.
long Shown(int byte) {
  const QString text = DecodeCp1251(std::string(1, static_cast<char>(byte)));
  return text.size() == 1 ? static_cast<long>(text[0].unicode()) : -3;
}

TEST(Cp1251, EveryByteAgreesWithTheCLibrary) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const long expected = LibcCodePoint(static_cast<unsigned char>(b));
    ASSERT_NE(expected, -2) << "no CP1251 converter";
    if (b == 0x98) {  // unassigned in the code page
      EXPECT_EQ(expected, -1);
      EXPECT_EQ(Shown(b), 0x0098);
      continue;
    }
    EXPECT_EQ(Shown(b), expected);
  }
}

TEST(Cp1251, DecodeDropsOnlyTheCrOfCrLf) {
  struct Row {
    std::string bytes;
    std::u16string text;
  };
  const Row rows[] = {
      {"", u""},
      {"\xCF\xF0\xE8\r\n\xE2", u"При\nв"},
      {"a\rb", u"a\rb"},
      {"a\n\rb\r", u"a\n\rb\r"},
      {"\r\r\n", u"\r\n"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(DecodeCp1251(row.bytes).toStdU16String(), row.text);
  }
}

}  // namespace
}  // namespace perekod::app
