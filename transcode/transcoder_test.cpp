// The streaming transcoder: conversions through the full tables, line breaks, byte-order marks,
// failures with their positions, replacement. Every case is fed whole and in pieces of several
// sizes (so sequences, CR LF pairs and byte-order marks split between pieces), through every
// kernel set the machine has; all must give the same output and the same failure.
#include "transcode/transcoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/kernel_levels.h"

namespace perekod::transcode {
namespace {

using Kind = Failure::Kind;
constexpr Encoding kKoi = Encoding::kKoi8r;
constexpr Encoding kWin = Encoding::kWin1251;
constexpr Encoding kDos = Encoding::kCp866;
constexpr Encoding kUtf = Encoding::kUtf8;

// What one whole run leaves behind. `failure` keeps its default kNone with zero positions when
// nothing went wrong, so successful runs are compared by the same checks as failing ones.
struct Result {
  std::string out;
  Failure failure;
  std::uint64_t replaced = 0;
};

// Through Convert, or with `pass` through Pass (which must give the same bytes and failures).
Result Transcode(const Options& options, const std::string& in, std::size_t piece,
                 bool pass = false) {
  // A transcoder serves a single input: position, byte-order mark state, carry and failure all
  // persist between calls, so each run needs a new one.
  Transcoder t(options);
  Result r;
  std::vector<char> buf;
  // The second half of the condition lets an empty input through for one call with n = 0. The loop
  // doesn't stop on a failure, so anything a later call wrote after it would show up in `r.out`.
  for (std::size_t at = 0; at < in.size() || (in.empty() && at == 0); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    // Sized for this piece, not for its likely output: kernels may write past what they return.
    // For n = 1 that is 3 * (1 + 8) + 128 + 16 = 171 bytes.
    buf.resize(Transcoder::MaxOutput(n));
    if (pass) {
      const Transcoder::Passed passed = t.Pass(in.data() + at, n, buf.data());
      // Both views must be copied out before the next round: `head` lies in `buf`, which is
      // resized and overwritten there, while `body` may point into `in`.
      r.out.append(passed.head).append(passed.body);
    } else {
      r.out.append(buf.data(), t.Convert(in.data() + at, n, buf.data()));
    }
    if (in.empty()) break;
  }
  buf.resize(Transcoder::MaxOutput(0));
  // Called even after a failure, when it must add nothing. Otherwise it flushes what no piece
  // could settle: a CR still waiting for its LF under an `eol` rewrite, or one or two bytes that
  // might have begun a byte-order mark.
  r.out.append(buf.data(), t.Finish(buf.data()));
  r.failure = t.failure();
  r.replaced = t.replaced();
  return r;
}

// One conversion with its full expected outcome, which has to hold for every piece size and for
// both entry points, so nothing in it may depend on where the input is cut.
struct Case {
  const char* name;
  Options options;
  std::string in;
  std::string out;  // on a failure: what comes before the failing character
  Failure failure{};
  std::uint64_t replaced = 0;
};

// The braces fill Options by position, so the argument order here has to follow the member order
// of the struct.
Options Opt(Encoding from, Encoding to, Eol eol = Eol::kKeep, bool bom = false,
            std::optional<char32_t> replacement = std::nullopt) {
  return Options{from, to, eol, bom, replacement};
}

// `cp` stays 0 except for kUnrepresentable, since the other kinds record no code point.
Failure At(Kind kind, std::uint64_t line, std::uint64_t column, std::uint64_t offset,
           char32_t cp = 0) {
  return Failure{kind, line, column, offset, cp};
}

// "привет" in the three pages and in UTF-8.
const std::string kKoiHello = "\xD0\xD2\xC9\xD7\xC5\xD4";
const std::string kWinHello = "\xEF\xF0\xE8\xE2\xE5\xF2";
const std::string kDosHello = "\xAF\xE0\xA8\xA2\xA5\xE2";
// Twelve bytes for six letters, so pieces of odd size cut letters in half.
const std::string kUtfHello = "привет";

const Case kCases[] = {
    {"koi to utf-8", Opt(kKoi, kUtf), kKoiHello + "\r\n" + kKoiHello, kUtfHello + "\r\n" + kUtfHello},
    {"koi box drawing, Ё ё, ©", Opt(kKoi, kUtf), "\x80\x9A\xB3\xA3\xBF\xFF", "─\u00A0Ёё©Ъ"},
    {"windows punctuation, 0x98", Opt(kWin, kUtf), "\xAB\x97\xBB\x85\xB9\x88\x98\xA5\xB2",
     "«—»…№€\u0098ҐІ"},
    {"866 box drawing and signs", Opt(kDos, kUtf), "\xB0\xC9\xCD\xBB\xF0\xF1\xF2\xFC\xFF",
     "░╔═╗ЁёЄ№\u00A0"},
    {"ctrl-z and NUL are characters", Opt(kWin, kUtf), std::string("a\x1A\xE0\0b", 5),
     std::string("a\x1A\xD0\xB0\0b", 6)},
    {"utf-8 to each page", Opt(kUtf, kDos), kUtfHello + "\n", kDosHello + "\n"},
    {"utf-8 to windows", Opt(kUtf, kWin), "«Ёж» — №1…", "\xAB\xA8\xE6\xBB \x97 \xB9" "1\x85"},
    {"utf-8 to koi box drawing", Opt(kUtf, kKoi), "╬░▓", "\xBE\x90\x92"},
    {"page to page through Unicode", Opt(kWin, kKoi), "\xA8\xB8\xA0\xB0" + kWinHello,
     "\xB3\xA3\x9A\x9C" + kKoiHello},
    {"866 to windows moves Ё and №", Opt(kDos, kWin), "\xF0\xF1\xFC" + kDosHello, "\xA8\xB8\xB9" + kWinHello},
    {"utf-8 to utf-8 validates only", Opt(kUtf, kUtf), "a\xF0\x9F\x98\x80ж", "a\xF0\x9F\x98\x80ж"},
    {"empty", Opt(kUtf, kWin), "", ""},

    {"bom consumed", Opt(kUtf, kWin), "\xEF\xBB\xBF" "a", "a"},
    {"bom consumed, utf-8 out", Opt(kUtf, kUtf), "\xEF\xBB\xBFж", "ж"},
    {"bom only", Opt(kUtf, kKoi), "\xEF\xBB\xBF", ""},
    {"bom written", Opt(kKoi, kUtf, Eol::kKeep, true), kKoiHello, "\xEF\xBB\xBF" + kUtfHello},
    {"bom written once, in place of one read", Opt(kUtf, kUtf, Eol::kKeep, true), "\xEF\xBB\xBFz",
     "\xEF\xBB\xBFz"},
    {"bom written on empty output", Opt(kWin, kUtf, Eol::kKeep, true), "", "\xEF\xBB\xBF"},
    {"bom ignored for a page", Opt(kUtf, kWin, Eol::kKeep, true), "a", "a"},
    {"a second bom is a character", Opt(kUtf, kUtf), "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    {"short start that is no bom", Opt(kUtf, kWin), "\xEF\xBB", "",
     At(Kind::kTruncatedUtf8, 1, 1, 0)},
    {"two bytes of text", Opt(kUtf, kWin), "ab", "ab"},

    {"eol lf", Opt(kWin, kUtf, Eol::kLf), "a\r\nb\rc\nd\r", "a\nb\nc\nd\n"},
    {"eol crlf", Opt(kWin, kUtf, Eol::kCrlf), "a\r\nb\rc\nd\n\r", "a\r\nb\r\nc\r\nd\r\n\r\n"},
    {"eol keep", Opt(kWin, kUtf), "a\r\nb\rc\nd\n\r", "a\r\nb\rc\nd\n\r"},
    {"eol lf, page out", Opt(kUtf, kDos, Eol::kLf), "п\r\n\r\nр", "\xAF\n\n\xE0"},

    {"unrepresentable: line, column in characters", Opt(kUtf, kWin), "ab\nжжж日x", "ab\n\xE6\xE6\xE6",
     At(Kind::kUnrepresentable, 2, 4, 9, 0x65E5)},
    {"unrepresentable after CR LF and a lone CR", Opt(kUtf, kKoi), "a\r\nb\rc€", "a\r\nb\rc",
     At(Kind::kUnrepresentable, 3, 2, 6, 0x20AC)},
    {"unrepresentable after a CR LF split between pieces", Opt(kUtf, kWin), "a\r\nbc日", "a\r\nbc",
     At(Kind::kUnrepresentable, 2, 3, 5, 0x65E5)},
    {"unrepresentable after a bom: column 1, offset counts the bom", Opt(kUtf, kDos),
     "\xEF\xBB\xBF\xE2\x80\x94", "", At(Kind::kUnrepresentable, 1, 1, 3, 0x2014)},
    {"page to page unrepresentable", Opt(kWin, kKoi), "x\n\xB9", "x\n",
     At(Kind::kUnrepresentable, 2, 1, 2, 0x2116)},
    {"866 box drawing lacks in windows", Opt(kDos, kWin), "\xC9", "", At(Kind::kUnrepresentable, 1, 1, 0, 0x2554)},
    {"invalid byte", Opt(kUtf, kWin), "жж\n\nab\xFF", "\xE6\xE6\n\nab", At(Kind::kInvalidUtf8, 3, 3, 8)},
    {"invalid: lead without continuation", Opt(kUtf, kUtf), "ё\xD0z", "ё", At(Kind::kInvalidUtf8, 1, 2, 2)},
    {"invalid: surrogate", Opt(kUtf, kKoi), "a\xED\xA0\x80", "a", At(Kind::kInvalidUtf8, 1, 2, 1)},
    {"truncated at the end", Opt(kUtf, kWin), "ж\xE2\x80", "\xE6", At(Kind::kTruncatedUtf8, 1, 2, 2)},
    {"truncated lead only", Opt(kUtf, kUtf), "ab\xD1", "ab", At(Kind::kTruncatedUtf8, 1, 3, 2)},

    {"replacement", Opt(kUtf, kWin, Eol::kKeep, false, U'?'), "a日b😀ж", "a?b?\xE6", {}, 2},
    {"replacement by a letter of the page", Opt(kUtf, kKoi, Eol::kKeep, false, U'ж'), "€", "\xD6", {}, 1},
    {"replacement page to page", Opt(kDos, kWin, Eol::kKeep, false, U'#'), "\xC9\xCD\xBB" "a", "###a", {}, 3},
    {"replacement does not cover invalid input", Opt(kUtf, kWin, Eol::kKeep, false, U'?'), "\xFF", "",
     At(Kind::kInvalidUtf8, 1, 1, 0)},
};

TEST(TranscoderTest, CasesWholeAndInPiecesWithEveryKernel) {
  perekod::testing::ForEachKernelLevel([] {
    for (const Case& c : kCases) {
      // The first size exceeds every input, so it feeds each whole. The small ones move the cuts:
      // in pieces of 2, "a\r\nbc日" splits as "a\r", "\nb", and the LF must not count as a second
      // line break.
      for (std::size_t piece : {std::size_t{100000}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                std::size_t{5}}) {
        // Pass hands over to Convert unless it is UTF-8 to UTF-8 with line ends kept and the first
        // piece is through, so only the smaller sizes reach its in-place path.
        for (const bool pass : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) +
                       (pass ? ", passed" : ""));
          const Result r = Transcode(c.options, c.in, piece, pass);
          EXPECT_EQ(r.out, c.out);
          EXPECT_EQ(r.failure.kind, c.failure.kind);
          EXPECT_EQ(r.failure.line, c.failure.line);
          EXPECT_EQ(r.failure.column, c.failure.column);
          EXPECT_EQ(r.failure.offset, c.failure.offset);
          EXPECT_EQ(r.failure.code_point, c.failure.code_point);
          EXPECT_EQ(r.replaced, c.replaced);
        }
      }
    }
  });
}

// Long texts cross the kernels' blocks: a failure deep inside still has its exact position, and
// converting there and back gives the text again.
TEST(TranscoderTest, LongTextsRoundTripAndPlaceFailures) {
  // Lines hold 0 to 96 two-byte letters plus 7 more bytes. Each length is odd, so successive lines
  // start at alternating even and odd offsets and the letters meet block and piece edges in both
  // alignments. All three pages hold every character used.
  std::string utf;
  for (int line = 0; line < 300; ++line) {
    for (int k = 0; k < line % 97; ++k) utf += (k % 7 == 0) ? "ж" : "щ";
    utf += "ё ab\r\n";
  }
  perekod::testing::ForEachKernelLevel([&] {
    for (Encoding page : {kKoi, kWin, kDos}) {
      SCOPED_TRACE(EncodingName(page));
      const Result there = Transcode(Opt(kUtf, page), utf, 4096);
      ASSERT_EQ(there.failure.kind, Kind::kNone);
      EXPECT_EQ(Transcode(Opt(page, kUtf), there.out, 4093).out, utf);

      std::string bad = utf;
      std::size_t line_start = 0;  // of line 251, which begins with 56 two-byte letters
      for (int k = 0; k < 250; ++k) line_start = bad.find("\r\n", line_start) + 2;
      // Seven letters of two bytes each, so the insertion falls between characters and the
      // expected column is 8, at offset 23454 + 14 = 23468, well past the first pieces of 1000.
      bad.insert(line_start + 2 * 7, "\xE2\x84\xA2");  // ™ after 7 characters
      const std::uint64_t line = 251;
      const Result r = Transcode(Opt(kUtf, page), bad, 1000);
      if (page == kWin) {  // ™ is 0x99 there
        EXPECT_EQ(r.failure.kind, Kind::kNone);
        continue;
      }
      EXPECT_EQ(r.failure.kind, Kind::kUnrepresentable);
      EXPECT_EQ(r.failure.line, line);
      EXPECT_EQ(r.failure.column, 8u);
      EXPECT_EQ(r.failure.offset, line_start + 14);
    }
    // UTF-8 checked where it lies: the same text before a fault deep inside, the same place.
    std::string bad = utf;
    // Placed right after a line break, so the bad byte follows just "ab" and its column is 3. It
    // lies beyond the middle of the text, thus after the first piece for both sizes, where Pass no
    // longer copies.
    bad.insert(bad.find("\r\n", bad.size() / 2) + 2, "ab\xFF");
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{4093}}) {
      const Result copied = Transcode(Opt(kUtf, kUtf), bad, piece);
      const Result passed = Transcode(Opt(kUtf, kUtf), bad, piece, true);
      EXPECT_EQ(copied.failure.kind, Kind::kInvalidUtf8);
      EXPECT_EQ(copied.failure.column, 3u);
      EXPECT_EQ(passed.out, copied.out);
      EXPECT_EQ(passed.failure.kind, copied.failure.kind);
      EXPECT_EQ(passed.failure.line, copied.failure.line);
      EXPECT_EQ(passed.failure.column, copied.failure.column);
      EXPECT_EQ(passed.failure.offset, copied.failure.offset);
    }
  });
}

// The check happens in the constructor, before any input: € is missing from KOI8-R but present in
// Windows-1251. The last two lines take UTF-8 at its limits, the highest code point and the first
// surrogate.
TEST(TranscoderTest, ReplacementMustBeInTheTarget) {
  EXPECT_THROW(Transcoder(Opt(kUtf, kKoi, Eol::kKeep, false, U'€')), std::invalid_argument);
  EXPECT_NO_THROW(Transcoder(Opt(kUtf, kWin, Eol::kKeep, false, U'€')));
  EXPECT_TRUE(CanEncode(kUtf, 0x10FFFF));
  EXPECT_FALSE(CanEncode(kUtf, 0xD800));
}

TEST(TranscoderTest, EolNames) {
  EXPECT_EQ(ParseEol("keep"), Eol::kKeep);
  EXPECT_EQ(ParseEol("crlf"), Eol::kCrlf);
  EXPECT_EQ(ParseEol("lf"), Eol::kLf);
  // Names are matched exactly, without case folding.
  EXPECT_EQ(ParseEol("CRLF"), std::nullopt);
}

}  // namespace
}  // namespace perekod::transcode
