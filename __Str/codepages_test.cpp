// Tests of the four letter maps against the published code-page tables, typed in here letter by
// letter (Windows-1251, KOI8-R of RFC 1489, code page 866), independent of the maps' own tables.
#include "__Str/codepages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "testing/kernel_levels.h"

namespace perekod::str {
namespace {

struct Letter {
  const char* name;  // UTF-8, for messages only
  std::uint8_t win;  // Windows-1251
  std::uint8_t koi;  // KOI8-R
  std::uint8_t dos;  // code page 866
};

// The 33 capitals and 33 small letters of the Russian alphabet with their codes in each page.
constexpr Letter kLetters[] = {
    {"А", 0xC0, 0xE1, 0x80}, {"Б", 0xC1, 0xE2, 0x81}, {"В", 0xC2, 0xF7, 0x82},
    {"Г", 0xC3, 0xE7, 0x83}, {"Д", 0xC4, 0xE4, 0x84}, {"Е", 0xC5, 0xE5, 0x85},
    {"Ё", 0xA8, 0xB3, 0xF0}, {"Ж", 0xC6, 0xF6, 0x86}, {"З", 0xC7, 0xFA, 0x87},
    {"И", 0xC8, 0xE9, 0x88}, {"Й", 0xC9, 0xEA, 0x89}, {"К", 0xCA, 0xEB, 0x8A},
    {"Л", 0xCB, 0xEC, 0x8B}, {"М", 0xCC, 0xED, 0x8C}, {"Н", 0xCD, 0xEE, 0x8D},
    {"О", 0xCE, 0xEF, 0x8E}, {"П", 0xCF, 0xF0, 0x8F}, {"Р", 0xD0, 0xF2, 0x90},
    {"С", 0xD1, 0xF3, 0x91}, {"Т", 0xD2, 0xF4, 0x92}, {"У", 0xD3, 0xF5, 0x93},
    {"Ф", 0xD4, 0xE6, 0x94}, {"Х", 0xD5, 0xE8, 0x95}, {"Ц", 0xD6, 0xE3, 0x96},
    {"Ч", 0xD7, 0xFE, 0x97}, {"Ш", 0xD8, 0xFB, 0x98}, {"Щ", 0xD9, 0xFD, 0x99},
    {"Ъ", 0xDA, 0xFF, 0x9A}, {"Ы", 0xDB, 0xF9, 0x9B}, {"Ь", 0xDC, 0xF8, 0x9C},
    {"Э", 0xDD, 0xFC, 0x9D}, {"Ю", 0xDE, 0xE0, 0x9E}, {"Я", 0xDF, 0xF1, 0x9F},
    {"а", 0xE0, 0xC1, 0xA0}, {"б", 0xE1, 0xC2, 0xA1}, {"в", 0xE2, 0xD7, 0xA2},
    {"г", 0xE3, 0xC7, 0xA3}, {"д", 0xE4, 0xC4, 0xA4}, {"е", 0xE5, 0xC5, 0xA5},
    {"ё", 0xB8, 0xA3, 0xF1}, {"ж", 0xE6, 0xD6, 0xA6}, {"з", 0xE7, 0xDA, 0xA7},
    {"и", 0xE8, 0xC9, 0xA8}, {"й", 0xE9, 0xCA, 0xA9}, {"к", 0xEA, 0xCB, 0xAA},
    {"л", 0xEB, 0xCC, 0xAB}, {"м", 0xEC, 0xCD, 0xAC}, {"н", 0xED, 0xCE, 0xAD},
    {"о", 0xEE, 0xCF, 0xAE}, {"п", 0xEF, 0xD0, 0xAF}, {"р", 0xF0, 0xD2, 0xE0},
    {"с", 0xF1, 0xD3, 0xE1}, {"т", 0xF2, 0xD4, 0xE2}, {"у", 0xF3, 0xD5, 0xE3},
    {"ф", 0xF4, 0xC6, 0xE4}, {"х", 0xF5, 0xC8, 0xE5}, {"ц", 0xF6, 0xC3, 0xE6},
    {"ч", 0xF7, 0xDE, 0xE7}, {"ш", 0xF8, 0xDB, 0xE8}, {"щ", 0xF9, 0xDD, 0xE9},
    {"ъ", 0xFA, 0xDF, 0xEA}, {"ы", 0xFB, 0xD9, 0xEB}, {"ь", 0xFC, 0xD8, 0xEC},
    {"э", 0xFD, 0xDC, 0xED}, {"ю", 0xFE, 0xC0, 0xEE}, {"я", 0xFF, 0xD1, 0xEF},
};
static_assert(std::size(kLetters) == 66);

bool IsYo(const Letter& l) { return l.win == 0xA8 || l.win == 0xB8; }

enum class Page { kWin, kKoi, kDos };

std::uint8_t CodeIn(const Letter& l, Page p) {
  return p == Page::kWin ? l.win : p == Page::kKoi ? l.koi : l.dos;
}

std::uint8_t ByteForm(int map, std::uint8_t c) {
  switch (map) {
    case 0: return WinToKoiChar(c);
    case 1: return KoiToWinChar(c);
    case 2: WinToDosChar(c); return c;
    default: DosToWinChar(c); return c;
  }
}

void StringForm(int map, std::string& s) {
  switch (map) {
    case 0: WinToKoi(s); break;
    case 1: KoiToWin(s); break;
    case 2: WinToDos(s); break;
    default: DosToWin(s); break;
  }
}

struct MapCase {
  const char* name;
  int map;  // as in ByteForm
  Page from;
  Page to;
};

constexpr MapCase kMaps[] = {
    {"WinToKoi", 0, Page::kWin, Page::kKoi},
    {"KoiToWin", 1, Page::kKoi, Page::kWin},
    {"WinToDos", 2, Page::kWin, Page::kDos},
    {"DosToWin", 3, Page::kDos, Page::kWin},
};

std::string AllBytes() {
  std::string s(256, '\0');
  for (int b = 0; b < 256; ++b) s[b] = static_cast<char>(b);
  return s;
}

// Every one of the 256 bytes of every map, in both forms: the 64 letters go to the same letter
// in the target page, everything else (Ё and ё included) stays.
TEST(CodePages, EveryByteOfEveryMapMatchesThePublishedTables) {
  perekod::testing::ForEachKernelLevel([&] {
    for (const MapCase& m : kMaps) {
      SCOPED_TRACE(m.name);
      std::array<int, 256> expected;
      for (int b = 0; b < 256; ++b) expected[b] = b;
      int moved = 0;
      for (const Letter& l : kLetters) {
        if (IsYo(l)) continue;
        expected[CodeIn(l, m.from)] = CodeIn(l, m.to);
        ++moved;
      }
      ASSERT_EQ(moved, 64);

      std::string s = AllBytes();
      StringForm(m.map, s);
      ASSERT_EQ(s.size(), 256u);
      for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(ByteForm(m.map, static_cast<std::uint8_t>(b)), expected[b]);
        EXPECT_EQ(static_cast<unsigned char>(s[b]), expected[b]);
      }
      for (const Letter& l : kLetters) {
        if (!IsYo(l)) continue;
        SCOPED_TRACE(l.name);
        EXPECT_EQ(ByteForm(m.map, CodeIn(l, m.from)), CodeIn(l, m.from));
      }
    }
  });
}

void RunForm(int map, const char* in, char* out, std::size_t n) {
  switch (map) {
    case 0: WinToKoiBytes(in, out, n); break;
    case 1: KoiToWinBytes(in, out, n); break;
    case 2: WinToDosBytes(in, out, n); break;
    default: DosToWinBytes(in, out, n); break;
  }
}

// The string and run forms work in blocks with a byte-wise tail: every length 0..100, with every
// byte value at every offset (byte i of rotation r is i + r), at several alignments, in place and
// into a separate buffer, must give exactly the byte form, and nothing past the end may change.
TEST(CodePages, RunFormsMatchTheByteFormsAtEveryLengthAndOffset) {
  perekod::testing::ForEachKernelLevel([&] {
    for (const MapCase& m : kMaps) {
      SCOPED_TRACE(m.name);
      for (std::size_t len = 0; len <= 100; ++len) {
        for (int r = 0; r < 256; ++r) {
          std::string src(len, '\0');
          std::string expected(len, '\0');
          for (std::size_t i = 0; i < len; ++i) {
            const auto b = static_cast<std::uint8_t>(i + static_cast<std::size_t>(r));
            src[i] = static_cast<char>(b);
            expected[i] = static_cast<char>(ByteForm(m.map, b));
          }
          std::string s = src;
          StringForm(m.map, s);
          const std::size_t shift = static_cast<std::size_t>(r) % 4;  // alignment of in and out
          char in[128] = {};
          char out[128];
          std::memcpy(in + shift, src.data(), len);
          std::memset(out, 0x5a, sizeof out);
          RunForm(m.map, in + shift, out + 3 - shift, len);
          RunForm(m.map, in + shift, in + shift, len);
          if (s != expected || std::string(out + 3 - shift, len) != expected ||
              std::string(in + shift, len) != expected || out[3 - shift + len] != 0x5a) {
            ADD_FAILURE() << "length " << len << ", rotation " << r;
            return;
          }
        }
      }
    }
  });
}

TEST(CodePages, NamedExamples) {
  struct Case {
    const char* what;
    int map;
    std::uint8_t in;
    std::uint8_t out;
  };
  const Case cases[] = {
      {"м", 0, 0xEC, 0xCD},          {"А", 0, 0xC0, 0xE1},         {"я", 0, 0xFF, 0xD1},
      {"Ю", 0, 0xDE, 0xE0},          {"ю", 0, 0xFE, 0xC0},         {"м", 1, 0xCD, 0xEC},
      {"А", 1, 0xE1, 0xC0},          {"я", 1, 0xD1, 0xFF},         {"Ю", 1, 0xE0, 0xDE},
      {"ю", 1, 0xC0, 0xFE},          {"А", 2, 0xC0, 0x80},         {"п", 2, 0xEF, 0xAF},
      {"р", 2, 0xF0, 0xE0},          {"я", 2, 0xFF, 0xEF},         {"А", 3, 0x80, 0xC0},
      {"п", 3, 0xAF, 0xEF},          {"р", 3, 0xE0, 0xF0},         {"я", 3, 0xEF, 0xFF},
      {"cp866 а, once", 3, 0xA0, 0xE0},
      {"Ё stays under WinToDos", 2, 0xA8, 0xA8},
      {"cp866 Ё stays under DosToWin", 3, 0xF0, 0xF0},
      {"ё stays under WinToKoi", 0, 0xB8, 0xB8},
      {"no-break space stays", 0, 0xA0, 0xA0},
      {"KOI8-R Ё stays", 1, 0xB3, 0xB3},
      {"numero sign stays", 2, 0xB9, 0xB9},
      {"cp866 no-break space stays", 3, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kMaps[c.map].name) + " " + c.what);
    EXPECT_EQ(ByteForm(c.map, c.in), c.out);
    std::string s(3, static_cast<char>(c.in));
    StringForm(c.map, s);
    EXPECT_EQ(s, std::string(3, static_cast<char>(c.out)));
  }
}

TEST(CodePages, AsciiTextAndLengthsAreKept) {
  const std::string ascii = "Hello, World! 0123456789 ~`!@#$%^&*()_+-={}[]|\\:;\"'<>?,./\t\r\n";
  for (const MapCase& m : kMaps) {
    SCOPED_TRACE(m.name);
    std::string s = ascii;
    StringForm(m.map, s);
    EXPECT_EQ(s, ascii);
    std::string empty;
    StringForm(m.map, empty);
    EXPECT_TRUE(empty.empty());
    std::string with_nul("\xC0\0\xFF\0", 4);
    StringForm(m.map, with_nul);
    EXPECT_EQ(with_nul.size(), 4u);
    EXPECT_EQ(with_nul[1], '\0');
    EXPECT_EQ(with_nul[3], '\0');
  }
}

TEST(CodePages, KoiMapsAreInverseOnAllBytes) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto c = static_cast<std::uint8_t>(b);
    EXPECT_EQ(KoiToWinChar(WinToKoiChar(c)), c);
    EXPECT_EQ(WinToKoiChar(KoiToWinChar(c)), c);
  }
  std::string s = AllBytes();
  WinToKoi(s);
  KoiToWin(s);
  EXPECT_EQ(s, AllBytes());
}

// The code page 866 maps are not one-to-one: bytes that stay in one direction collide with
// letters of the other.
TEST(CodePages, DosRoundTripsFoldTheUnmovedBytes) {
  std::string there_and_back = AllBytes();
  WinToDos(there_and_back);
  DosToWin(there_and_back);
  std::string back_and_there = AllBytes();
  DosToWin(back_and_there);
  WinToDos(back_and_there);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const int expect1 = (b >= 0x80 && b <= 0xAF) ? b + 0x40 : b;
    const int expect2 = (b >= 0xC0 && b <= 0xDF) ? b - 0x40 : (b >= 0xF0) ? b - 0x10 : b;
    EXPECT_EQ(static_cast<unsigned char>(there_and_back[b]), expect1);
    EXPECT_EQ(static_cast<unsigned char>(back_and_there[b]), expect2);
  }
  std::string s = "\x85\xA0";  // Windows-1251 ellipsis, no-break space
  WinToDos(s);
  DosToWin(s);
  EXPECT_EQ(s, "\xC5\xE0");  // Е, а
}

}  // namespace
}  // namespace perekod::str
