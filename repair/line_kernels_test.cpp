// Tests of the repair search's line decoder: every kernel level gives the plain loop's result on
// valid and broken UTF-8 of every length around the 64-byte windows, with and without a byte map.
#include "repair/line_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "simd/kernels.h"
#include "testing/kernel_levels.h"

namespace perekod::repair {
namespace {

struct Decoded {
  std::size_t length = 0;
  std::u32string text;
};

Decoded Decode(const std::string& bytes, const std::uint8_t* map) {
  Decoded d;
  std::u32string room(bytes.size(), U'\0');
  d.length = DecodeUtf8Line(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), map,
                            room.data());
  if (d.length != kCannotUndo) d.text = room.substr(0, d.length);
  return d;
}

// Characters of one to four UTF-8 bytes that the search meets (ASCII, Latin-1, Cyrillic,
// punctuation, box drawing, beyond the pages) and the bytes that break UTF-8 (lone continuations,
// C0, C1, F5..FF, E0 and ED with their edge second bytes, cut sequences).
std::string RandomLine(std::mt19937& rng) {
  static const char* const pieces[] = {
      "a", " ", "0", "\x7F", "\xC2\xA0", "\xC3\xA9", "\xD0\x9F", "\xD1\x80", "\xD1\x8F", "\xDF\xBF",
      "\xE2\x80\x94", "\xE2\x95\xA1", "\xE2\x96\x80", "\xE2\x84\x96", "\xE0\xA0\x80",
      "\xED\x9F\xBF", "\xEF\xBF\xBD", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      // two- and three-byte characters from every block of 64 where the pages have some, and
      // beside them
      "\xC3\xBF", "\xC4\x80", "\xC5\x92", "\xC6\x92", "\xCB\x9C", "\xD2\x91", "\xD3\x80",
      "\xE2\x80\x80", "\xE2\x81\x84", "\xE2\x82\xAC", "\xE2\x84\xA2", "\xE2\x88\x9A",
      "\xE2\x89\xA5", "\xE2\x8C\xA0", "\xE2\x94\x80", "\xE2\x95\xBF", "\xE2\x96\xA0",
      "\xE2\x97\x8B", "\xE2\x9C\x93",
      // broken
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\x80", "\xED\xA0\x80", "\xF5", "\xFF",
      "\xD0", "\xE2\x80", "\xF0\x9F", "\xF4\x90\x80\x80"};
  constexpr int kValid = 39;
  constexpr int kAll = sizeof pieces / sizeof pieces[0];
  constexpr int kAscii = 4;
  const bool broken = rng() % 3 == 0;
  const bool mostly_ascii = rng() % 3 == 0;  // whole windows of one-byte characters
  const std::size_t want = rng() % 200;
  std::string line;
  while (line.size() < want) {
    const int k = broken && rng() % 16 == 0 ? kValid + static_cast<int>(rng() % (kAll - kValid))
                  : mostly_ascii && rng() % 16 != 0 ? static_cast<int>(rng() % kAscii)
                                                    : static_cast<int>(rng() % kValid);
    line += pieces[k];
  }
  return line;
}

TEST(LineKernelsTest, EveryKernelDecodesAsThePlainLoop) {
  std::mt19937 rng(64);
  // A byte map that keeps most bytes and sends some to others, some to 0xFF.
  std::vector<std::uint8_t> map(256);
  for (int b = 0; b < 256; ++b) {
    map[b] = static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() : rng() % 16 == 0 ? 0xFF : b);
  }
  const std::uint8_t* const maps[] = {nullptr, map.data()};
  for (int round = 0; round < 3000; ++round) {
    const std::string line = RandomLine(rng);
    for (const std::uint8_t* m : maps) {
      Decoded want;
      {
        const simd::ScopedLevel plain(simd::Level::kPlain);
        want = Decode(line, m);
      }
      perekod::testing::ForEachKernelLevel([&] {
        SCOPED_TRACE("round " + std::to_string(round) + (m ? ", map" : ""));
        const Decoded got = Decode(line, m);
        EXPECT_EQ(got.length, want.length);
        EXPECT_EQ(got.text, want.text);
      });
    }
  }
}

// The plain loop itself on a few lines whose answer is known.
TEST(LineKernelsTest, DecodesValidAndRefusesInvalidUtf8) {
  struct Case {
    std::string bytes;
    std::u32string text;  // empty with valid false
    bool valid;
  };
  const Case cases[] = {
      {"", U"", true},
      {"ab", U"ab", true},
      {"\xD0\x9F\xD1\x80\xE2\x80\x94\xF0\x9F\x98\x80", U"\u041F\u0440\u2014\U0001F600", true},
      {std::string(63, 'a') + "\xE2\x95\xA1" + std::string(70, 'b'),
       std::u32string(63, U'a') + U"\u2561" + std::u32string(70, U'b'), true},
      {std::string(63, 'a') + "\xD0", U"", false},
      {std::string(62, 'a') + "\xE2\x80", U"", false},
      {"\xE0\x9F\x80", U"", false},
      {"\xED\xA0\x80", U"", false},
      {"\xC0\x80", U"", false},
      {"a\x80", U"", false},
  };
  for (const Case& c : cases) {
    perekod::testing::ForEachKernelLevel([&] {
      const Decoded d = Decode(c.bytes, nullptr);
      EXPECT_EQ(d.length != kCannotUndo, c.valid) << ::testing::PrintToString(c.bytes);
      if (c.valid) {
        EXPECT_EQ(d.text, c.text);
      }
    });
  }
}

}  // namespace
}  // namespace perekod::repair
