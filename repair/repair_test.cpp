// Tests of mojibake repair: the broken forms of a few sentences (typed in as the wrong decodes
// show them, not made by the code under test) come back exactly; clean lines of every kind stay;
// and the stream keeps line ends, a byte-order mark and a missing final break, however the text
// is cut into pieces.
#include "repair/repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/chains.h"
#include "repair/stream.h"

namespace perekod::repair {
namespace {

constexpr Page U = Page::kUtf8, W = Page::kWin1251, K = Page::kKoi8r, D = Page::kCp866,
               C = Page::kWin1252, L = Page::kLatin1;

Chain One(Page written, Page read) { return Chain{{{written, read}, {}}, 1}; }

TEST(RepairTest, TypedMojibakeComesBackWithItsChain) {
  const struct {
    std::string broken;
    std::string expected;
    Chain chain;
  } cases[] = {
      {"РџСЂРёРІРµС‚, РєР°Рє РґРµР»Р°?", "Привет, как дела?", One(U, W)},
      {"ÐŸÑ€Ð¸Ð²ÐµÑ‚, ÐºÐ°Ðº Ð´ÐµÐ»Ð°?", "Привет, как дела?", One(U, C)},
      {"п÷я─п╦п╡п╣я┌, п╨п╟п╨ п╢п╣п╩п╟?", "Привет, как дела?", One(U, K)},
      {"оПХБЕР, ЙЮЙ ДЕКЮ?", "Привет, как дела?", One(W, K)},
      {"Ïðèâåò, êàê äåëà?", "Привет, как дела?", One(W, C)},
      {"╧ЁштхЄ, ъръ фхыр?", "Привет, как дела?", One(W, D)},
  };
  Repairer repairer;
  std::string out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken);
    const LineVerdict v = repairer.RepairLine(c.broken, out);
    ASSERT_TRUE(v.changed);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(ChainName(v.chain), ChainName(c.chain));
  }
}

TEST(RepairTest, EveryChainOfTheTableUndoesItsOwnMojibake) {
  const std::u32string sentences[] = {
      U"Съешь же ещё этих мягких французских булок, да выпей чаю.",
      U"В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!",
  };
  const Chain chains[] = {One(U, W), One(U, K), One(U, D), One(U, C), One(U, L), One(W, K),
                          One(W, D), One(K, W), One(K, D), One(D, W), One(D, K), One(W, C),
                          One(W, L), Chain{{{U, W}, {U, W}}, 2}};
  Repairer repairer;
  std::string out, expected, broken_utf8;
  std::u32string broken;
  for (const Chain& chain : chains) {
    for (const std::u32string& s : sentences) {
      SCOPED_TRACE(ChainName(chain));
      ASSERT_TRUE(ApplyChain(chain, s, broken));
      broken_utf8.clear();
      AppendUtf8(broken, broken_utf8);
      expected.clear();
      AppendUtf8(s, expected);
      ASSERT_TRUE(repairer.RepairLine(broken_utf8, out).changed) << broken_utf8;
      EXPECT_EQ(out, expected);
    }
  }
}

// The search scores and undoes the mix-ups of single-byte pages on a line's bytes in one page;
// those must agree with undoing the same steps on the characters, on any bytes (ASCII, letters,
// UTF-8 sequences of every length, and bytes no page defines the same way).
TEST(RepairTest, UndoingOnPageBytesAgreesWithUndoingOnCharacters) {
  std::uint32_t seed = 12345;
  const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const Page single[] = {W, K, D, C, L};
  for (int round = 0; round < 3000; ++round) {
    std::vector<unsigned char> bytes(next() % 40);
    for (unsigned char& b : bytes) {
      // Half of the bytes from the ranges of UTF-8 sequences, so that some undoings succeed.
      const unsigned pick = next();
      b = static_cast<unsigned char>(pick % 2 ? 0x80 + next() % 0x80 : next() % 0x100);
    }
    for (const Page page : single) {
      std::u32string text;
      for (const unsigned char b : bytes) text.push_back(PageChars(page)[b]);
      std::vector<unsigned char> encoded(text.size());
      std::uint64_t holders = 0;
      ASSERT_TRUE(EncodeInto(page, text, encoded.data(), &holders));
      ASSERT_EQ(encoded, bytes);
      for (const Page other : single) {
        EXPECT_EQ((holders >> (8 * static_cast<int>(other))) & 0xFEu,
                  PagesHolding([&] {
                    std::u32string in_other;
                    for (const unsigned char b : bytes) in_other.push_back(PageChars(other)[b]);
                    return in_other;
                  }()));
      }
      for (const Page read : single) {
        std::u32string expected;
        const bool can = UndoStep({U, read}, text, expected);
        std::u32string got(text.size(), U'\0');
        const std::size_t n = UndoUtf8StepOnBytes(page, read, bytes.data(), bytes.size(), got.data());
        ASSERT_EQ(n != kCannotUndo, can) << PageName(page) << " " << PageName(read);
        if (can) {
          EXPECT_EQ(got.substr(0, n), expected);
        }
      }
    }
  }
}

// The page tests of whole texts (which go 16 characters at a time, and stop early) agree with
// those of each character alone, on texts of every length around 16 with characters of every
// kind: ASCII, letters, punctuation and box drawing of some pages, and characters of none.
TEST(RepairTest, PagesOfATextAreThoseOfEachCharacter) {
  const char32_t pool[] = {U'a',      U' ',      U'\u00A0', U'\u00E9', U'\u0178',    U'\u0410',
                           U'\u044F', U'\u0491', U'\u2014', U'\u2116', U'\u2219',    U'\u2563',
                           U'\u25A0', U'\u0100', U'\u2600', U'\u4E2D', U'\U0001F600'};
  const Page single[] = {W, K, D, C, L};
  std::uint32_t seed = 777;
  const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 2000; ++round) {
    std::u32string text(next() % 40, U'a');
    // Mostly the first eight (held by some pages together), so that some texts are held.
    for (char32_t& c : text) c = pool[next() % 8 ? next() % 8 : next() % std::size(pool)];
    unsigned each = 0xFE;
    for (const char32_t c : text) each &= PagesHolding(std::u32string_view(&c, 1));
    ASSERT_EQ(PagesHolding(text), each);
    for (const Page page : single) {
      std::vector<unsigned char> bytes(text.size());
      std::uint64_t holders = 0;
      const bool held = (each >> static_cast<int>(page)) & 1u;
      ASSERT_EQ(EncodeInto(page, text, bytes.data(), &holders), held) << PageName(page);
      if (!held) continue;
      for (std::size_t k = 0; k < text.size(); ++k) ASSERT_EQ(PageChars(page)[bytes[k]], text[k]);
      EXPECT_EQ((holders >> (8 * static_cast<int>(page))) & 0xFEu, each);
    }
  }
}

TEST(RepairTest, CleanLinesOfEveryKindStay) {
  const char* const lines[] = {
      "Привет, как дела?",
      "Съешь же ещё этих мягких французских булок",
      "ЗАГОЛОВОК В ВЕРХНЕМ РЕГИСТРЕ",
      "Цена: 100 ₽, № 7 «акция» — до 31.12.",
      "The quick brown fox jumps over the lazy dog.",
      "for (int i = 0; i < n; ++i) sum += a[i];",
      "https://example.org/путь?q=1",
      "Größe, Maßstab und Übermut — café",
      "Привіт, як справи? Ще не вмерла України і слава.",
      "Ελληνικά: καλημέρα κόσμε",
      "中文测试：你好，世界",
      "│ ┌──┐ └──┘ ║ ╔══╗ ╚══╝ ░▒▓█",
      "Ünïcödé ßtrëß tést: àéîõü ÀÉÎÕÜ",
      "-- О. Нэш",
      "П-П-П-П-Ч-Ч-Х-И-И-И",
      "\xFF\xFE not UTF-8 at all \xC0\xAF",
      "",
  };
  Repairer repairer;
  std::string out;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(repairer.RepairLine(line, out).changed) << out;
  }
}

TEST(RepairTest, PartlyLostLineIsLeftButNamedSuspect) {
  Repairer repairer;
  std::string out;
  // "Привет, мир" read as Windows-1251 with the byte 0x98 of "И" lost to '?'.
  const LineVerdict v = repairer.RepairLine("Р?РЅС‚РµСЂРЅРµС‚ РџСЂРёРІРµС‚", out);
  EXPECT_FALSE(v.changed);
  EXPECT_TRUE(v.suspect);
}

TEST(RepairTest, WholeFileChainIsChosenOnceAndAppliedToEveryLine) {
  const std::vector<std::string_view> lines = {"оПХБЕР, ЙЮЙ ДЕКЮ?", "ok", "лНПНГ Х ЯНКМЖЕ"};
  const Chain chain = Repairer::ChooseChain(lines);
  EXPECT_EQ(ChainName(chain), ChainName(One(W, K)));
  Repairer whole(chain);
  std::string out;
  ASSERT_TRUE(whole.RepairLine("лНПНГ Х ЯНКМЖЕ", out).changed);
  EXPECT_EQ(out, "Мороз и солнце");
  EXPECT_EQ(ChainName(Repairer::ChooseChain({"Привет", "hello"})), "");
}

std::string Stream(const std::string& text, std::size_t cut1, std::size_t cut2,
                   std::vector<std::uint64_t>* lines = nullptr, std::size_t max_line = kMaxLine) {
  RepairStream stream({}, [&](std::uint64_t line, const LineVerdict&) {
    if (lines) lines->push_back(line);
  }, max_line);
  std::string out;
  stream.Feed(text.data(), cut1, out);
  stream.Feed(text.data() + cut1, cut2 - cut1, out);
  stream.Feed(text.data() + cut2, text.size() - cut2, out);
  stream.Finish(out);
  return out;
}

TEST(RepairStreamTest, LineEndsBomAndCleanLinesPassByteForByteAcrossAnyCut) {
  const struct {
    std::string in;
    std::string out;
    std::vector<std::uint64_t> changed;
  } cases[] = {
      {"\xEF\xBB\xBFРџСЂРёРІРµС‚ РјРёСЂ\r\nclean line\r\nПривет\r\n",
       "\xEF\xBB\xBFПривет мир\r\nclean line\r\nПривет\r\n", {1}},
      {"a\nоПХБЕР, ЙЮЙ ДЕКЮ?\nb", "a\nПривет, как дела?\nb", {2}},
      {"\n\nÏðèâåò, êàê äåëà?", "\n\nПривет, как дела?", {3}},
      {"no break at the end\r", "no break at the end\r", {}},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    for (std::size_t a = 0; a <= c.in.size(); ++a) {
      for (std::size_t b = a; b <= c.in.size(); b += 3) {
        std::vector<std::uint64_t> lines;
        ASSERT_EQ(Stream(c.in, a, b, &lines), c.out) << "cut at " << a << ", " << b;
        ASSERT_EQ(lines, c.changed);
      }
    }
  }
}

TEST(RepairStreamTest, LineLongerThanTheBoundPassesWhole) {
  const std::string broken = "РџСЂРёРІРµС‚ РјРёСЂ";
  const std::string text = broken + "\n" + broken + broken + broken + "\n" + broken;
  const std::string out = Stream(text, 5, 40, nullptr, broken.size() + 4);
  EXPECT_EQ(out, "Привет мир\n" + broken + broken + broken + "\nПривет мир");
}

}  // namespace
}  // namespace perekod::repair
