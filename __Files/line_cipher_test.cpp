// Tests of the line cipher: the shift table against its generating rule, the byte rule over all
// 256 byte values, and CryptTextFile on real files (row cycling, text line rules, the code-page
// wrap, round trips and their documented exceptions, long lines, failures, the in-place step).
#include "__Files/line_cipher.h"

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "__Files/files_test_util.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "simd/kernels.h"
#include "testing/kernel_levels.h"

namespace perekod::files {
namespace {

using LineCipherTest = testutil::TempDirTest;
using namespace std::string_literals;

constexpr bool kEncrypt = false;
constexpr bool kDecrypt = true;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s.push_back(static_cast<char>(v));
  return s;
}

int At(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The table must be exactly what its documented rule gives; it is stored as constants so that no
// math library can ever change it.
TEST(ShiftTableTest, MatchesGeneratingRule) {
  ShiftTableType expected{};
  std::int32_t counter = 3;
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 255; ++c) {
      if (++counter > 7) counter = 1;
      std::int32_t v =
          std::abs(static_cast<std::int32_t>(std::sin(static_cast<double>(r * c)) * 13.0) + counter);
      if (v > 18) v = 3;
      if (v > 17) v = 8;
      if (v > 16) v = 13;
      if (v < 1) v += 5;
      expected[r][c] = static_cast<std::uint8_t>(v);
    }
  }
  const ShiftTableType& table = ShiftTable();
  for (int r = 0; r <= 4; ++r) {
    for (int c = 0; c <= 255; ++c) {
      SCOPED_TRACE(::testing::Message() << "row " << r << " position " << c);
      ASSERT_EQ(table[r][c], expected[r][c]);
      if (r >= 1 && c >= 1) {
        ASSERT_GE(table[r][c], 1);
        ASSERT_LE(table[r][c], 16);
      }
    }
  }
}

TEST(ShiftTableTest, PositionsBeyond255CycleThroughOneTo255) {
  const ShiftTableType& table = ShiftTable();
  for (int r = 1; r <= 4; ++r) {
    SCOPED_TRACE(r);
    for (std::size_t p = 1; p <= 255; ++p) {
      ASSERT_EQ(ShiftAt(r, p), table[r][p]);
      ASSERT_EQ(ShiftAt(r, p + 255), table[r][p]);
      ASSERT_EQ(ShiftAt(r, p + 255 * 4000), table[r][p]);
    }
    EXPECT_EQ(ShiftAt(r, 256), table[r][1]);
    EXPECT_EQ(ShiftAt(r, 510), table[r][255]);
    EXPECT_EQ(ShiftAt(r, 511), table[r][1]);
  }
}

// Every byte value at positions on both sides of the 255 wrap, in both directions, with every
// kernel level.
TEST(ShiftLineTest, ByteRuleForAllBytes) {
  perekod::testing::ForEachKernelLevel([] {
    constexpr std::size_t kLength = 700;
    for (int row = 1; row <= 4; ++row) {
      for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(::testing::Message() << "row " << row << " byte " << b);
        const std::string plain(kLength, static_cast<char>(b));
        std::string up = plain;
        std::string down = plain;
        ShiftLine(up, row, kEncrypt);
        ShiftLine(down, row, kDecrypt);
        ASSERT_EQ(up.size(), kLength);
        ASSERT_EQ(down.size(), kLength);
        for (std::size_t i = 0; i < kLength; ++i) {
          const int k = ShiftAt(row, i + 1);
          const int want_up = b <= 32 ? b : (b + k > 255 ? 255 : b + k);
          const int want_down = b <= 32 ? b : (b - k > 0 ? b - k : 0);
          ASSERT_EQ(At(up, i), want_up) << "position " << i + 1;
          ASSERT_EQ(At(down, i), want_down) << "position " << i + 1;
          // Encryption never turns a byte into a space or control byte.
          if (b > 32) {
            ASSERT_GT(At(up, i), 32);
          }
        }
      }
    }
  });
}

TEST(ShiftLineTest, EdgeBytes) {
  std::string s = Bytes({255, 33, 32, 0, 9});
  ShiftLine(s, 1, kEncrypt);
  EXPECT_EQ(s, Bytes({255, 33 + ShiftAt(1, 2), 32, 0, 9}));
  ShiftLine(s, 1, kDecrypt);
  EXPECT_EQ(s, Bytes({255 - ShiftAt(1, 1), 33, 32, 0, 9}));

  std::string empty;
  ShiftLine(empty, 3, kEncrypt);
  EXPECT_EQ(empty, "");
}

// Every kernel level gives the plain loop's bytes on seeded text (letters, spaces, control and
// high bytes) whose lines end at every offset of a vector block and around the 255-position wrap,
// read and written through buffers of a few bytes, of a few hundred (stretches cut inside and
// between vector blocks, between a CR and its LF) and through the usual ones.
TEST_F(LineCipherTest, KernelsMatchThePlainLoopAtBlockAndLineEdges) {
  std::mt19937 rng(17);
  std::string text;
  for (std::size_t len = 0; len < 300; ++len) {
    for (std::size_t i = 0; i < len; ++i) {
      const unsigned pick = rng() % 8;
      text += static_cast<char>(pick == 0   ? ' '
                                : pick == 1 ? static_cast<int>(rng() % 33)
                                            : static_cast<int>(rng() % 256));
    }
    text += (len % 7 == 0) ? "\r" : "\r\n";
  }
  text.erase(std::remove(text.begin(), text.end(), '\x1a'), text.end());
  text += std::string(1000, '\xE0') + "\r\n" + std::string(70000, 'x');
  WriteBytes(Path("in"), text);
  for (const rt::TextBufferSizes sizes :
       {rt::TextBufferSizes{}, rt::TextBufferSizes{7, 13}, rt::TextBufferSizes{301, 127}}) {
    rt::SetTextBufferSizes(sizes);
    for (const bool decrypt : {kEncrypt, kDecrypt}) {
      for (const bool wrap : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "decrypt " << decrypt << " wrap " << wrap << " read buffer " << sizes.read);
        std::string plain;
        std::int32_t lines = 0;
        {
          const simd::ScopedLevel level(simd::Level::kPlain);
          lines = CryptTextFile(decrypt, wrap, false, Path("in"), Path("plain"));
          plain = ReadBytes(Path("plain"));
        }
        ASSERT_GT(lines, 300);
        perekod::testing::ForEachKernelLevel([&] {
          EXPECT_EQ(CryptTextFile(decrypt, wrap, false, Path("in"), Path("out")), lines);
          EXPECT_EQ(ReadBytes(Path("out")), plain);
        });
      }
    }
  }
  rt::SetTextBufferSizes({});
}

// ---------------------------------------------------------------------------------------------
// CryptTextFile on files.

// Encrypts (or decrypts) `lines` with rows 1, 2, 3, 4, 1, ... and joins them with CR LF, without
// any code-page step.
std::string ShiftedLines(std::initializer_list<std::string> lines, bool decrypt) {
  std::string out;
  int row = 0;
  for (std::string line : lines) {
    row = row % 4 + 1;
    ShiftLine(line, row, decrypt);
    out += line + "\r\n";
  }
  return out;
}

TEST_F(LineCipherTest, EmptyInputGivesEmptyOutput) {
  WriteBytes(Path("in"), "");
  WriteBytes(Path("out"), "old contents");
  EXPECT_EQ(CryptTextFile(kEncrypt, true, false, Path("in"), Path("out")), 0);
  EXPECT_TRUE(Exists(Path("out")));
  EXPECT_EQ(ReadBytes(Path("out")), "");
}

TEST_F(LineCipherTest, UnopenableInputIsSilentAndTouchesNothing) {
  WriteBytes(Path("out"), "old contents");
  const int fds = OpenDescriptors();
  EXPECT_EQ(CryptTextFile(kEncrypt, true, true, Path("missing"), Path("out")), 0);
  EXPECT_EQ(CryptTextFile(kDecrypt, true, true, dir_, Path("out")), 0);
  EXPECT_EQ(CryptTextFile(kEncrypt, false, false, Path("missing"), Path("new")), 0);
  EXPECT_EQ(ReadBytes(Path("out")), "old contents");
  EXPECT_FALSE(Exists(Path("new")));
  EXPECT_EQ(OpenDescriptors(), fds);
}

// The row advances on every line, empty ones included, and comes back to 1 on line 5.
TEST_F(LineCipherTest, RowsCycleOverEveryLine) {
  WriteBytes(Path("in"), "!\r\n!\r\n!\r\n!\r\n!\r\n!\r\n");
  ASSERT_EQ(CryptTextFile(kEncrypt, false, false, Path("in"), Path("out")), 6);
  std::string expected;
  for (const int row : {1, 2, 3, 4, 1, 2}) expected += Bytes({33 + ShiftAt(row, 1), 13, 10});
  EXPECT_EQ(ReadBytes(Path("out")), expected);

  WriteBytes(Path("in"), "\r\n!!");
  ASSERT_EQ(CryptTextFile(kEncrypt, false, false, Path("in"), Path("out")), 2);
  EXPECT_EQ(ReadBytes(Path("out")), Bytes({13, 10, 33 + ShiftAt(2, 1), 33 + ShiftAt(2, 2), 13, 10}));
}

// Lines follow the text line rules: CR LF and lone CR end a line, a lone LF is data, Ctrl-Z ends
// the text, and every line written ends in CR LF.
TEST_F(LineCipherTest, TextLineRules) {
  struct Case {
    const char* name;
    std::string input;
    std::int32_t lines;
    std::string expected;
  };
  const Case cases[] = {
      {"CR LF, lone CR, no final break", "ab cd\r\nef\rgh", 3,
       ShiftedLines({"ab cd", "ef", "gh"}, kEncrypt)},
      {"LF alone is data", "one\ntwo\nthree\n", 1, ShiftedLines({"one\ntwo\nthree\n"}, kEncrypt)},
      {"Ctrl-Z ends the text", "x y\r\nz\x1a\r\nhidden\r\n", 2, ShiftedLines({"x y", "z"}, kEncrypt)},
      {"Ctrl-Z at the start", "\x1a" "abc", 0, ""},
      {"blank lines", "\r\n\r\n\r\n", 3, "\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("in"), c.input);
    EXPECT_EQ(CryptTextFile(kEncrypt, false, false, Path("in"), Path("out")), c.lines);
    EXPECT_EQ(ReadBytes(Path("out")), c.expected);
  }
}

// The wrap runs WinToDos before shifting when encrypting and DosToWin after shifting back when
// decrypting; without it no code-page step runs at all.
TEST_F(LineCipherTest, CodePageWrap) {
  // Windows-1251 А (0xC0) and я (0xFF); code page 866 А is 0x80, я is 0xEF.
  WriteBytes(Path("in"), "\xC0\xFF");
  ASSERT_EQ(CryptTextFile(kEncrypt, true, false, Path("in"), Path("out")), 1);
  EXPECT_EQ(ReadBytes(Path("out")), Bytes({0x80 + ShiftAt(1, 1), 0xEF + ShiftAt(1, 2), 13, 10}));

  ASSERT_EQ(CryptTextFile(kEncrypt, false, false, Path("in"), Path("out")), 1);
  EXPECT_EQ(ReadBytes(Path("out")),
            Bytes({std::min(0xC0 + ShiftAt(1, 1), 255), 255, 13, 10}));

  // Decrypting shifts back first, then maps code page 866 to Windows-1251.
  WriteBytes(Path("in"), Bytes({0x80 + ShiftAt(1, 1), 0xE0 + ShiftAt(1, 2)}));
  ASSERT_EQ(CryptTextFile(kDecrypt, true, false, Path("in"), Path("out")), 1);
  EXPECT_EQ(ReadBytes(Path("out")), "\xC0\xF0\r\n");
  ASSERT_EQ(CryptTextFile(kDecrypt, false, false, Path("in"), Path("out")), 1);
  EXPECT_EQ(ReadBytes(Path("out")), "\x80\xE0\r\n");
}

// Text whose bytes stay at or below 255 - 16 once the code-page step has run comes back exactly,
// in the normalised line form: Russian text in Windows-1251 with the wrap (code page 866 letters
// end at 0xEF), Russian text in code page 866 without it.
TEST_F(LineCipherTest, RoundTripGivesTheTextBack) {
  struct Case {
    const char* name;
    bool wrap;
    std::string text;
    std::string normalised;
  };
  const Case cases[] = {
      {"Windows-1251 with wrap", true,
       "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n"             // Привет, мир!
       "\t\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8 (1-2-3)\r"  // Съешь же ещё (1-2-3)
       "\r\n"
       "last line ~{|}",
       "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n"
       "\t\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8 (1-2-3)\r\n"
       "\r\n"
       "last line ~{|}\r\n"},
      {"code page 866 without wrap", false,
       "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n"  // Привет, мир!
       "\t\x91\xEA\xA5\xE8\xEC (1-2-3)\r"            // Съешь (1-2-3)
       "\r\n"
       "last line ~{|}",
       "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n"
       "\t\x91\xEA\xA5\xE8\xEC (1-2-3)\r\n"
       "\r\n"
       "last line ~{|}\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("plain"), c.text);
    ASSERT_EQ(CryptTextFile(kEncrypt, c.wrap, false, Path("plain"), Path("cipher")), 4);
    const std::string cipher = ReadBytes(Path("cipher"));
    EXPECT_NE(cipher, c.normalised);
    EXPECT_EQ(cipher.size(), c.normalised.size());
    ASSERT_EQ(CryptTextFile(kDecrypt, c.wrap, false, Path("cipher"), Path("back")), 4);
    EXPECT_EQ(ReadBytes(Path("back")), c.normalised);
  }
}

// The documented places where a round trip does not give the byte back.
TEST_F(LineCipherTest, RoundTripExceptions) {
  const std::string line = Bytes({0xFF, 0x85, 0xA0, 0xFA, 33});
  struct Case {
    const char* name;
    bool wrap;
    std::string expected;
  };
  const Case cases[] = {
      // 255 + shift saturates and comes back lowered by its shift.
      {"no wrap", false, Bytes({255 - ShiftAt(1, 1), 0x85, 0xA0, 0xFA, 33, 13, 10})},
      // WinToDos leaves 0x85 and 0xA0, DosToWin raises them by 0x40; я (0xFF) survives as 0xEF.
      {"wrap", true, Bytes({0xFF, 0xC5, 0xE0, 0xFA, 33, 13, 10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("plain"), line);
    ASSERT_EQ(CryptTextFile(kEncrypt, c.wrap, false, Path("plain"), Path("cipher")), 1);
    ASSERT_EQ(CryptTextFile(kDecrypt, c.wrap, false, Path("cipher"), Path("back")), 1);
    EXPECT_EQ(ReadBytes(Path("back")), c.expected);
  }
}

// A line far longer than the table and than the streaming piece: positions continue across the
// pieces exactly as if the line were shifted whole.
TEST_F(LineCipherTest, LongLinesStreamWithContinuousPositions) {
  std::string long_line(300001, '\0');
  for (std::size_t i = 0; i < long_line.size(); ++i) {
    long_line[i] = static_cast<char>(33 + (i * 31 + i / 1000) % 200);
  }
  WriteBytes(Path("plain"), long_line + "\r\nshort");
  ASSERT_EQ(CryptTextFile(kEncrypt, false, false, Path("plain"), Path("cipher")), 2);
  EXPECT_EQ(ReadBytes(Path("cipher")), ShiftedLines({long_line, "short"}, kEncrypt));
  // Every byte is at most 232, so nothing saturates and the round trip is exact.
  ASSERT_EQ(CryptTextFile(kDecrypt, false, false, Path("cipher"), Path("back")), 2);
  EXPECT_EQ(ReadBytes(Path("back")), long_line + "\r\nshort\r\n");
}

// The share rule refuses to create the output while the same file is open as input, so a file
// is never encrypted onto itself.
TEST_F(LineCipherTest, SameInputAndOutputRaisesAndKeepsTheFile) {
  WriteBytes(Path("both"), "secret text\r\n");
  const std::string names[] = {Path("both"), dir_ + "/./both"};
  for (const std::string& output : names) {
    SCOPED_TRACE(output);
    const int fds = OpenDescriptors();
    try {
      CryptTextFile(kEncrypt, true, true, Path("both"), output);
      ADD_FAILURE() << "no error raised";
    } catch (const rt::IoError& e) {
      EXPECT_EQ(e.code(), 32);
      EXPECT_STREQ(e.what(), "I/O error 32");
    }
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(ReadBytes(Path("both")), "secret text\r\n");
  }
}

TEST_F(LineCipherTest, OutputThatCannotBeCreatedRaisesAfterClosingInput) {
  WriteBytes(Path("in"), "text\r\n");
  ASSERT_TRUE(std::filesystem::create_directory(Path("subdir")));
  struct Case {
    const char* name;
    std::string output;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"missing directory", Path("nodir/out"), 3, "Invalid filename"},
      {"directory", Path("subdir"), 5, "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fds = OpenDescriptors();
    try {
      CryptTextFile(kEncrypt, true, true, Path("in"), c.output);
      ADD_FAILURE() << "no error raised";
    } catch (const rt::IoError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(OpenDescriptors(), fds);
  }
  EXPECT_EQ(ReadBytes(Path("in")), "text\r\n");
}

// A write failure ends the run quietly: no error, both files closed, the count says how many
// lines the writer accepted, and the in-place step does not run.
#if !defined(_WIN32)  // Windows has no device that is always full
TEST_F(LineCipherTest, WriteFailureEndsTheRunQuietly) {
  std::string text;
  constexpr int kLines = 20000;  // about 1 MB, far beyond the writer's buffer
  for (int i = 0; i < kLines; ++i) text += "line of text number " + std::to_string(i) + " ...\r\n";
  WriteBytes(Path("in"), text);
  const int fds = OpenDescriptors();
  const std::int32_t written = CryptTextFile(kEncrypt, true, true, Path("in"), "/dev/full");
  EXPECT_GE(written, 0);
  EXPECT_LT(written, kLines);
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_EQ(ReadBytes(Path("in")), text);
}
#endif

TEST_F(LineCipherTest, InPlaceReplacesTheInputAfterACompleteRun) {
  const std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2\r\nworld\rlast";
  WriteBytes(Path("file"), text);
  ASSERT_EQ(CryptTextFile(kEncrypt, true, false, Path("file"), Path("reference")), 3);
  const std::string cipher = ReadBytes(Path("reference"));

  ASSERT_EQ(CryptTextFile(kEncrypt, true, true, Path("file"), Path("work")), 3);
  EXPECT_EQ(ReadBytes(Path("file")), cipher);
  EXPECT_FALSE(Exists(Path("work")));

  ASSERT_EQ(CryptTextFile(kDecrypt, true, true, Path("file"), Path("work")), 3);
  EXPECT_EQ(ReadBytes(Path("file")), "\xCF\xF0\xE8\xE2\xE5\xF2\r\nworld\r\nlast\r\n");
  EXPECT_FALSE(Exists(Path("work")));
}

// CryptLines with StopWhenLossy stops at the first line whose round trip would change it, before
// writing it; on text that survives it writes what CryptTextFile writes. A write failure ends the
// run with the runtime's code instead of quietly.
TEST_F(LineCipherTest, CryptLinesFindsTheLinesARoundTripWouldChange) {
  struct Case {
    const char* name;
    bool decrypt;
    bool wrap;
    std::string text;
    bool lossy;
    std::uint64_t lines;  // written before the stop
  };
  const std::string clean = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n\r\nplain ~{|}\r\n";
  const Case cases[] = {
      {"clean text, wrap", false, true, clean, false, 3},
      {"clean text, no wrap", false, false, "ASCII only\r\n~}|\r\n", false, 2},
      {"yo in the second line", false, true, "ok\r\n\xC5\xA8\r\n", true, 1},        // Ё
      {"guillemet", false, true, "\xAB quote\r\n", true, 0},                     // «
      {"no-break space", false, true, "a\xA0" "b\r\n", true, 0},
      {"byte 255 without wrap", false, false, "ok\r\nok\r\n\xFF\r\n", true, 2},
      {"decrypting bytes no encryption gives", true, false, "!\r\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("in"), c.text);
    rt::TextReader reader;
    rt::TextWriter writer;
    ASSERT_EQ(reader.Open(Path("in")), rt::kOk);
    ASSERT_EQ(writer.Create(Path("out")), rt::kOk);
    const CryptRun run = CryptLines({c.decrypt, c.wrap, /*stop_when_lossy=*/true}, reader, writer);
    writer.Close();
    EXPECT_EQ(run.lossy, c.lossy);
    EXPECT_EQ(run.complete, !c.lossy);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.error, rt::kOk);
    if (!c.lossy) {
      ASSERT_EQ(CryptTextFile(c.decrypt, c.wrap, false, Path("in"), Path("reference")),
                static_cast<std::int32_t>(c.lines));
      EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("reference")));
    }
  }

  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line of text number " + std::to_string(i) + "\r\n";
  WriteBytes(Path("in"), text);
  rt::TextReader reader;
  rt::TextWriter writer;
  ASSERT_EQ(reader.Open(Path("in")), rt::kOk);
  ASSERT_EQ(writer.Create("/dev/full"), rt::kOk);
  const CryptRun run =
      CryptLines({.decrypt = kEncrypt, .dos_wrap = true, .stop_when_lossy = false}, reader, writer);
  EXPECT_FALSE(run.complete);
  EXPECT_EQ(run.error, rt::kDiskFull);
  writer.CloseQuietly();
}

}  // namespace
}  // namespace perekod::files
