// Every kernel level the machine has against the plain one, on seeded texts built to reach the
// vector paths and their edges: Cyrillic-heavy runs (pairs straddling 64-byte blocks), ASCII
// stretches, three- and four-byte characters, characters a page lacks, invalid and cut-off
// sequences. And the one-sequence UTF-8 decoder on the cases of RFC 3629.
#include "transcode/kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "simd/kernels.h"
#include "testing/utf8_reference.h"

namespace perekod::transcode {
namespace {

constexpr Encoding kPages[] = {Encoding::kKoi8r, Encoding::kWin1251, Encoding::kCp866};

std::string Utf8(char32_t cp) {
  std::string s;
  testing::AppendUtf8(s, cp);
  return s;
}

// A single-byte text: mostly bytes above 0x7f (letters and, rarely, box drawing), some ASCII,
// now and then a long ASCII stretch.
std::string SingleByteText(std::mt19937& rng, std::size_t length) {
  std::string s;
  while (s.size() < length) {
    const unsigned r = rng() % 100;
    if (r < 70) {
      s += static_cast<char>(0xC0 + rng() % 64);
    } else if (r < 80) {
      s += static_cast<char>(0x80 + rng() % 64);
    } else if (r < 97) {
      s += static_cast<char>(rng() % 128);
    } else {
      s.append(64 + rng() % 100, 'a');
    }
  }
  s.resize(length);
  return s;
}

// A UTF-8 text for `page`: mostly its letters, some ASCII; with `rough`, now and then other
// characters, invalid bytes, and a cut-off end.
std::string Utf8Text(std::mt19937& rng, Encoding page, std::size_t chars, bool rough) {
  const auto& cps = CodePoints(page);
  std::string s;
  for (std::size_t k = 0; k < chars; ++k) {
    const unsigned r = rng() % 1000;
    if (r < 650) {
      s += Utf8(0x410 + rng() % 64);
    } else if (r < 700) {
      s += Utf8(cps[128 + rng() % 128]);
    } else if (r < 950) {
      s += static_cast<char>(rng() % 128);
    } else if (r < 970) {
      s.append(70, 'x');
    } else if (!rough) {
      s += Utf8(0x401);
    } else if (r < 980) {
      s += Utf8(0x460 + rng() % 32);  // Cyrillic the pages lack
    } else if (r < 985) {
      s += Utf8(0x4E00 + rng() % 100);
    } else if (r < 990) {
      s += Utf8(0x1F600 + rng() % 50);
    } else if (r < 995) {
      s += static_cast<char>(0x80 + rng() % 64);  // a stray continuation byte
    } else {
      s += static_cast<char>(0xD0);  // a lead without its continuation
    }
  }
  if (rough && rng() % 4 == 0 && !s.empty()) s.resize(s.size() - 1);
  return s;
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// `f` run with the kernels of `level`.
template <class F>
auto AtLevel(simd::Level level, F f) {
  const simd::ScopedLevel scoped(level);
  return f();
}

TEST(KernelsTest, DecodeMatchesPlain) {
  for (const simd::Level level : simd::SupportedLevels()) {
    SCOPED_TRACE(std::string(simd::LevelName(level)));
    std::mt19937 rng(1);
    for (Encoding page : kPages) {
      const DecodeTable& table = DecodeTableFor(page);
      for (int round = 0; round < 400; ++round) {
        const std::string in = SingleByteText(rng, rng() % 400);
        std::vector<unsigned char> want(3 * in.size() + kKernelSlack), got(want.size());
        const std::size_t nw = AtLevel(simd::Level::kPlain,
                                       [&] { return DecodeRun(table, U(in), in.size(), want.data()); });
        const std::size_t ng =
            AtLevel(level, [&] { return DecodeRun(table, U(in), in.size(), got.data()); });
        ASSERT_EQ(ng, nw) << "round " << round;
        ASSERT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + ng),
                  std::vector<unsigned char>(want.begin(), want.begin() + nw))
            << "round " << round;
      }
    }
  }
}

TEST(KernelsTest, EncodeAndValidateMatchPlain) {
  for (const simd::Level level : simd::SupportedLevels()) {
    SCOPED_TRACE(std::string(simd::LevelName(level)));
    std::mt19937 rng(2);
    for (Encoding page : kPages) {
      const EncodeTable& table = EncodeTableFor(page);
      for (int round = 0; round < 600; ++round) {
        const std::string in = Utf8Text(rng, page, rng() % 300, round % 2 == 1);
        std::vector<unsigned char> want(in.size() + kKernelSlack), got(want.size());
        const Progress pw = AtLevel(simd::Level::kPlain,
                                    [&] { return EncodeRun(table, U(in), in.size(), want.data()); });
        const Progress pg =
            AtLevel(level, [&] { return EncodeRun(table, U(in), in.size(), got.data()); });
        ASSERT_EQ(pg.in, pw.in) << "round " << round;
        ASSERT_EQ(pg.out, pw.out) << "round " << round;
        ASSERT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + pg.out),
                  std::vector<unsigned char>(want.begin(), want.begin() + pw.out));
        ASSERT_EQ(AtLevel(level, [&] { return ValidRun(U(in), in.size()); }),
                  AtLevel(simd::Level::kPlain, [&] { return ValidRun(U(in), in.size()); }))
            << "round " << round;
      }
    }
  }
}

// UTF-8 of two-byte characters of every lead (U+0080..U+07FF) among ASCII, with now and then an
// overlong pair (lead 0xc0/0xc1), a stray or missing continuation, or a three-byte character.
std::string TwoByteText(std::mt19937& rng, std::size_t chars) {
  std::string s;
  for (std::size_t k = 0; k < chars; ++k) {
    const unsigned r = rng() % 1000;
    if (r < 600) {
      s += Utf8(0x80 + rng() % 0x780);
    } else if (r < 985) {
      s += static_cast<char>(rng() % 128);
    } else if (r < 990) {
      s += static_cast<char>(0xC0 + rng() % 2);
      s += static_cast<char>(0x80 + rng() % 64);
    } else if (r < 995) {
      s += static_cast<char>(0x80 + rng() % 64);
    } else if (r < 998) {
      s += static_cast<char>(0xC2 + rng() % 30);
    } else {
      s += Utf8(0x800 + rng() % 0x100);
    }
  }
  return s;
}

TEST(KernelsTest, ValidateMatchesPlainOnTwoByteCharactersOfEveryLead) {
  for (const simd::Level level : simd::SupportedLevels()) {
    SCOPED_TRACE(std::string(simd::LevelName(level)));
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
      const std::string in = TwoByteText(rng, rng() % 400);
      ASSERT_EQ(AtLevel(level, [&] { return ValidRun(U(in), in.size()); }),
                AtLevel(simd::Level::kPlain, [&] { return ValidRun(U(in), in.size()); }))
          << "round " << round;
    }
  }
}

TEST(KernelsTest, PlainEncodeStopsBeforeTheFirstCharacterItCannotTake) {
  const simd::ScopedLevel plain(simd::Level::kPlain);
  const EncodeTable& win = EncodeTableFor(Encoding::kWin1251);
  const struct {
    std::string in;
    std::size_t in_taken;
    std::string out;
  } cases[] = {
      {"ab\xD0\x90", 4, "ab\xC0"},                  // А
      {"a\xE2\x80\xA6z", 5, "a\x85z"},              // … is 0x85 in Windows-1251
      {"a\xE2\x82\xAC", 4, "a\x88"},                // €
      {"a\xD2\x81", 1, "a"},                        // U+0481, not in the page
      {"ab\xD0", 2, "ab"},                          // cut off
      {"a\xC0\x80", 1, "a"},                        // overlong NUL
      {"\xF0\x9F\x98\x80", 0, ""},                  // a four-byte character
      {std::string("a\0b", 3), 3, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<unsigned char> out(c.in.size() + kKernelSlack);
    const Progress p = EncodeRun(win, U(c.in), c.in.size(), out.data());
    EXPECT_EQ(p.in, c.in_taken);
    EXPECT_EQ(std::string(out.begin(), out.begin() + p.out), c.out);
  }
}

TEST(DecodeUtf8Test, SequencesOfRfc3629) {
  const struct {
    std::string bytes;
    int length;
    char32_t cp;
  } cases[] = {
      {"A", 1, 'A'},
      {"\xD0\x81", 2, 0x401},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE2\x84\x96", 3, 0x2116},
      {"\xEF\xBB\xBF", 3, 0xFEFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\xAF", -1, 0},        // overlong
      {"\xC1\xBF", -1, 0},        // overlong
      {"\xE0\x9F\xBF", -1, 0},    // overlong
      {"\xED\xA0\x80", -1, 0},    // surrogate
      {"\xF0\x8F\xBF\xBF", -1, 0},  // overlong
      {"\xF4\x90\x80\x80", -1, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", -1, 0},
      {"\x80", -1, 0},
      {"\xFF", -1, 0},
      {"\xD0" "A", -1, 0},
      {"\xE2\x84" "A", -1, 0},
      {"\xD0", 0, 0},             // cut off
      {"\xE2\x84", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(U(c.bytes), c.bytes.size(), cp), c.length);
    if (c.length > 0) {
      EXPECT_EQ(cp, c.cp);
    }
  }
}

}  // namespace
}  // namespace perekod::transcode
