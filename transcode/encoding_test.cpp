// The typed code-page tables against an independent source, the C library's converters (iconv):
// every byte decoded, every code point below U+2600 encoded. The one known difference is
// Windows-1251's 0x98, which the C library leaves undefined and the tables decode as U+0098.
#include "transcode/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "transcode/transcoder.h"

namespace perekod::transcode {
namespace {

// One conversion by iconv: `in` from `from` into `to`; nothing when iconv rejects it.
std::optional<std::string> Iconv(const char* from, const char* to, std::string in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open " << from << " -> " << to;
    return std::nullopt;
  }
  std::string out(16, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || r > 0) return std::nullopt;  // r > 0: approximated
  out.resize(out.size() - dst_left);
  return out;
}

std::uint32_t FromUcs4(const std::string& s) {
  std::uint32_t cp = 0;
  for (int k = 0; k < 4; ++k) cp |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])) << (8 * k);
  return cp;
}

std::string ToUcs4(std::uint32_t cp) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(cp >> (8 * k));
  return s;
}

struct Page {
  Encoding encoding;
  const char* iconv_name;
};
constexpr Page kPages[] = {
    {Encoding::kKoi8r, "KOI8-R"}, {Encoding::kWin1251, "CP1251"}, {Encoding::kCp866, "CP866"}};

TEST(CodePointsTest, EveryByteAsTheCLibraryDecodesIt) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.iconv_name);
    const auto& table = CodePoints(page.encoding);
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const std::optional<std::string> ucs4 =
          Iconv(page.iconv_name, "UCS-4LE", std::string(1, static_cast<char>(b)));
      if (page.encoding == Encoding::kWin1251 && b == 0x98) {
        EXPECT_FALSE(ucs4.has_value());
        EXPECT_EQ(table[b], 0x0098);
        continue;
      }
      ASSERT_TRUE(ucs4.has_value());
      EXPECT_EQ(table[b], FromUcs4(*ucs4));
    }
  }
}

TEST(CodePointsTest, EncodableExactlyWhereTheCLibraryEncodes) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.iconv_name);
    for (std::uint32_t cp = 0; cp < 0x2600; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const bool ours = CanEncode(page.encoding, cp);
      const bool theirs = Iconv("UCS-4LE", page.iconv_name, ToUcs4(cp)).has_value();
      if (page.encoding == Encoding::kWin1251 && cp == 0x98) {
        EXPECT_TRUE(ours);
        continue;
      }
      EXPECT_EQ(ours, theirs) << "U+" << std::hex << cp;
    }
  }
}

TEST(EncodingTest, NamesParseInAnyCase) {
  const struct {
    const char* text;
    std::optional<Encoding> expected;
  } cases[] = {
      {"koi8-r", Encoding::kKoi8r},    {"KOI8-R", Encoding::kKoi8r},
      {"cp1251", Encoding::kWin1251},  {"windows-1251", Encoding::kWin1251},
      {"cp866", Encoding::kCp866},     {"IBM866", Encoding::kCp866},
      {"utf-8", Encoding::kUtf8},      {"utf8", Encoding::kUtf8},
      {"UTF-8", Encoding::kUtf8},      {"koi8r", std::nullopt},
      {"latin1", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEncoding(c.text), c.expected);
  }
}

}  // namespace
}  // namespace perekod::transcode
