// Tests of the perekod-cli program as a user runs it: each command's main path, standard input
// and output, several inputs, auto-win, and the failures with their exact messages and exit
// statuses (missing input, unwritable output, output naming an input, bad mode, bad option).
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_util.h"

namespace perekod::cli {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadBytes;
using testing::RunCli;
using testing::RunResult;
using testing::StreamMode;
using testing::TempDir;
using testing::Win;
using testing::WriteBytes;

// "Привет" and "мир" in KOI8-R, typed from RFC 1489.
const std::string kKoiPrivet = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kKoiMir = "\xCD\xC9\xD2";

// A KOI8-R source with CR LF, an empty line, a lone CR, an LF inside a line, no break at the end
// of the text and text behind a Ctrl-Z; and its Windows-1251 recoding under the line rules.
const std::string kKoiSource = kKoiPrivet + "\r\n\r\n" + kKoiMir + "\ra\nb\x1a" + kKoiMir + "\r\n";
const std::string kWinResult = Win("Привет") + "\r\n\r\n" + Win("мир") + "\r\na\nb\r\n";

// A command line that must fail: the exit status and the exact standard error it gives.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;
};

// What a message about an output in a missing folder adds: POSIX systems find the folder missing
// as the temporary file is made there, and the message names that step; Windows finds it first.
std::string MissingFolderStep(const std::string& folder) {
#if defined(_WIN32)
  (void)folder;
  return "";
#else
  return " (временный файл в каталоге \"" + folder + "\")";
#endif
}

TEST(CliRecodeTest, KoiToWinFollowsTheLineRulesThroughFilesAndStandardStreams) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string out = dir.File("out.txt");
  WriteBytes(in, kKoiSource);

  RunResult r = RunCli(dir, {"recode", "--mode", "koi2win", in, "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(out), kWinResult);
  EXPECT_EQ(ReadBytes(in), kKoiSource);

  r = RunCli(dir, {"recode", "-m", "0"}, in);  // standard input to standard output
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kWinResult);

  r = RunCli(dir, {"recode", "-m", "0", "-", "-o", "-"}, in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kWinResult);

  // Standard output appended to a file keeps what the file held.
  const std::string log = dir.File("log.txt");
  WriteBytes(log, "old\r\n");
  r = RunCli(dir, {"recode", "-m", "0", in}, "", {StreamMode::kAppend, log});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(log), "old\r\n" + kWinResult);
}

TEST(CliRecodeTest, ModeNamesAndIndexesGiveTheSameOutput) {
  TempDir dir;
  std::string source;
  for (int b = 0; b < 256; ++b) {
    if (b != 13 && b != 26) source += static_cast<char>(b);
  }
  source += "\r\n" + Win("Щука  подъезд  ёж") + "\r\n";
  const std::string in = dir.File("in.txt");
  WriteBytes(in, source);
  const char* const kNames[] = {"koi2win", "win2koi", "win2dos", "dos2win", "translit"};
  std::vector<std::string> outputs;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kNames[i]);
    const RunResult by_name = RunCli(dir, {"recode", "--mode", kNames[i], in});
    const RunResult by_index = RunCli(dir, {"recode", "--mode", std::to_string(i), in});
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_index.status, 0) << by_index.err;
    EXPECT_EQ(by_name.out, by_index.out);
    for (const std::string& earlier : outputs) EXPECT_NE(by_name.out, earlier);
    outputs.push_back(by_name.out);
  }
}

TEST(CliRecodeTest, SeveralInputsGoToTheOutputDirectoryOrOneAfterAnother) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("src")));
  ASSERT_TRUE(fs::create_directory(dir.File("dst")));
  WriteBytes(dir.File("src/a.txt"), kKoiPrivet + "\r\n");
  WriteBytes(dir.File("src/b.txt"), kKoiMir);

  RunResult r = RunCli(dir, {"recode", "-m", "koi2win", dir.File("src/a.txt"),
                             dir.File("src/b.txt"), "--output-dir", dir.File("dst")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.File("dst/a.txt")), Win("Привет") + "\r\n");
  EXPECT_EQ(ReadBytes(dir.File("dst/b.txt")), Win("мир") + "\r\n");

  r = RunCli(dir, {"recode", "-m", "koi2win", dir.File("src/a.txt"), dir.File("src/b.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Win("Привет") + "\r\n" + Win("мир") + "\r\n");

  // A missing input among several: reported, the others still done, status 1.
  r = RunCli(dir, {"recode", "-m", "0", dir.File("src/none.txt"), dir.File("src/b.txt"),
                   "--output-dir", dir.File("dst2")});
  EXPECT_EQ(r.status, 1);
  fs::create_directory(dir.File("dst2"));
  r = RunCli(dir, {"recode", "-m", "0", dir.File("src/none.txt"), dir.File("src/b.txt"),
                   "--output-dir", dir.File("dst2")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "perekod-cli: не удалось открыть \"" + dir.File("src/none.txt") +
                       "\": File not found\n");
  EXPECT_EQ(ReadBytes(dir.File("dst2/b.txt")), Win("мир") + "\r\n");

  // Names that differ in case only: two files on Linux, one name on Windows (refused there).
  ASSERT_TRUE(fs::create_directory(dir.File("src2")));
  ASSERT_TRUE(fs::create_directory(dir.File("dst3")));
  WriteBytes(dir.File("src2/A.txt"), kKoiMir);
  r = RunCli(dir, {"recode", "-m", "0", dir.File("src/a.txt"), dir.File("src2/A.txt"),
                   "--output-dir", dir.File("dst3")});
#if defined(_WIN32)
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "perekod-cli: входные файлы \"" + dir.File("src/a.txt") + "\" и \"" +
                       dir.File("src2/A.txt") + "\" дали бы один выходной файл \"" +
                       dir.File("dst3/A.txt") + "\"; ничего не записано\n");
  EXPECT_TRUE(perekod::testing::Entries(dir.File("dst3")).empty());
#else
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.File("dst3/a.txt")), Win("Привет") + "\r\n");
  EXPECT_EQ(ReadBytes(dir.File("dst3/A.txt")), Win("мир") + "\r\n");
#endif
}

#if defined(_WIN32)
// cmd.exe hands `*` and `?` over unexpanded: the program expands them in file arguments itself,
// and a pattern that matches nothing stays as typed and fails as a missing file.
TEST(CliRecodeTest, WildcardsInFileArgumentsOnWindows) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("src")));
  ASSERT_TRUE(fs::create_directory(dir.File("dst")));
  WriteBytes(dir.File("src/a.txt"), kKoiPrivet + "\r\n");
  WriteBytes(dir.File("src/b.txt"), kKoiMir);
  WriteBytes(dir.File("src/c.log"), kKoiMir);
  RunResult r = RunCli(dir, {"recode", "-m", "koi2win", dir.File("src/?.txt"), "--output-dir",
                             dir.File("dst")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(perekod::testing::Entries(dir.File("dst")), (std::set<std::string>{"a.txt", "b.txt"}));
  r = RunCli(dir, {"recode", "-m", "koi2win", dir.File("src/*.doc")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("perekod-cli: не удалось открыть \"" + dir.File("src/*.doc") +
                       "\": File not found"),
            std::string::npos)
      << r.err;
}
#endif

TEST(CliRecodeTest, AutoWinConvertsWhatDetectFindsAndRefusesUtf8) {
  TempDir dir;
  const std::string text = Win("Съешь же ещё этих мягких французских булок, да выпей чаю.");
  std::string dos;
  // KOI8-R and code page 866 forms typed through the published tables' arithmetic:
  // code page 866 а..п = 0xA0..0xAF, р..я = 0xE0..0xEF, А..Я = 0x80..0x9F.
  for (unsigned char c : text) {
    if (c >= 0xC0 && c <= 0xEF) {
      dos += static_cast<char>(c - 0x40);
    } else if (c >= 0xF0) {
      dos += static_cast<char>(c - 0x10);
    } else {
      dos += static_cast<char>(c);
    }
  }
  WriteBytes(dir.File("w.txt"), text);
  const RunResult to_koi = RunCli(dir, {"recode", "-m", "win2koi", dir.File("w.txt")});
  const std::string koi = to_koi.out.substr(0, to_koi.out.size() - 2);

  struct Case {
    const char* name;
    std::string source;
    std::string detected;
  };
  const Case kCases[] = {
      {"koi8-r", koi, "KOI8-R"},
      {"cp866", dos, "CP866"},
      {"windows-1251", text, "Windows-1251"},
      {"ascii", "plain text", "ASCII"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File(std::string(c.name) + ".txt");
    WriteBytes(in, c.source + "\n");
    const std::string expected = (c.detected == "ASCII" ? c.source : text) + "\n\r\n";
    RunResult r = RunCli(dir, {"recode", "-m", "auto-win", in});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "perekod-cli: \"" + in + "\": определена кодировка " + c.detected + "\n");
    r = RunCli(dir, {"recode", "-m", "auto-win"}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }

  const std::string utf8 = dir.File("u.txt");
  WriteBytes(utf8, "Привет, мир\n");
  const RunResult r = RunCli(dir, {"recode", "-m", "auto-win", utf8, "-o", dir.File("u.out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "perekod-cli: \"" + utf8 +
                       "\" записан в UTF-8, а перекодировать из UTF-8 программа не умеет; "
                       "пропущен\n");
  EXPECT_FALSE(Exists(dir.File("u.out")));
}

// What detect and --from auto call no text, auto-win does not convert either: the input is
// skipped with their verdict, nothing is written, and the exit status is 1.
TEST(CliRecodeTest, AutoWinGivesNoTextTheVerdictOfDetect) {
  TempDir dir;
  std::mt19937 random(16);
  std::string noise(100 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string control;
  for (int i = 0; i < 200; ++i) control += Win("Текст") + "\x01\x02\x03\x04\x05";
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case kCases[] = {
      {"random", noise, "есть байты NUL"},
      {"control", control, "много управляющих байтов"},
      {"latin-1", "Gr\xfc\xdf""e aus M\xfcnchen, sch\xf6ne Stra\xdf""e, \xe4rgerlich \xfc""ber "
                  "die B\xe4""ckerei.\n",
       "нет русских слов ни в одной кодировке"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File(std::string(c.name) + ".bin"), out = dir.File("out");
    WriteBytes(in, c.bytes);
    const std::string verdict = std::string("не текст (") + c.reason + ")";
    EXPECT_EQ(RunCli(dir, {"detect", in}).out, in + ": " + verdict + "\n");
    RunResult r = RunCli(dir, {"recode", "-m", "auto-win", in, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "perekod-cli: \"" + in + "\": пропущен: " + verdict + "\n");
    EXPECT_FALSE(Exists(out));
    r = RunCli(dir, {"recode", "-m", "auto-win"}, in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(verdict), std::string::npos) << r.err;
  }
}

TEST(CliRecodeTest, FailuresReportTheirCauseAndWriteNothingOverAnInput) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string other = dir.File("other.txt");
  WriteBytes(in, kKoiSource);
  WriteBytes(other, kKoiMir);
  ASSERT_TRUE(fs::create_directory(dir.File("d")));
  fs::create_hard_link(in, dir.File("d/in.txt"));
  const std::string prefix = "perekod-cli: ";
  const std::string help = prefix + "справка: perekod-cli recode --help\n";

  const FailureCase kCases[] = {
      {"missing input", {"recode", "-m", "0", dir.File("none.txt"), "-o", dir.File("o.txt")}, 1,
       prefix + "не удалось открыть \"" + dir.File("none.txt") + "\": File not found\n"},
      {"directory as input", {"recode", "-m", "0", dir.File("d")}, 1,
       prefix + "\"" + dir.File("d") + "\": это каталог, а не файл\n"},
#if !defined(_WIN32)  // Windows has no device that is always full
      {"full disk", {"recode", "-m", "0", in, "-o", "/dev/full"}, 1,
       prefix + "ошибка записи в \"/dev/full\": Disk full\n"},
#endif
      {"missing directory", {"recode", "-m", "0", in, "-o", dir.File("no/o.txt")}, 1,
       prefix + "не удалось создать \"" + dir.File("no/o.txt") + "\"" +
           MissingFolderStep(dir.File("no")) + ": Invalid filename\n"},
      {"output is the input", {"recode", "-m", "0", in, "-o", in}, 2,
       prefix + "выходной файл \"" + in + "\" и входной файл \"" + in +
           "\" — один и тот же файл; ничего не записано\n"},
      {"output is a link to the input", {"recode", "-m", "0", in, "-o", dir.File("d/in.txt")}, 2,
       prefix + "выходной файл \"" + dir.File("d/in.txt") + "\" и входной файл \"" + in +
           "\" — один и тот же файл; ничего не записано\n"},
      {"output dir holds the second input",
       {"recode", "-m", "0", other, dir.File("d/in.txt"), "--output-dir", dir.File("d")}, 2,
       prefix + "выходной файл \"" + dir.File("d/in.txt") + "\" и входной файл \"" +
           dir.File("d/in.txt") + "\" — один и тот же файл; ничего не записано\n"},
      {"two inputs, one output name",
       {"recode", "-m", "0", in, dir.File("d/in.txt"), "--output-dir", dir.File("new")}, 2,
       prefix + "входные файлы \"" + in + "\" и \"" + dir.File("d/in.txt") +
           "\" дали бы один выходной файл \"" + dir.File("new/in.txt") + "\"; ничего не записано\n"},
      {"several inputs, one file", {"recode", "-m", "0", in, other, "-o", dir.File("o.txt")}, 2,
       prefix + "несколько входных файлов можно записать только в каталог: укажите --output-dir\n"},
      {"standard input twice", {"recode", "-m", "0", "-", "-"}, 2,
       prefix + "стандартный ввод (\"-\") можно указать только один раз\n"},
      {"bad mode", {"recode", "--mode", "5", in}, 2,
       prefix + "неизвестный режим \"5\"; допустимы koi2win, win2koi, win2dos, dos2win, translit "
                "(или номера 0-4) и auto-win\n"},
      {"no mode", {"recode", in}, 2,
       prefix + "не указан обязательный параметр --mode\n" + help},
      {"bad option", {"recode", "-m", "0", "--fast", in}, 2,
       prefix + "неизвестные параметры или лишние аргументы: --fast\n" + help},
      {"empty output name", {"recode", "-m", "0", in, "-o", ""}, 2,
       prefix + "пустое имя файла у параметра --output\n"},
      {"empty input name", {"recode", "-m", "0", ""}, 2,
       prefix + "пустое имя файла среди аргументов\n"},
      {"-o and --output-dir", {"recode", "-m", "0", in, "-o", "x", "--output-dir", "y"}, 2,
       prefix + "параметры --output и --output-dir несовместимы\n" + help},
      {"no command", {}, 2,
       prefix + "не указана команда: recode, encrypt, decrypt, detect, fix или translit\n" + prefix +
           "справка: perekod-cli --help\n"},
      {"unknown command", {"convert", in}, 2,
       prefix + "неизвестная команда \"convert\"; команды: recode, encrypt, decrypt, detect, fix, translit\n" +
           prefix + "справка: perekod-cli --help\n"},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCli(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadBytes(in), kKoiSource);
    EXPECT_EQ(ReadBytes(other), kKoiMir);
    EXPECT_FALSE(Exists(dir.File("o.txt")));
  }

  // Standard input or output redirected onto the file named as the other end.
  RunResult r = RunCli(dir, {"recode", "-m", "0", "-o", in}, in);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, prefix + "выходной файл \"" + in +
                       "\" и стандартный ввод — один и тот же файл; ничего не записано\n");
  r = RunCli(dir, {"recode", "-m", "0", in}, "", {StreamMode::kAppend, in});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, prefix + "стандартный вывод и входной файл \"" + in +
                       "\" — один и тот же файл; ничего не записано\n");
  EXPECT_EQ(ReadBytes(in), kKoiSource);
}

#if !defined(_WIN32)  // named pipes
TEST(CliRecodeTest, InputsReadableOnlyOnceAreDetectedAndCipheredWhole) {
  using testing::FifoFeeder;
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string koi = kKoiPrivet + " " + kKoiMir + "\r\n";
  {
    FifoFeeder feeder(fifo, koi);
    const RunResult r = RunCli(dir, {"recode", "-m", "auto-win", fifo});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Win("Привет мир") + "\r\n");
  }
  WriteBytes(dir.File("plain.txt"), koi);
  const RunResult direct = RunCli(dir, {"encrypt", dir.File("plain.txt")});
  {
    FifoFeeder feeder(fifo, koi);
    const RunResult r = RunCli(dir, {"encrypt", fifo});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, direct.out);
    EXPECT_EQ(r.out.size(), koi.size());
  }
}
#endif

TEST(CliCipherTest, EncryptDecryptRoundTripThroughFilesStreamsAndInPlace) {
  TempDir dir;
  const std::string plain = Win("Строка первая, с пробелами\r\n\r\nещё одна: 12345 !?\r\n");
  const std::string in = dir.File("plain.txt");
  WriteBytes(in, plain);

  RunResult r = RunCli(dir, {"encrypt", in, "-o", dir.File("enc.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string encrypted = ReadBytes(dir.File("enc.txt"));
  EXPECT_EQ(encrypted.size(), plain.size());
  EXPECT_NE(encrypted, plain);

  r = RunCli(dir, {"decrypt", dir.File("enc.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain);

  r = RunCli(dir, {"encrypt", "-"}, in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, encrypted);

  // Without the code-page wrap the shift works on the Windows-1251 bytes themselves (letters
  // near 255 would saturate, so the round trip is shown on ASCII text).
  r = RunCli(dir, {"encrypt", "--no-dos-wrap", in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, encrypted);
  WriteBytes(dir.File("enc2.txt"), "Plain ASCII, line 1\r\n~{}|\r\n");
  r = RunCli(dir, {"encrypt", "--no-dos-wrap", dir.File("enc2.txt"), "-o", dir.File("enc2.txt.x")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunCli(dir, {"decrypt", "--no-dos-wrap", dir.File("enc2.txt.x")});
  EXPECT_EQ(r.out, "Plain ASCII, line 1\r\n~{}|\r\n");

  // In place: the input ends up holding the cipher text, and no temporary file is left.
  const std::string copy = dir.File("copy.txt");
  WriteBytes(copy, plain);
  r = RunCli(dir, {"encrypt", "--in-place", copy});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(copy), encrypted);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 5);  // plain, enc, enc2, enc2.x, copy
}

TEST(CliCipherTest, FailuresReportTheirCauseAndWriteNothingOverAnInput) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string text = Win("текст\r\n");
  WriteBytes(in, text);
#if !defined(_WIN32)
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
#endif
  const std::string prefix = "perekod-cli: ";
  const FailureCase kCases[] = {
      {"missing input", {"encrypt", dir.File("none.txt")}, 1,
       prefix + "не удалось открыть \"" + dir.File("none.txt") + "\": File not found\n"},
      {"directory as input", {"decrypt", dir.path()}, 1,
       prefix + "\"" + dir.path() + "\": это каталог, а не файл\n"},
      {"directory in place", {"encrypt", "--in-place", dir.path()}, 1,
       prefix + "--in-place применим только к обычному файлу, а \"" + dir.path() +
           "\" им не является\n"},
#if !defined(_WIN32)
      {"full disk", {"encrypt", in, "-o", "/dev/full"}, 1,
       prefix + "ошибка записи в \"/dev/full\": Disk full\n"},
#endif
      {"missing directory", {"decrypt", in, "-o", dir.File("no/o.txt")}, 1,
       prefix + "не удалось создать \"" + dir.File("no/o.txt") + "\"" +
           MissingFolderStep(dir.File("no")) + ": Invalid filename\n"},
      {"output is the input", {"encrypt", in, "-o", in}, 2,
       prefix + "выходной файл \"" + in + "\" и входной файл \"" + in +
           "\" — один и тот же файл; ничего не записано (заменить входной файл позволяет "
           "--in-place)\n"},
      {"in place and -o", {"encrypt", "--in-place", in, "-o", dir.File("o.txt")}, 2,
       prefix + "параметры --output и --in-place несовместимы\n" + prefix +
           "справка: perekod-cli encrypt --help\n"},
      {"in place on standard input", {"decrypt", "--in-place", "-"}, 2,
       prefix + "--in-place нельзя применить к стандартному вводу\n"},
#if !defined(_WIN32)  // devices and named pipes
      {"in place on /dev/stdin", {"encrypt", "--in-place", "/dev/stdin"}, 1,
       prefix + "--in-place применим только к обычному файлу, а \"/dev/stdin\" им не является\n"},
      {"in place on a named pipe", {"encrypt", "--in-place", dir.File("fifo")}, 1,
       prefix + "--in-place применим только к обычному файлу, а \"" + dir.File("fifo") +
           "\" им не является\n"},
#endif
      {"lossy on decrypt", {"decrypt", "--in-place", "--lossy", in}, 2,
       prefix + "неизвестные параметры или лишние аргументы: --lossy\n" + prefix +
           "справка: perekod-cli decrypt --help\n"},
      {"no input", {"decrypt"}, 2,
       prefix + "не указан обязательный параметр input\n" + prefix +
           "справка: perekod-cli decrypt --help\n"},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCli(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadBytes(in), text);
    EXPECT_FALSE(Exists(dir.File("o.txt")));
  }
}

TEST(CliDetectTest, NamesTheCodePageOfEachFile) {
  TempDir dir;
  const std::string text = Win("Широкая электрификация южных губерний даст мощный толчок.");
  WriteBytes(dir.File("w.txt"), text);
  const RunResult koi = RunCli(dir, {"recode", "-m", "win2koi", dir.File("w.txt")});
  const RunResult dos = RunCli(dir, {"recode", "-m", "win2dos", dir.File("w.txt")});
  WriteBytes(dir.File("k.txt"), koi.out);
  WriteBytes(dir.File("d.txt"), dos.out);
  WriteBytes(dir.File("a.txt"), "ascii only\r\n");
  WriteBytes(dir.File("u.txt"), "Привет\n");

  RunResult r = RunCli(dir, {"detect", dir.File("w.txt"), dir.File("k.txt"), dir.File("none"),
                             dir.File("d.txt"), dir.File("a.txt"), dir.File("u.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, dir.File("w.txt") + ": Windows-1251 (уверенность 100.0%)\n" +
                       dir.File("k.txt") + ": KOI8-R (уверенность 100.0%)\n" +
                       dir.File("d.txt") + ": CP866 (уверенность 100.0%)\n" +
                       dir.File("a.txt") + ": ASCII (уверенность 100.0%)\n" +
                       dir.File("u.txt") + ": UTF-8 (уверенность 100.0%)\n");
  EXPECT_EQ(r.err,
            "perekod-cli: не удалось открыть \"" + dir.File("none") + "\": File not found\n");

  r = RunCli(dir, {"detect", "--all"}, dir.File("k.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "-: KOI8-R (уверенность 100.0%)");
  EXPECT_NE(r.out.find("  Windows-1251 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  CP866 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  UTF-8         нет (недопустимые последовательности)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("остановлено досрочно"), std::string::npos) << r.out;

  // A long file: the answer is settled long before its end, and --all says so.
  std::string big;
  while (big.size() < (2u << 20)) big += koi.out;
  WriteBytes(dir.File("big.txt"), big);
  r = RunCli(dir, {"detect", "-a", dir.File("big.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  остановлено досрочно: ответ уже однозначен\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" из " + std::to_string(big.size()) + ","), std::string::npos) << r.out;
}

TEST(CliHelpTest, ProgramAndEachCommandExplainThemselves) {
  TempDir dir;
  for (const char* command : {"", "recode", "encrypt", "decrypt", "detect"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    if (*command != '\0') args.push_back(command);
    args.push_back("--help");
    const RunResult r = RunCli(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Использование:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Коды завершения: 0"), std::string::npos) << r.out;
  }
  const RunResult r = RunCli(dir, {"recode", "-h"});
  EXPECT_NE(r.out.find("auto-win"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--output-dir"), std::string::npos) << r.out;
}

// The help is laid out in characters, not bytes: every description (first line or wrapped) starts
// in one column, whatever Cyrillic the names before it hold, no line passes 100 characters, and
// groups are parted by one empty line.
TEST(CliHelpTest, ColumnsLineUpInCharacters) {
  TempDir dir;
  const auto width = [](const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  for (const char* command : {"", "recode", "fix", "translit"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    if (*command != '\0') args.push_back(command);
    args.push_back("--help");
    const RunResult r = RunCli(dir, args);
    EXPECT_EQ(r.out.find("\n\n\n"), std::string::npos) << r.out;
    std::istringstream lines(r.out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(width(line), 100u) << line;
      // A row of a name and its description: "  NAME   Description" (names start with '-' or
      // are commands and arguments); its description starts at character 34.
      if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
      const std::size_t gap = line.find("  ", 2);
      if (gap == std::string::npos) continue;
      const std::size_t desc = line.find_first_not_of(' ', gap);
      if (desc == std::string::npos || line.compare(2, 11, "perekod-cli") == 0) continue;
      EXPECT_EQ(width(line.substr(0, desc)), 34u) << line;
      ++rows;
    }
    EXPECT_GT(rows, 2) << r.out;
  }
}

#if !defined(_WIN32)  // Windows has no device that is always full
// Whatever a command prints for a person (a verdict, a dry run's list, help, the version) fails
// the run when it cannot be written, as the converted text does.
TEST(CliStreamsTest, PrintedTextLostOnAFullDiskFailsTheRun) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  WriteBytes(in, kKoiSource);
  const std::vector<std::string> kCommands[] = {
      {"detect", in},
      {"detect", "--all", in},
      {"recode", "--from", "koi8-r", "--to", "utf-8", "--dry-run", in},
      {"recode", "-m", "koi2win", in},
      {"--help"},
      {"recode", "--help"},
      {"--version"},
      {"translit", "--list"},
  };
  for (const std::vector<std::string>& args : kCommands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const RunResult r = RunCli(dir, args, "", {StreamMode::kTruncate, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "perekod-cli: ошибка записи в стандартный вывод: Disk full\n");
  }
}
#endif

}  // namespace
}  // namespace perekod::cli
