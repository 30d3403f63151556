// Tests of the bulk pass over clean lines: every vector kernel classifies bytes as the plain loop
// does, and the prefix of passing lines ends exactly at the first line the Repairer must look at.
#include "repair/plain_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "repair/repair.h"
#include "simd/kernels.h"
#include "testing/kernel_levels.h"

namespace perekod::repair {
namespace {

std::vector<PlainMasks> Scan(const std::string& bytes) {
  std::vector<PlainMasks> masks(bytes.size() / 64);
  ScanPlainBlocks(reinterpret_cast<const unsigned char*>(bytes.data()), masks.size(), masks.data());
  return masks;
}

// Random bytes, mostly those the classifier looks at (leads, the edges of the letter ranges,
// LF), with a byte after the last block.
TEST(PlainLinesTest, EveryKernelClassifiesAsThePlainLoop) {
  const unsigned char alphabet[] = {'\n', 'a',  '\r', 0x00, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x91,
                                    0x9F, 0xA0, 0xAB, 0xAF, 0xB0, 0xBB, 0xBF, 0xC0, 0xC1, 0xC2,
                                    0xCF, 0xD0, 0xD1, 0xD2, 0xE2, 0xEF, 0xF0, 0xFF};
  std::mt19937 rng(19);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(64 * (1 + rng() % 4) + 1, '\0');
    for (char& c : bytes) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    std::vector<PlainMasks> want;
    {
      const simd::ScopedLevel plain(simd::Level::kPlain);
      want = Scan(bytes);
    }
    perekod::testing::ForEachKernelLevel([&] {
      const std::vector<PlainMasks> got = Scan(bytes);
      for (std::size_t b = 0; b < want.size(); ++b) {
        SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(b));
        EXPECT_EQ(got[b].lf, want[b].lf);
        EXPECT_EQ(got[b].high, want[b].high);
        EXPECT_EQ(got[b].fault, want[b].fault);
        EXPECT_EQ(got[b].upper, want[b].upper);
        EXPECT_EQ(got[b].lower, want[b].lower);
      }
    });
  }
}

// Every kernel level's prefix of `text` is `want` bytes, of `want_lines` lines.
void ExpectPrefixAtEveryLevel(const std::string& text, bool russian, std::size_t want,
                              std::uint64_t want_lines) {
  perekod::testing::ForEachKernelLevel([&] {
    std::uint64_t lines = 0;
    EXPECT_EQ(PlainLinesPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                               russian, lines),
              want);
    EXPECT_EQ(lines, want_lines);
  });
}

// Random texts of letters, capitals, signs, faults and line ends, so that lines of every length
// meet block edges with every balance: every kernel's prefix ends where the plain loop's does.
TEST(PlainLinesTest, EveryKernelWalksAsThePlainLoop) {
  // The first 15 are no faults.
  const char* const tokens[] = {"ж",  "ж",  "ж",    "Ж", "Ж",      "ё",    "Ё", "x",    " ",
                                "\n", "\n", "\r\n", "«", "\u00a0", "\xBF", "—", "\xD0", "ї"};
  std::mt19937 rng(21);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 300);
    const int kinds = 15 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) text += tokens[rng() % kinds];
    const bool russian = round % 4 != 0;
    std::size_t want;
    std::uint64_t want_lines = 0;
    {
      const simd::ScopedLevel plain(simd::Level::kPlain);
      want = PlainLinesPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                              russian, want_lines);
    }
    SCOPED_TRACE(text);
    ExpectPrefixAtEveryLevel(text, russian, want, want_lines);
  }
}

// Lines (without their LF) and whether they pass in bulk, with and without plain Russian.
struct PoolLine {
  std::string text;
  bool ascii;  // passes always
  bool plain;  // passes when plain Russian does
};

const std::vector<PoolLine>& Pool() {
  static const std::vector<PoolLine> pool = [] {
    std::string long_russian, long_broken;
    for (int i = 0; i < 12; ++i) long_russian += "Съешь же ещё этих мягких булок. ";
    for (int i = 0; i < 6; ++i) long_broken += "РџСЂРёРІРµС‚, РєР°Рє РґРµР»Р°? ";
    return std::vector<PoolLine>{
        {"", true, true},
        {"int main() { return 0; }  // code", true, true},
        {"with CR LF\r", true, true},
        {"Привет, как дела?", false, true},
        {"Ёлка, ёжик и Ёж", false, true},
        {"Цена 100 «акция» и\u00a0пробел\r", false, true},
        {long_russian, false, true},
        {"ЗАГОЛОВОК В ВЕРХНЕМ РЕГИСТРЕ", false, false},
        {"Аб Вг", false, false},  // as many capitals as small letters
        {"Цена — до 31.12.", false, false},
        {"РџСЂРёРІРµС‚, РєР°Рє РґРµР»Р°?", false, false},
        {long_broken, false, false},
        {"оПХБЕР, ЙЮЙ ДЕКЮ?", false, false},
        {"Привіт, як справи?", false, false},
        {"Größe und Maß", false, false},
        {"\xFF\xFE not UTF-8", false, false},
        {"привет \xD0\r", false, false},
        {"\xEF\xBB\xBFпривет", false, false},
    };
  }();
  return pool;
}

// A passing line is one the Repairer leaves as it is, quietly.
TEST(PlainLinesTest, PoolLinesThatPassAreLeftAloneByTheRepairer) {
  Repairer repairer;
  std::string out;
  for (const PoolLine& line : Pool()) {
    if (!line.plain) continue;
    SCOPED_TRACE(line.text);
    std::string content = line.text;
    if (!content.empty() && content.back() == '\r') content.pop_back();
    const LineVerdict v = repairer.RepairLine(content, out);
    EXPECT_FALSE(v.changed);
    EXPECT_FALSE(v.suspect);
  }
}

// Random texts of pool lines, the last one now and then without its LF: the prefix is every line
// before the first that does not pass, with every kernel.
TEST(PlainLinesTest, PrefixEndsAtTheFirstLineThatDoesNotPass) {
  const std::vector<PoolLine>& pool = Pool();
  std::mt19937 rng(20);
  for (int round = 0; round < 400; ++round) {
    const bool russian = round % 2 == 0;
    std::string text;
    std::size_t want = 0;
    std::uint64_t want_lines = 0;
    bool stopped = false;
    const int count = static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
      const PoolLine& line = pool[rng() % pool.size()];
      text += line.text;
      const bool last_open = i + 1 == count && rng() % 3 == 0;
      if (!last_open) text += '\n';
      stopped = stopped || last_open || !(line.ascii || (russian && line.plain));
      if (!stopped) {
        want = text.size();
        ++want_lines;
      }
    }
    SCOPED_TRACE(text);
    ExpectPrefixAtEveryLevel(text, russian, want, want_lines);
  }
}

}  // namespace
}  // namespace perekod::repair
