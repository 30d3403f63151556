// Tests of `perekod-cli fix` as a user runs it: standard input to standard output, a file with
// CR LF, LF, a byte-order mark and no final break, --check, --explain, --dry-run, --whole, a
// single-byte input and target, and --in-place over a tree (with backups, leaving files with
// nothing to repair untouched).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_test_util.h"

namespace perekod::cli {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadBytes;
using testing::RunCli;
using testing::TempDir;
using testing::Win;
using testing::WriteBytes;

// Three broken lines (UTF-8 read as Windows-1251, as Windows-1252, Windows-1251 read as KOI8-R)
// between clean ones; a byte-order mark, CR LF and LF, no final line break.
const std::string kBroken =
    "\xEF\xBB\xBFРџСЂРёРІРµС‚, РєР°Рє РґРµР»Р°?\r\n"
    "clean line, code: x = a[i] + 1;\r\n"
    "ÐŸÑ€Ð¸Ð²ÐµÑ‚, ÐºÐ°Ðº Ð´ÐµÐ»Ð°?\n"
    "Привет, как дела?\n"
    "оПХБЕР, ЙЮЙ ДЕКЮ?";
const std::string kFixed =
    "\xEF\xBB\xBFПривет, как дела?\r\n"
    "clean line, code: x = a[i] + 1;\r\n"
    "Привет, как дела?\n"
    "Привет, как дела?\n"
    "Привет, как дела?";

class FixTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(FixTest, RepairsEachBrokenLineAndKeepsTheRestByteForByte) {
  WriteBytes(dir_.File("in.txt"), kBroken);
  const auto piped = RunCli(dir_, {"fix"}, dir_.File("in.txt"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, kFixed);
  EXPECT_EQ(piped.err, "");

  const auto to_file = RunCli(dir_, {"fix", dir_.File("in.txt"), "-o", dir_.File("out.txt")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(ReadBytes(dir_.File("out.txt")), kFixed);

  // Clean text comes out as it went in.
  WriteBytes(dir_.File("clean.txt"), kFixed);
  EXPECT_EQ(RunCli(dir_, {"fix", dir_.File("clean.txt")}).out, kFixed);
}

TEST_F(FixTest, CheckExplainAndDryRunSayWhereAndChangeNothing) {
  WriteBytes(dir_.File("in.txt"), kBroken);
  WriteBytes(dir_.File("clean.txt"), kFixed);
  const auto check = RunCli(dir_, {"fix", "--check", dir_.File("in.txt"), dir_.File("clean.txt")});
  EXPECT_EQ(check.status, 1);
  const std::string name = "\"" + dir_.File("in.txt") + "\"";
  EXPECT_EQ(check.out, name + ": строка 1: UTF-8, прочитанный как Windows-1251\n" + name +
                           ": строка 3: UTF-8, прочитанный как Windows-1252\n" + name +
                           ": строка 5: Windows-1251, прочитанный как KOI8-R\n");
  EXPECT_EQ(RunCli(dir_, {"fix", "--check", dir_.File("clean.txt")}).status, 0);

  const auto explain = RunCli(dir_, {"fix", "--explain", dir_.File("in.txt")});
  EXPECT_EQ(explain.status, 0);
  EXPECT_EQ(explain.out, kFixed);
  EXPECT_NE(explain.err.find(name + ": строка 3: UTF-8, прочитанный как Windows-1252\n"),
            std::string::npos)
      << explain.err;
  EXPECT_NE(explain.err.find(name + ": исправлено строк: 3"), std::string::npos);

  const auto dry =
      RunCli(dir_, {"fix", "--dry-run", "--in-place", dir_.File("in.txt"), dir_.File("clean.txt")});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find(name + ": строк к исправлению: 3"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("исправлять нечего"), std::string::npos) << dry.out;
  EXPECT_EQ(ReadBytes(dir_.File("in.txt")), kBroken);
}

TEST_F(FixTest, PartlyLostLineIsLeftAndExplained) {
  WriteBytes(dir_.File("in.txt"), "Р?РЅС‚РµСЂРЅРµС‚ РџСЂРёРІРµС‚\n");
  const auto r = RunCli(dir_, {"fix", "--explain", dir_.File("in.txt")});
  EXPECT_EQ(r.out, "Р?РЅС‚РµСЂРЅРµС‚ РџСЂРёРІРµС‚\n");
  EXPECT_NE(r.err.find("строка 1: похоже на испорченный текст"), std::string::npos) << r.err;
}

TEST_F(FixTest, SingleBytePagesInAndOutAndOneChainForTheWholeFile) {
  // A Windows-1251 file whose second line is KOI8-R text read as Windows-1251 and stored so.
  WriteBytes(dir_.File("win.txt"),
             Win("Мороз и солнце; день чудесный!\r\n") + Win("рТЙЧЕФ, ЛБЛ ДЕМБ?\r\n"));
  const auto r = RunCli(dir_, {"fix", "--to", "cp1251", dir_.File("win.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Win("Мороз и солнце; день чудесный!\r\nПривет, как дела?\r\n"));

  // --whole: one chain for every line, found from the whole head, even for a short line that
  // alone would not be repaired.
  WriteBytes(dir_.File("koi.txt"), "оПХБЕР, ЙЮЙ ДЕКЮ?\nлНПНГ Х ЯНКМЖЕ\nдЮ\n");
  const auto whole = RunCli(dir_, {"fix", "--whole", dir_.File("koi.txt")});
  EXPECT_EQ(whole.out, "Привет, как дела?\nМороз и солнце\nДа\n") << whole.err;
}

// A file large enough to be repaired on two threads (on a machine with a spare core): the output
// and the report of every line, numbered and in order, are those of the small file, repeated.
TEST_F(FixTest, LargeFileComesOutInOrderWithEveryLineNumbered) {
  const std::string block = kBroken.substr(3) + "\n";  // five lines, without the mark
  const std::string fixed = kFixed.substr(3) + "\n";
  const int blocks = 25000;  // 3.6 MB
  std::string in, out, err;
  const std::string name = "\"" + dir_.File("big.txt") + "\"";
  for (int k = 0; k < blocks; ++k) {
    in += block;
    out += fixed;
    const std::string at = "perekod-cli: " + name + ": строка ";
    err += at + std::to_string(5 * k + 1) + ": UTF-8, прочитанный как Windows-1251\n" + at +
           std::to_string(5 * k + 3) + ": UTF-8, прочитанный как Windows-1252\n" + at +
           std::to_string(5 * k + 5) + ": Windows-1251, прочитанный как KOI8-R\n";
  }
  WriteBytes(dir_.File("big.txt"), in);
  const auto r = RunCli(dir_, {"fix", "--explain", dir_.File("big.txt"), "-o", dir_.File("o")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ReadBytes(dir_.File("o")) == out);
  EXPECT_TRUE(r.err == err + "perekod-cli: " + name +
                           ": исправлено строк: " + std::to_string(3 * blocks) + "\n")
      << r.err.substr(0, 500);
}

// Long clean stretches, which go to the output straight from the read buffer, between broken
// lines (one cut by no read's end, one at the very end with no final break): the same bytes into
// a file, into standard output, and through a single-byte target.
TEST_F(FixTest, LongCleanStretchesBetweenBrokenLines) {
  std::string clean;
  while (clean.size() < 700 * 1024) clean += "Привет, как дела?\r\nclean line, code: x = 1;\n";
  const std::string in =
      kBroken.substr(3) + "\n" + clean + kBroken.substr(3) + "\n" + clean + "РџСЂРёРІРµС‚";
  const std::string out =
      kFixed.substr(3) + "\n" + clean + kFixed.substr(3) + "\n" + clean + "Привет";
  WriteBytes(dir_.File("in.txt"), in);
  const auto to_file = RunCli(dir_, {"fix", dir_.File("in.txt"), "-o", dir_.File("out.txt")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_TRUE(ReadBytes(dir_.File("out.txt")) == out);
  EXPECT_TRUE(RunCli(dir_, {"fix", dir_.File("in.txt")}).out == out);
  const auto win = RunCli(dir_, {"fix", "--to", "cp1251", dir_.File("in.txt")});
  EXPECT_EQ(win.status, 0) << win.err;
  EXPECT_TRUE(win.out == Win(out));
}

TEST_F(FixTest, InPlaceOverATreeWithBackupsLeavesCleanFilesUntouched) {
  fs::create_directories(dir_.File("tree/sub"));
  WriteBytes(dir_.File("tree/a.txt"), kBroken);
  WriteBytes(dir_.File("tree/sub/b.txt"), kBroken);
  WriteBytes(dir_.File("tree/clean.txt"), kFixed);
  const auto r =
      RunCli(dir_, {"fix", "--in-place", "--backup", "-r", "-j", "2", dir_.File("tree")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_.File("tree/a.txt")), kFixed);
  EXPECT_EQ(ReadBytes(dir_.File("tree/sub/b.txt")), kFixed);
  EXPECT_EQ(ReadBytes(dir_.File("tree/a.txt.bak")), kBroken);
  EXPECT_EQ(ReadBytes(dir_.File("tree/clean.txt")), kFixed);
  EXPECT_FALSE(Exists(dir_.File("tree/clean.txt.bak")));
  EXPECT_EQ(r.err, "perekod-cli: преобразовано: 2, пропущено: 1, с ошибками: 0\n");
  // Refusals are those of recode --from/--to.
  EXPECT_EQ(RunCli(dir_, {"fix", "-r", dir_.File("tree")}).status, 2);
}

}  // namespace
}  // namespace perekod::cli
