// Tests of the code-page detector: short lines in the three code pages (also in capitals), ASCII
// and UTF-8 verdicts, UTF-8 validity, the Ctrl-Z end of text, stopping early, and that the answer
// does not depend on how the bytes are split into pieces.
#include "detect/detect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "__Str/codepages.h"
#include "transcode/transcoder.h"

namespace perekod::detect {
namespace {

// Windows-1251 bytes of a UTF-8 text.
std::string Win(std::string_view utf8) {
  transcode::Options options;
  options.from = transcode::Encoding::kUtf8;
  options.to = transcode::Encoding::kWin1251;
  transcode::Transcoder t(options);
  std::string out(transcode::Transcoder::MaxOutput(utf8.size()), '\0');
  std::size_t n = t.Convert(utf8.data(), utf8.size(), out.data());
  n += t.Finish(out.data() + n);
  EXPECT_FALSE(t.failed()) << utf8;
  out.resize(n);
  return out;
}

// Capitals of a Windows-1251 text (а..я -> А..Я, ё -> Ё).
std::string Upper(std::string s) {
  for (char& ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0xE0) ch = static_cast<char>(c - 0x20);
    if (c == 0xB8) ch = static_cast<char>(0xA8);
  }
  return s;
}

std::string Encode(std::string win, Charset to) {
  if (to == Charset::kKoi8r) str::WinToKoi(win);
  if (to == Charset::kCp866) str::WinToDos(win);
  return win;
}

TEST(DetectTest, ShortLinesInEachCodePageAlsoInCapitals) {
  const char* const kLines[] = {
      "Привет, как дела?",
      "Съешь же ещё этих мягких булок",
      "Москва -- столица России.",
      "ёжик в тумане",
      "В чащах юга жил бы цитрус? Да!",
      "Широкая электрификация",
      "Юля, я тебя люблю",
      "Щи да каша - пища наша",
  };
  for (const char* line : kLines) {
    for (const bool caps : {false, true}) {
      for (const Charset cs : {Charset::kWin1251, Charset::kKoi8r, Charset::kCp866}) {
        std::string win = Win(line);
        if (caps) win = Upper(win);
        SCOPED_TRACE(std::string(line) + (caps ? " (capitals) in " : " in ") + CharsetName(cs));
        const Detection d = DetectBytes(Encode(win, cs));
        EXPECT_EQ(d.charset, cs);
        EXPECT_EQ(d.not_text, NotText::kNone);
        EXPECT_GT(d.confidence, 0.5);
        EXPECT_LE(d.confidence, 1.0);
        EXPECT_FALSE(d.stopped_early);
      }
    }
  }
}

TEST(DetectTest, Windows1251PunctuationIsNoEvidenceAgainstIt) {
  // Guillemets, an em dash and a numero sign: punctuation in Windows-1251, box drawing or
  // letters elsewhere.
  const std::string line = "\xAB" + Win("Дом") + " \x97 " + Win("номер ") + "\xB9" + "5\xBB";
  EXPECT_EQ(DetectBytes(line).charset, Charset::kWin1251);
}

TEST(DetectTest, AsciiUtf8AndTheirBorders) {
  struct Case {
    const char* name;
    std::string bytes;
    Charset charset;
    bool utf8_valid;
  };
  const Case kCases[] = {
      {"empty", "", Charset::kAscii, true},
      {"ascii", "Hello, world\r\nline two\r\n", Charset::kAscii, true},
      {"utf-8 russian", "Привет, мир", Charset::kUtf8, true},
      {"utf-8 Ё and ё", "Ёлка ёж", Charset::kUtf8, true},
      // Valid UTF-8 without a Cyrillic letter is UTF-8 when it makes no Russian words in a page.
      {"utf-8 latin only", "caf\xC3\xA9 na\xC3\xAFve", Charset::kUtf8, true},
      {"overlong", "ab\xC0\xAF" + Win("слово"), Charset::kWin1251, false},
      {"surrogate", "\xED\xA0\x80" "\xD0\x9F", Charset::kWin1251, false},
      {"cut at the end", "\xD0\x9F\xD1\x80\xD0", Charset::kWin1251, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Detection d = DetectBytes(c.bytes);
    if (c.charset == Charset::kWin1251) {
      // Some single-byte answer; which one does not matter here.
      EXPECT_NE(d.charset, Charset::kAscii);
      EXPECT_NE(d.charset, Charset::kUtf8);
    } else {
      EXPECT_EQ(d.charset, c.charset);
      EXPECT_EQ(d.confidence, 1.0);
    }
    EXPECT_EQ(d.utf8_valid, c.utf8_valid);
    EXPECT_EQ(d.bytes, c.bytes.size());
  }
}

TEST(DetectTest, NotTextVerdicts) {
  std::mt19937 rng(7);
  std::string random(4096, '\0'), random_high(4096, '\0');
  for (char& ch : random) ch = static_cast<char>(rng());
  for (char& ch : random_high) ch = static_cast<char>(rng() % 8 == 0 ? ' ' : 0x80 + rng() % 128);
  const std::string text = Win("Мороз и солнце; день чудесный!\r\n");
  std::string elf = "\x7F" "ELF\x02\x01\x01";
  elf += std::string(9, '\0') + "\x02\x00\x3E\x00" + text;
  std::string noisy = text;  // 2 control bytes in 32: more than one in a hundred
  noisy[3] = '\x01';
  noisy[9] = '\x02';
  const struct {
    const char* name;
    std::string bytes;
    NotText expected;
  } cases[] = {
      {"random bytes", random, NotText::kNul},
      {"random bytes above 127 and spaces", random_high, NotText::kNoLetters},
      {"an executable's header", elf, NotText::kNul},
      {"control bytes", noisy, NotText::kControl},
      {"text with TAB, FF, ESC colours and a Ctrl-Z end", "\t" + text + "\f\x1B[0m" + text + "\x1A",
       NotText::kNone},
      {"one control byte in a long text", text + text + text + "\x01" + text, NotText::kNone},
  };
  for (const auto& c : cases) {
    for (const bool stop_at_ctrl_z : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (stop_at_ctrl_z ? "" : ", Ctrl-Z a character"));
      const Detection d = DetectBytes(c.bytes, stop_at_ctrl_z);
      EXPECT_EQ(d.not_text, c.expected);
    }
  }
  // No page gets any confidence on bytes that make no words, however many there are.
  for (const std::size_t n : {std::size_t{24}, std::size_t{200}, random_high.size()}) {
    SCOPED_TRACE(n);
    EXPECT_LT(DetectBytes(random_high.substr(0, n)).confidence, 0.5);
  }
}

TEST(DetectTest, CtrlZIsACharacterWhenAsked) {
  const std::string koi = Encode(Win("Привет, как дела?"), Charset::kKoi8r);
  const Detection d = DetectBytes("Hello\x1a" + koi, false);
  EXPECT_EQ(d.charset, Charset::kKoi8r);
  EXPECT_FALSE(d.text_mark);
  EXPECT_EQ(d.bytes, 6 + koi.size());
}

TEST(DetectTest, TextEndsAtCtrlZ) {
  const std::string koi = Encode(Win("Привет"), Charset::kKoi8r);
  Detector detector;
  EXPECT_FALSE(detector.Feed("Hello\x1a" + koi));
  EXPECT_FALSE(detector.Feed(koi));  // nothing after the mark is looked at
  const Detection d = detector.Result();
  EXPECT_EQ(d.charset, Charset::kAscii);
  EXPECT_EQ(d.bytes, 5u);
  EXPECT_TRUE(d.text_mark);
}

TEST(DetectTest, StopsEarlyOnceCertainOnALongText) {
  std::string text;
  while (text.size() < (1u << 20)) {
    text += Win("Широкая электрификация южных губерний даст мощный толчок подъёму сельского "
                "хозяйства.\r\n");
  }
  for (const Charset cs : {Charset::kWin1251, Charset::kKoi8r, Charset::kCp866}) {
    SCOPED_TRACE(CharsetName(cs));
    const Detection d = DetectBytes(Encode(text, cs));
    EXPECT_EQ(d.charset, cs);
    EXPECT_TRUE(d.stopped_early);
    EXPECT_LT(d.bytes, text.size() / 4);
    EXPECT_EQ(d.confidence, 1.0);
  }
  // UTF-8 too, once enough Cyrillic letters have been seen.
  std::string utf8;
  while (utf8.size() < (1u << 20)) utf8 += "Съешь же ещё этих мягких французских булок.\n";
  const Detection d = DetectBytes(utf8);
  EXPECT_EQ(d.charset, Charset::kUtf8);
  EXPECT_TRUE(d.stopped_early);
}

TEST(DetectTest, PiecesGiveTheSameAnswerAsOneFeed) {
  const std::string text = Encode(Win("Ёжик, \"туман\" и ЛОШАДЬ.\r\n"), Charset::kKoi8r) +
                           "Plain ASCII words here\r\n" + "\xD0\x9F\xD1\x80\xD0\xB8" +
                           Encode(Win("ещё строка"), Charset::kKoi8r);
  const Detection whole = DetectBytes(text);
  Detector detector;
  for (char ch : text) detector.Feed(std::string(1, ch));
  const Detection pieces = detector.Result();
  EXPECT_EQ(pieces.charset, whole.charset);
  EXPECT_EQ(pieces.scores, whole.scores);
  EXPECT_EQ(pieces.utf8_valid, whole.utf8_valid);
  EXPECT_EQ(pieces.bytes, whole.bytes);
  EXPECT_EQ(pieces.high_bytes, whole.high_bytes);
}

}  // namespace
}  // namespace perekod::detect
