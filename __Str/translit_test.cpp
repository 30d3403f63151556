// Tests of transliteration: the letter table over all 256 bytes, worked examples for words and
// lines, lines of any number of words, and the streaming transliterator against TranslitLine.
// Expected texts are typed here; a slow model of the line rule built on ExtractWord checks
// TranslitLine's single pass on lines of fewer than 255 words.
#include "__Str/translit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "__Str/words.h"
#include "simd/kernels.h"
#include "testing/kernel_levels.h"
#include "transcode/kernels.h"

namespace perekod::str {
namespace {

// Windows-1251 bytes of a UTF-8 literal, through the transcoder's decoder and its table of the
// code page; a character the code page lacks fails the test.
std::string W(std::string_view utf8) {
  const transcode::EncodeTable& page = transcode::EncodeTableFor(transcode::Encoding::kWin1251);
  const auto* const in = reinterpret_cast<const unsigned char*>(utf8.data());
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const int length = transcode::DecodeUtf8(in + i, utf8.size() - i, cp);
    if (length <= 0) {
      ADD_FAILURE() << "malformed UTF-8 at byte " << i;
      return out;
    }
    i += static_cast<std::size_t>(length);
    const std::uint8_t byte = cp < 0x80 ? static_cast<std::uint8_t>(cp)
                              : cp < transcode::EncodeTable::kLimit ? page.byte[cp]
                                                                    : 0;
    if (byte == 0 && cp != 0) {
      ADD_FAILURE() << "no Windows-1251 byte for U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// The transliteration of a line by its literal rule: ExtractWord for index 1, 2, ... until it
// fails, each word transliterated and appended after one space, the line trimmed at the end.
// Only for lines of fewer than 255 words (the index is one byte).
std::string SlowTranslitLine(const std::string& line) {
  if (line.empty()) return line;
  ByteSet space;
  space.set(' ');
  std::string out;
  for (int index = 1; index <= 255; ++index) {
    std::string word;
    if (!ExtractWord(space, line, static_cast<std::uint8_t>(index), word)) break;
    TranslitWord(word);
    out += ' ';
    out += word;
  }
  TrimSpaces(out);
  return out;
}

TEST(TranslitChar, EveryByte) {
  struct Entry {
    const char* letter;  // UTF-8
    const char* text;
  };
  const Entry table[] = {
      {"а", "a"},  {"б", "b"},  {"в", "v"},  {"г", "g"},  {"д", "d"},  {"е", "e"},
      {"ё", "e"},  {"ж", "g"},  {"з", "z"},  {"и", "i"},  {"й", "ij"}, {"к", "k"},
      {"л", "l"},  {"м", "m"},  {"н", "n"},  {"о", "o"},  {"п", "p"},  {"р", "r"},
      {"с", "s"},  {"т", "t"},  {"у", "u"},  {"ф", "f"},  {"х", "h"},  {"ц", "c"},
      {"ч", "ch"}, {"ш", "sh"}, {"щ", "sh"}, {"ъ", "`"},  {"ы", "i"},  {"ь", ""},
      {"э", "e"},  {"ю", "u"},  {"я", "ja"},
      {"А", "A"},  {"Б", "B"},  {"В", "V"},  {"Г", "G"},  {"Д", "D"},  {"Е", "E"},
      {"Ё", "E"},  {"Ж", "G"},  {"З", "Z"},  {"И", "I"},  {"Й", "Ij"}, {"К", "K"},
      {"Л", "L"},  {"М", "M"},  {"Н", "N"},  {"О", "O"},  {"П", "P"},  {"Р", "R"},
      {"С", "S"},  {"Т", "T"},  {"У", "U"},  {"Ф", "F"},  {"Х", "H"},  {"Ц", "C"},
      {"Ч", "Ch"}, {"Ш", "Sh"}, {"Щ", "Sh"}, {"Ъ", "`"},  {"Ы", "I"},  {"Ь", ""},
      {"Э", "E"},  {"Ю", "U"},  {"Я", "Ja"},
  };
  static_assert(std::size(table) == 66);
  std::string expected[256];
  for (int b = 0; b < 256; ++b) expected[b] = std::string(1, static_cast<char>(b));
  for (const Entry& e : table) {
    const std::string code = W(e.letter);
    ASSERT_EQ(code.size(), 1u) << e.letter;
    expected[static_cast<unsigned char>(code[0])] = e.text;
  }
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(TranslitChar(static_cast<std::uint8_t>(b)), expected[b]);
  }
}

struct LineCase {
  std::string in;  // Windows-1251
  std::string out;
};

// Worked examples; each is also a one-word or many-word line.
const LineCase kLineCases[] = {
    {W("Щука"), "Shuka"},
    {W("жук"), "guk"},
    {W("мышь"), "mish"},
    {W("йод"), "ijod"},
    {W("Юля"), "Ulja"},
    {W("ЁЖ"), "EG"},
    {W("подъезд"), "pod`ezd"},
    {W("я"), "ja"},
    {W("Я"), "Ja"},
    {W("Привет,   мир"), "Privet, mir"},
    {W("  текст  "), "tekst"},
    {"     ", ""},
    {"", ""},
    {W("а ь б"), "a  b"},
    {W("ь а"), "a"},
    {W("а ь"), "a"},
    {W("ь  ьЬ ь"), ""},
    {W("а ь ь б"), "a   b"},
    {W("ПК-2"), "PK-2"},
    {W("№5"), W("№5")},
    {W("а\tб в"), "a\tb v"},
    {W("\tа "), "\ta"},
    {"\xA0x\xA0 y", "\xA0x\xA0 y"},
    {std::string("a\0b  \0", 6), std::string("a\0b \0", 5)},
    {W("Съешь же ещё этих мягких французских булок, да выпей чаю"),
     "S`esh ge eshe etih mjagkih francuzskih bulok, da vipeij chau"},
};

TEST(TranslitLine, Examples) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE("'" + c.in + "'");
    std::string line = c.in;
    TranslitLine(line);
    EXPECT_EQ(line, c.out);
    EXPECT_EQ(SlowTranslitLine(c.in), c.out);
  }
}

TEST(TranslitWord, TrimsThenMapsEveryByte) {
  const LineCase cases[] = {
      {W("  подъезд "), "pod`ezd"},
      {W("а б"), "a b"},  // a word handed in with an inner space keeps it
      {"   ", ""},
      {"", ""},
      {W("ьЬ"), ""},
      {W("\tЯ\t"), "\tJa\t"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    std::string w = c.in;
    TranslitWord(w);
    EXPECT_EQ(w, c.out);
  }
}

// A line of far more words than a one-byte index can name: every word once, in order.
TEST(TranslitLine, AnyNumberOfWords) {
  perekod::testing::ForEachKernelLevel([&] {
    std::string line = "  ";
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(i);
      line += W("слово") + n + (i % 7 == 0 ? "   " : " ");
      if (i % 100 == 50) line += W("ь ");  // an empty-text word keeps its space
      if (!expected.empty()) expected += ' ';
      expected += "slovo" + n;
      if (i % 100 == 50) expected += ' ';
    }
    std::string got = line;
    TranslitLine(got);
    EXPECT_EQ(got, expected);

    // The same line fed to the streaming form one byte at a time.
    LineTransliterator t;
    std::string streamed;
    for (char c : line) t.Feed(std::string_view(&c, 1), streamed);
    t.Finish(streamed);
    EXPECT_EQ(streamed, expected);

    // A long run of empty-text words: every one keeps its separator.
    std::string soft = W("а");
    for (int i = 0; i < 1000; ++i) soft += W(" ь");
    soft += W(" б  ");
    got = soft;
    TranslitLine(got);
    EXPECT_EQ(got, "a" + std::string(1001, ' ') + "b");
    streamed.clear();
    t.Feed(std::string_view(soft).substr(0, 7), streamed);
    t.Feed(std::string_view(soft).substr(7), streamed);
    t.Finish(streamed);
    EXPECT_EQ(streamed, got);

    // Up to 254 words the slow literal rule agrees.
    std::string short_line;
    for (int i = 0; i < 254; ++i) short_line += W(i % 3 ? "ёж " : "ь  ");
    got = short_line;
    TranslitLine(got);
    EXPECT_EQ(got, SlowTranslitLine(short_line));
  });
}

// Random lines of few words over an alphabet rich in the bytes that matter.
TEST(TranslitLine, AgreesWithTheLiteralRuleOnRandomLines) {
  perekod::testing::ForEachKernelLevel([&] {
    const std::string alphabet = W("  ьЬяЙщЁъ") + "\t\xA0x";
    std::mt19937 rng(20261215);
    for (int round = 0; round < 3000; ++round) {
      std::string line(rng() % 40, ' ');
      for (char& c : line) c = alphabet[rng() % alphabet.size()];
      SCOPED_TRACE("'" + line + "'");
      std::string got = line;
      TranslitLine(got);
      ASSERT_EQ(got, SlowTranslitLine(line));
    }
  });
}

// TranslitBytes at every kernel level against TranslitChar byte by byte: all 256 bytes at every
// offset of a vector block, and seeded texts of every length up to a few blocks, written into
// memory of exactly twice their length, guarded behind.
TEST(TranslitBytes, EveryLevelGivesTheTableTextOfEachByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::vector<std::string> texts;
  for (std::size_t shift = 0; shift < 17; ++shift) texts.push_back(all.substr(shift) + all);
  std::mt19937 rng(5);
  const std::string letters = W("абвгдеёжзийклмнопрстуфхцчшщъыьэюяЙЧШЩЯЬ ,.") + "\r\n\xA0";
  for (std::size_t len = 0; len < 200; ++len) {
    std::string t(len, ' ');
    for (char& c : t) c = letters[rng() % letters.size()];
    texts.push_back(t);
  }
  perekod::testing::ForEachKernelLevel([&] {
    for (const std::string& text : texts) {
      std::string want;
      for (const char c : text) want += TranslitChar(static_cast<std::uint8_t>(c));
      std::string out(2 * text.size() + 16, '#');
      const char* end = TranslitBytes(text, out.data());
      ASSERT_EQ(std::string_view(out.data(), static_cast<std::size_t>(end - out.data())), want)
          << "length " << text.size();
      ASSERT_EQ(out.substr(2 * text.size()), std::string(16, '#'));
    }
  });
}

// RegularLinesEnd stops at the first line that is not plain byte-for-byte work, and what lies
// before it maps to exactly what the line rule gives line by line.
TEST(RegularLinesEnd, StopsBeforeTheFirstLineTheLineRuleChanges) {
  const struct {
    std::string lines;
    std::size_t end;
  } cases[] = {
      {"", 0},
      {"\r\n\r\n", 4},
      {W("мир да\r\nь\r\nьь\r\n"), 15},
      {W("мир да\r\n мир\r\n"), 8},  // a space at the start
      {W("мир да\r\nмир \r\nда\r\n"), 8},  // at the end
      {W("да\r\nмир  да\r\n"), 4},  // a run
      {W("да\r\nмир ь да\r\n"), 4},  // beside a word of ь
      {W("да\r\nмир\n да\r\n"), 4},  // after an LF of the line
      {W("да\r\nмир,\tда\r\n"), 13},
      {W("радость о ьда\r\nь да\r\n"), 15},  // ь inside words; then a word of it first
      {W("да\r\nда ьь да\r\n"), 4},  // two of them: taken for a word of them
  };
  perekod::testing::ForEachKernelLevel([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE("'" + c.lines + "'");
      EXPECT_EQ(RegularLinesEnd(c.lines), c.end);
    }
  });
}

// Every kernel level finds the same first irregular space as the plain loop in long runs of
// regular lines, with one irregular space (or a near miss: ь inside a word) placed at every
// offset of the vector blocks, the blocks' neighbours included.
TEST(RegularLinesEnd, KernelsMatchThePlainLoopAtEveryOffset) {
  std::mt19937 rng(20);
  const std::string letters = W("абвгдеёжзийклмнопрстуфхцчшщъыэюяЯЙЩ") + "x,.";
  std::string regular;
  while (regular.size() < 400) {
    std::string line;
    for (std::size_t size = 5 + rng() % 80; line.size() < size;) {
      if (!line.empty()) line += ' ';
      for (std::size_t k = 1 + rng() % 8; k > 0; --k) line += letters[rng() % letters.size()];
    }
    regular += line + "\r\n";
  }
  const std::string odd[] = {"  ", W(" ь "), W(" ьЬ "), W(" ь\r\n"), " \r\n", "\r\n ", W("аьб ")};
  for (std::size_t at = 0; at < 260; ++at) {
    if (at > 0 && regular[at - 1] == '\r') continue;  // a CR keeps its LF
    for (const std::string& piece : odd) {
      std::string text = regular;
      text.insert(at, piece);
      std::size_t plain = 0;
      {
        const simd::ScopedLevel level(simd::Level::kPlain);
        plain = RegularLinesEnd(text);
      }
      perekod::testing::ForEachKernelLevel(
          [&] { ASSERT_EQ(RegularLinesEnd(text), plain) << "'" << piece << "' at " << at; });
    }
  }
}

// Feeding a line in two or three pieces, cut anywhere, makes what TranslitLine makes of it.
TEST(LineTransliterator, EqualsTranslitLineAtEverySplit) {
  LineTransliterator t;
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE("'" + c.in + "'");
    const std::string_view in = c.in;
    for (std::size_t a = 0; a <= in.size(); ++a) {
      for (std::size_t b = a; b <= in.size(); ++b) {
        std::string out = "prefix:";
        t.Feed(in.substr(0, a), out);
        t.Feed(in.substr(a, b - a), out);
        t.Feed(in.substr(b), out);
        t.Finish(out);
        ASSERT_EQ(out, "prefix:" + c.out) << "cut at " << a << ", " << b;
      }
    }
  }
}

// The line rule by splitting: every run of non-spaces is a word, each word's text follows one
// space, and the ends are trimmed. Any number of words.
std::string SplitTranslitLine(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    out += ' ';
    for (; i < line.size() && line[i] != ' '; ++i) {
      out += TranslitChar(static_cast<std::uint8_t>(line[i]));
    }
  }
  TrimSpaces(out);
  return out;
}

// Long lines (many 64-byte blocks) of long stretches of letters, now and then broken by what
// makes the output differ from a byte-for-byte replacement: double spaces, words of only ь/Ь,
// spaces at the ends, long runs of such words. Fed whole, and in random pieces into caller memory
// of exactly RoomFor bytes, guarded on both sides, after the spaces TakeSpaces hands out.
TEST(LineTransliterator, LongLinesInPiecesIntoCallerMemory) {
  perekod::testing::ForEachKernelLevel([&] {
    const std::string letters = W("абвгдеёжзийклмнопрстуфхцчшщъыьэюяЯЙЩЬ") + "x,.";
    std::string soft_run;
    for (int i = 0; i < 60; ++i) soft_run += W(" ь");
    const std::string odd[] = {" ", "  ", W(" ь "), W(" ьЬ "), W(" ь"), W("ь "), "   ", soft_run};
    std::mt19937 rng(64);
    LineTransliterator t;
    for (int round = 0; round < 2000; ++round) {
      std::string line;
      const std::size_t size = rng() % 400;
      const unsigned odd_one_in = 2 + rng() % 200;
      while (line.size() < size) {
        if (rng() % odd_one_in == 0) {
          line += odd[rng() % std::size(odd)];
        } else if (rng() % 6 == 0) {
          line += ' ';
        } else {
          line += letters[rng() % letters.size()];
        }
      }
      SCOPED_TRACE("'" + line + "'");
      const std::string expected = SplitTranslitLine(line);
      std::string whole = line;
      TranslitLine(whole);
      ASSERT_EQ(whole, expected);

      std::string streamed;
      std::string_view rest = line;
      while (!rest.empty()) {
        const std::size_t cut = rng() % 3 == 0 ? rest.size() : rng() % (rest.size() + 1);
        std::string_view piece = rest.substr(0, cut);
        rest.remove_prefix(cut);
        streamed.append(static_cast<std::size_t>(t.TakeSpaces(piece)), ' ');
        const std::size_t room = LineTransliterator::RoomFor(piece.size());
        std::string mem(room + 16, '\x7f');
        char* begin = mem.data() + 8;
        char* end = t.Feed(piece, begin);
        ASSERT_LE(end, begin + room);
        ASSERT_EQ(mem.substr(0, 8), std::string(8, '\x7f'));
        ASSERT_EQ(mem.substr(8 + room), std::string(8, '\x7f'));
        streamed.append(begin, end);
      }
      t.Finish(streamed);
      ASSERT_EQ(streamed, expected);
    }
  });
}

TEST(LineTransliterator, ResetStartsAFreshLine) {
  LineTransliterator t;
  std::string out;
  t.Feed(W("ab ь"), out);
  t.Reset();
  t.Feed(W(" в"), out);
  t.Finish(out);
  EXPECT_EQ(out, "abv");

  // Finish also leaves the object ready for the next line.
  out.clear();
  t.Feed(W("а "), out);
  t.Finish(out);
  t.Feed(W(" б"), out);
  t.Finish(out);
  EXPECT_EQ(out, "ab");
}

}  // namespace
}  // namespace perekod::str
