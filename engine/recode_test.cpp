// Tests of the recode loop over real files: all five modes, the line rules, streaming of lines
// longer than one piece, and the failures of the path-based form.
#include "engine/recode.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <random>
#include <string>

#include "__Str/codepages.h"
#include "__Str/translit.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "testing/kernel_levels.h"
#include "testing/test_files.h"

namespace perekod::engine {
namespace {

using perekod::testing::Exists;
using perekod::testing::ReadBytes;
using perekod::testing::TempDir;
using perekod::testing::WriteBytes;

// "Привет, мир" in the three code pages (published tables, typed in).
constexpr const char* kKoi = "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2";
constexpr const char* kWin = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0";
constexpr const char* kDos = "\x8f\xe0\xa8\xa2\xa5\xe2, \xac\xa8\xe0";

// Lines with CR LF, an empty line, an LF inside a line, a lone CR and no final break.
std::string Source(const std::string& w) { return w + "\r\n\r\n" + w + "\nx\r" + "end"; }
std::string Result(const std::string& w) { return w + "\r\n\r\n" + w + "\nx\r\nend\r\n"; }

TEST(RecodeFile, ModesAndLineRules) {
  const std::string kTranslitIn = "  \xcf\xf0\xe8\xe2\xe5\xf2,   \xec\xe8\xf0  ";  // "  Привет,   мир  "
  const struct {
    const char* name;
    int mode;
    std::string source;
    std::string expected;
  } kCases[] = {
      {"0 KOI8-R to Windows", 0, Source(kKoi), Result(kWin)},
      {"below 0 acts as 0", -3, Source(kKoi), Result(kWin)},
      {"1 Windows to KOI8-R", 1, Source(kWin), Result(kKoi)},
      {"2 Windows to DOS", 2, Source(kWin), Result(kDos)},
      {"3 DOS to Windows", 3, Source(kDos), Result(kWin)},
      {"4 transliteration", 4, kTranslitIn + "\r\n\r\n" + kTranslitIn + "\nx\rend",
       "Privet, mir\r\n\r\nPrivet, mir \nx\r\nend\r\n"},
      {"4 a line of spaces becomes empty", 4, "   \r\n\xff", "\r\nja\r\n"},
      // " ь ь а ь  ь б ь ": each word of empty text keeps its separator inside the line.
      {"4 words of empty text", 4, " \xfc \xfc \xe0 \xfc  \xfc \xe1 \xfc \r\n", "a   b\r\n"},
      {"unknown mode copies", 7, Source(kWin), Result(kWin)},
      {"empty source", 0, "", ""},
      {"Ctrl-Z ends the text", 0, "ab\r\n\xf0\xd2\x1a" "cd\r\nef", "ab\r\n\xcf\xf0\r\n"},
      {"Ctrl-Z at a line start", 2, "ab\r\n\x1a\r\nmore", "ab\r\n"},
      {"break at the end adds no line", 1, "a\r\n", "a\r\n"},
      {"two breaks give an empty line", 3, "a\r\r", "a\r\n\r\n"},
  };
  TempDir dir;
  // The default buffers, and buffers so small that every line spans many pieces and many
  // flushes of the output.
  const rt::TextBufferSizes kSizes[] = {{}, {1, 1}, {2, 3}, {5, 2}, {16, 7}};
  const rt::TextBufferSizes before = rt::GetTextBufferSizes();
  for (const rt::TextBufferSizes& sizes : kSizes) {
    SCOPED_TRACE("buffers " + std::to_string(sizes.read) + "/" + std::to_string(sizes.write));
    rt::SetTextBufferSizes(sizes);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      WriteBytes(dir.File("in.txt"), c.source);
      EXPECT_TRUE(RecodeFileByName(dir.File("in.txt"), dir.File("out.txt"), c.mode));
      EXPECT_EQ(ReadBytes(dir.File("out.txt")), c.expected);
    }
  }
  rt::SetTextBufferSizes(before);
}

// Lines longer than one piece: the streamed result must equal converting the whole line at once,
// including transliteration words and space runs that straddle piece boundaries.
TEST(RecodeFile, LinesLongerThanOnePiece) {
  std::string line;
  for (std::size_t i = 0; line.size() < 3 * kRecodePieceSize + 1000; ++i) {
    line += (i % 7 == 0) ? "   " : " ";
    line += "\xd9\xf3\xea\xe0-\xfc\xfc\xe9 ";  // "Щука-ььй "
    line.push_back(static_cast<char>(0x80 + i % 128));
  }
  line += "  ";
  // A run of spaces exactly across the first piece boundary.
  line.replace(kRecodePieceSize - 5, 10, std::string(10, ' '));
  TempDir dir;
  WriteBytes(dir.File("in.txt"), line + "\r\nshort\r\n" + line);
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    std::string whole = line;
    std::string tail = "short";
    using Map = void (*)(std::string&);
    const Map kMaps[] = {str::KoiToWin, str::WinToKoi, str::WinToDos, str::DosToWin,
                         str::TranslitLine};
    kMaps[mode](whole);
    kMaps[mode](tail);
    ASSERT_TRUE(RecodeFileByName(dir.File("in.txt"), dir.File("out.txt"), mode));
    const std::string out = ReadBytes(dir.File("out.txt"));
    EXPECT_TRUE(out == whole + "\r\n" + tail + "\r\n" + whole + "\r\n")
        << "output of " << out.size() << " bytes differs";
  }
}

// Transliteration takes whole lines from the reader's buffer many at a time and maps the regular
// ones byte by byte; the result must be what the line loop (Eof, ReadLine, TranslitLine,
// WriteLine) makes, at every kernel level, with buffers of a few bytes and the usual ones, on
// seeded text where regular lines mix with every kind of irregular one.
TEST(RecodeFile, TranslitOfWholeLinesEqualsTheLineLoop) {
  const char* const kPieces[] = {"\xcf\xf0\xe8\xe2\xe5\xf2",
                                 "\xec\xe8\xf0,",
                                 "\xfc",
                                 "\xdc\xfc",
                                 "\xff\xe9\xf9",
                                 " ",
                                 " ",
                                 " ",
                                 "  ",
                                 "\r\n",
                                 "\r\n",
                                 "\r",
                                 "\n",
                                 "\t",
                                 "x",
                                 "\xa8\xb8"};
  std::mt19937 rng(42);
  std::string text;
  while (text.size() < 100000) text += kPieces[rng() % std::size(kPieces)];
  text += std::string(5000, 'a') + " \r\n" + "\x1a" + "after the end";
  TempDir dir;
  WriteBytes(dir.File("in.txt"), text);

  std::string want;
  {
    rt::TextReader in;
    ASSERT_EQ(in.Open(dir.File("in.txt")), rt::kOk);
    std::string line;
    while (!in.Eof()) {
      in.ReadLine(line);
      if (!line.empty()) str::TranslitLine(line);
      want += line + "\r\n";
    }
  }
  for (const rt::TextBufferSizes sizes :
       {rt::TextBufferSizes{}, rt::TextBufferSizes{1, 1}, rt::TextBufferSizes{64, 7},
        rt::TextBufferSizes{4093, 100}}) {
    SCOPED_TRACE(::testing::Message() << "buffers " << sizes.read << ", " << sizes.write);
    rt::SetTextBufferSizes(sizes);
    perekod::testing::ForEachKernelLevel([&] {
      ASSERT_TRUE(RecodeFileByName(dir.File("in.txt"), dir.File("out.txt"), kModeTranslit));
      const std::string out = ReadBytes(dir.File("out.txt"));
      ASSERT_EQ(out.size(), want.size());
      ASSERT_TRUE(out == want);
    });
  }
  rt::SetTextBufferSizes({});
}

#if !defined(_WIN32)  // the memory bound is set with fork and setrlimit
// A line of millions of words of empty text (" ь" repeated) that ends in a word of text: all
// their separators stand in the output, but they are held back only as a count, so the recode
// holds no more memory for this line than for any other. Run in a child process whose address
// space may grow by only a few MiB past what the reader, the writer and the tables already hold;
// the run's separators alone are more than that.
TEST(RecodeFile, WordsOfEmptyTextKeepMemoryBounded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  constexpr std::size_t kWords = std::size_t{12} << 20;
  constexpr std::size_t kGrowth = std::size_t{8} << 20;
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string out = dir.File("out.txt");
  {
    std::string chunk;
    for (int i = 0; i < 4096; ++i) chunk += "\x20\xfc";  // " ь"
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    for (std::size_t i = 0; i < kWords / 4096; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fputs(" y\r\n", f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      rt::TextReader source;
      rt::TextWriter target;
      if (source.Open(in) == 0 && target.Create(out) == 0) {
        std::string warm = "\xe0\xe1";
        str::TranslitLine(warm);  // builds the tables
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
          std::fclose(statm);
        }
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{now + kGrowth, now + kGrowth};
        if (pages > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0) {
          RecodeFile(source, target, kModeTranslit);
          target.Close();
          status = 0;
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      status = 2;
    } catch (...) {
      status = 3;
    }
    ::_exit(status);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "child status " << wstatus;
  const std::string result = ReadBytes(out);
  EXPECT_TRUE(result == "x" + std::string(kWords + 1, ' ') + "y\r\n")
      << "output of " << result.size() << " bytes differs";
}

#endif

TEST(RecodeFileByName, Failures) {
  TempDir dir;
  WriteBytes(dir.File("in.txt"), "text\r\n");
  WriteBytes(dir.File("old.txt"), "old");

  // A missing source: false, nothing created or touched.
  EXPECT_FALSE(RecodeFileByName(dir.File("missing.txt"), dir.File("out.txt"), 0));
  EXPECT_FALSE(Exists(dir.File("out.txt")));
  EXPECT_FALSE(RecodeFileByName(dir.File("missing.txt"), dir.File("old.txt"), 0));
  EXPECT_EQ(ReadBytes(dir.File("old.txt")), "old");
  // A directory as the source cannot be opened either.
  EXPECT_FALSE(RecodeFileByName(dir.path(), dir.File("out.txt"), 0));

  const struct {
    const char* name;
    std::string target;
    int code;
    const char* message;
  } kRaising[] = {
      {"target is the source", dir.File("in.txt"), rt::kSharingViolation, "I/O error 32"},
      {"target in a missing directory", dir.File("no/out.txt"), rt::kInvalidFilename,
       "Invalid filename"},
      {"target is a directory", dir.path(), rt::kAccessDenied, "File access denied"},
#if !defined(_WIN32)
      {"full disk", "/dev/full", rt::kDiskFull, "Disk full"},
#endif
  };
  for (const auto& c : kRaising) {
    SCOPED_TRACE(c.name);
    try {
      RecodeFileByName(dir.File("in.txt"), c.target, 0);
      ADD_FAILURE() << "no error raised";
    } catch (const rt::IoError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_STREQ(e.what(), c.message);
    }
    // The source is closed again: it can be replaced now, and it kept its bytes.
    EXPECT_EQ(ReadBytes(dir.File("in.txt")), "text\r\n");
    rt::TextWriter probe;
    EXPECT_EQ(probe.Create(dir.File("probe.txt")), rt::kOk);
  }
  rt::TextWriter writer;
  EXPECT_EQ(writer.Create(dir.File("in.txt")), 0) << "the source is still held open";
}

}  // namespace
}  // namespace perekod::engine
