// recode's conversion form end to end, through the built program: a tree of mixed files (the three
// pages, UTF-8, ASCII, binary, a hidden file, a link to a directory) into a mirror and in place,
// many files under a low limit on open files, failures with their positions and no output left
// behind, refusals of the command line, and
// in-place replacement killed at random moments.
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "__Str/codepages.h"
#include "cli/cli_test_util.h"
#include "cli/file_access.h"
#include "runtime/os.h"
#include "testing/utf8_reference.h"
#include "transcode/encoding.h"

namespace perekod::cli {
namespace {

namespace fs = std::filesystem;
using rt::os::FsPath;
using testing::Exists;
using testing::ReadBytes;
using testing::RunCli;
using testing::TempDir;
using testing::Win;
using testing::WriteBytes;

const char kText[] = "Съешь же этих мягких французских булок, да выпей чаю.\r\nВторая строка\r\n";

std::string Koi(std::string_view utf8) {
  std::string s = Win(utf8);
  str::WinToKoi(s);
  return s;
}
std::string Dos(std::string_view utf8) {
  std::string s = Win(utf8);
  str::WinToDos(s);
  return s;
}

// Names of the entries under `dir`, relative, sorted ("a", "sub/b", ...).
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) {
      names.push_back(fs::path(e.path()).lexically_relative(dir).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ConvertTest : public ::testing::Test {
 protected:
  // tree/: a.koi (KOI8-R), sub/b.dos (CP866), sub/.hidden/c.win (Windows-1251), d/u.txt (UTF-8),
  // d/plain.txt (ASCII), bin.dat (random bytes), sub/link -> ../d (not walked).
  void MakeTree() {
    fs::create_directories(dir_.File("tree/sub/.hidden"));
    fs::create_directories(dir_.File("tree/d"));
    WriteBytes(dir_.File("tree/a.koi"), Koi(kText));
    WriteBytes(dir_.File("tree/sub/b.dos"), Dos(kText));
    WriteBytes(dir_.File("tree/sub/.hidden/c.win"), Win(kText));
    WriteBytes(dir_.File("tree/d/u.txt"), kText);
    WriteBytes(dir_.File("tree/d/plain.txt"), "plain ASCII\n");
    std::mt19937 rng(1);
    std::string random(2000, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    WriteBytes(dir_.File("tree/bin.dat"), random);
#if !defined(_WIN32)  // symbolic links need a privilege on Windows
    fs::create_directory_symlink("../d", dir_.File("tree/sub/link"));
#endif
  }

  TempDir dir_;
};

TEST_F(ConvertTest, MixedTreeMirroredIntoUtf8WithOneAndTwoJobs) {
  MakeTree();
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = dir_.File(std::string("out") + jobs);
    const auto r = RunCli(dir_, {"recode", "--from", "auto", "--to", "utf-8", "-r", "-j", jobs,
                                 dir_.File("tree"), "--output-dir", out});
    EXPECT_EQ(r.status, 1) << r.err;  // the binary file fails
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.koi", "sub/.hidden/c.win", "sub/b.dos"}));
    for (const char* name : {"a.koi", "sub/.hidden/c.win", "sub/b.dos"}) {
      EXPECT_EQ(ReadBytes(out + "/" + name), kText) << name;
    }
    EXPECT_NE(r.err.find("bin.dat\": пропущен: не текст (есть байты NUL)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("u.txt\": пропущен: уже UTF-8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("plain.txt\": пропущен: уже UTF-8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("perekod-cli: преобразовано: 3, пропущено: 2, с ошибками: 1\n"),
              std::string::npos)
        << r.err;
  }
}

// Cyrillic names of folders and files, walked and mirrored (on Windows, whatever the system's
// ANSI code page).
// (The files go through the runtime, whose names are UTF-8 everywhere.)
TEST_F(ConvertTest, CyrillicNamesAreWalkedAndMirrored) {
  fs::create_directories(FsPath(dir_.File("Папка/Ещё")));
  rt::os::File in;
  ASSERT_EQ(in.CreateEmptied(dir_.File("Папка/Ещё/письмо.txt")), rt::kOk);
  const std::string koi = Koi(kText);
  in.WriteAll(koi.data(), koi.size());
  ASSERT_EQ(in.Close(), rt::kOk);
  const auto r = RunCli(dir_, {"recode", "--from", "koi8-r", "--to", "utf-8", "-r",
                               dir_.File("Папка"), "--output-dir", dir_.File("Вывод")});
  EXPECT_EQ(r.status, 0) << r.err;
  rt::os::File out;
  ASSERT_EQ(out.OpenStreamRead(dir_.File("Вывод/Ещё/письмо.txt")), rt::kOk);
  std::string text(4096, '\0');
  text.resize(out.Read(text.data(), text.size()));
  EXPECT_EQ(text, kText);
}

#if !defined(_WIN32)
// Finished results wait for their flush holding descriptors; a tree of many files under a low
// limit on open files must still go through whole, in place (two descriptors a file) and into a
// mirror, with several workers.
TEST_F(ConvertTest, ManyFilesUnderALowDescriptorLimit) {
  // With 16 the descriptors to spare hold one result at a time: each is committed at once,
  // not after the time a batch is given to gather.
  for (const rlim_t limit : {rlim_t{16}, rlim_t{32}}) {
    SCOPED_TRACE(limit);
    fs::remove_all(dir_.File("mirror"));
    for (int d = 0; d < 3; ++d) {
      fs::create_directories(dir_.File("many/d" + std::to_string(d)));
      for (int f = 0; f < 100; ++f) {
        WriteBytes(dir_.File("many/d" + std::to_string(d) + "/f" + std::to_string(f)),
                   Koi(kText));
      }
    }
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    struct rlimit low = old_limit;
    low.rlim_cur = limit;  // inherited by the program run below
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto mirror = RunCli(dir_, {"recode", "--from", "koi8-r", "--to", "utf-8", "-r", "-j",
                                      "3", dir_.File("many"), "--output-dir", dir_.File("mirror")});
    const auto in_place = RunCli(dir_, {"recode", "--from", "koi8-r", "--to", "utf-8", "-r", "-j",
                                        "3", "--in-place", dir_.File("many")});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
    EXPECT_EQ(mirror.status, 0) << mirror.err;
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_NE(in_place.err.find("преобразовано: 300, пропущено: 0, с ошибками: 0"),
              std::string::npos)
        << in_place.err;
    for (const char* name : {"d0/f0", "d1/f57", "d2/f99"}) {
      EXPECT_EQ(ReadBytes(dir_.File(std::string("mirror/") + name)), kText) << name;
      EXPECT_EQ(ReadBytes(dir_.File(std::string("many/") + name)), kText) << name;
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer maps far more than any such limit
// Under a limit on memory with many workers asked for: no crash, fewer workers, and exact counts;
// a file that met the lack of memory fails on its own, the old file kept.
TEST_F(ConvertTest, ManyWorkersUnderALimitOnMemory) {
  constexpr int kFiles = 300;
  const std::string d = dir_.File("many");
  fs::create_directories(d);
  for (int f = 0; f < kFiles; ++f) WriteBytes(d + "/f" + std::to_string(f), Koi(kText));
  for (const char* limit : {"24576", "40000", "65536"}) {
    SCOPED_TRACE(limit);
    const auto r = testing::RunCliUnder(dir_, std::string("ulimit -v ") + limit,
                                        {"recode", "--from", "koi8-r", "--to", "utf-8", "-r",
                                         "-j", "64", "--in-place", d});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    int converted = -1, failed = -1;
    const std::size_t at = r.err.rfind("преобразовано: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "преобразовано: %d, пропущено: 0, с ошибками: %d",
                          &converted, &failed),
              2);
    EXPECT_EQ(converted + failed, kFiles);
    EXPECT_EQ(r.status, failed > 0 ? 1 : 0);
    int now_utf8 = 0;
    for (int f = 0; f < kFiles; ++f) {
      const std::string text = ReadBytes(d + "/f" + std::to_string(f));
      if (text == kText) {
        ++now_utf8;
        WriteBytes(d + "/f" + std::to_string(f), Koi(kText));  // for the next limit
      } else {
        EXPECT_EQ(text, Koi(kText)) << f;
      }
    }
    EXPECT_EQ(now_utf8, converted);
    EXPECT_EQ(Listing(d).size(), static_cast<std::size_t>(kFiles));
  }
}
#endif
#endif

TEST_F(ConvertTest, DryRunTellsAndChangesNothing) {
  MakeTree();
  const std::vector<std::string> before = Listing(dir_.path());
  const auto r = RunCli(dir_, {"recode", "--from", "auto", "--to", "utf-8", "-r", "--in-place",
                               "--dry-run", dir_.File("tree")});
  EXPECT_EQ(Listing(dir_.path()), before);
  EXPECT_EQ(ReadBytes(dir_.File("tree/a.koi")), Koi(kText));
  EXPECT_NE(r.out.find("a.koi\": KOI8-R (определена) -> UTF-8, на место файла\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("b.dos\": CP866 (определена) -> UTF-8"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("u.txt\": пропуск: уже UTF-8\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST_F(ConvertTest, InPlaceKeepsBitsTimesAndTheOldFileAsBackup) {
  const std::string file = dir_.File("letter.txt");
  WriteBytes(file, Koi(kText));
#if !defined(_WIN32)
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
#endif
  // Whole seconds, which every file system keeps.
  const fs::file_time_type modified = std::chrono::floor<std::chrono::seconds>(
      fs::last_write_time(file) - std::chrono::hours(24 * 400));
  fs::last_write_time(file, modified);
  const auto r = RunCli(dir_, {"recode", "--from", "koi8-r", "--to", "utf-8", "--in-place",
                               "--backup=.orig", "-p", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(file), kText);
  EXPECT_EQ(ReadBytes(file + ".orig"), Koi(kText));
  EXPECT_EQ(fs::last_write_time(file), modified);
#if !defined(_WIN32)
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif

  // A failure leaves the file as it was, and nothing beside it.
  WriteBytes(file, "ok\n€\n");
  const auto bad = RunCli(dir_, {"recode", "--from", "utf-8", "--to", "koi8-r", "--in-place", file});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(ReadBytes(file), "ok\n€\n");
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"letter.txt", "letter.txt.orig"}));
}

// A backup never replaces a file (another input among them) and never writes through a link put
// at its name: the next free name is taken instead, and said.
TEST_F(ConvertTest, ABackupNeverReplacesOrFollowsAnything) {
  const std::string report = Win("Отчёт\r\n"), old_backup = Win("Старый отчёт\r\n");
  struct Case {
    const char* name;
    bool walk;  // -r over the folder, else both files named
  };
  for (const Case c : {Case{"walked", true}, Case{"named", false}}) {
    SCOPED_TRACE(c.name);
    const std::string d = dir_.File(c.walk ? "walked" : "named");
    fs::create_directories(d);
    WriteBytes(d + "/report.txt", report);
    WriteBytes(d + "/report.txt.bak", old_backup);
    std::vector<std::string> args = {"recode", "--from", "cp1251", "--to", "utf-8", "--in-place",
                                     "--backup", "-j", "1"};
    if (c.walk) {
      args.insert(args.end(), {"-r", d});
    } else {
      args.insert(args.end(), {d + "/report.txt", d + "/report.txt.bak"});
    }
    const auto r = RunCli(dir_, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(d + "/report.txt"), "Отчёт\r\n");
    EXPECT_EQ(ReadBytes(d + "/report.txt.bak"), "Старый отчёт\r\n");
    EXPECT_EQ(ReadBytes(d + "/report.txt.bak.1"), report);
    EXPECT_EQ(ReadBytes(d + "/report.txt.bak.bak"), old_backup);
    // The walk names what it finds with the system's own separator.
    const std::string in =
        d + (c.walk ? static_cast<char>(fs::path::preferred_separator) : '/') + "report.txt";
    EXPECT_NE(r.err.find("perekod-cli: \"" + in + "\": имя \"" + in +
                         ".bak\" занято, старый файл сохранён как \"" + in + ".bak.1\"\n"),
              std::string::npos)
        << r.err;
  }
#if !defined(_WIN32)  // symbolic links need a privilege on Windows
  // A link planted at the backup's name, to a file this user may write, or to nowhere.
  const std::string victim = dir_.File("victim"), nowhere = dir_.File("nowhere");
  WriteBytes(victim, "precious");
  for (const std::string& to : {victim, nowhere}) {
    SCOPED_TRACE(to);
    const std::string d = dir_.File("shared");
    fs::remove_all(d);
    fs::create_directories(d);
    WriteBytes(d + "/a.txt", report);
    fs::create_symlink(to, d + "/a.txt.bak");
    const auto r = RunCli(dir_, {"recode", "--from", "cp1251", "--to", "utf-8", "--in-place",
                                 "--backup", d + "/a.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(d + "/a.txt"), "Отчёт\r\n");
    EXPECT_EQ(ReadBytes(d + "/a.txt.bak.1"), report);
    EXPECT_TRUE(fs::is_symlink(d + "/a.txt.bak"));
    EXPECT_EQ(fs::read_symlink(d + "/a.txt.bak"), to);
    EXPECT_EQ(ReadBytes(victim), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  }
#endif
}

#if !defined(_WIN32)  // permission bits and /proc
// perekod-cli ARGS run as an ordinary user: as nobody when the test runs as root (who may read
// and write every folder); the caller skips when root has no setpriv to drop its rights.
testing::RunResult RunAsOrdinaryUser(const TempDir& dir, const std::vector<std::string>& args) {
  if (::geteuid() != 0) return RunCli(dir, args);
  const std::string nobody = "65534";
  return testing::RunCliUnder(dir, "exec /usr/bin/setpriv --reuid=" + nobody + " --regid=" +
                                       nobody + " --clear-groups \"$0\" \"$@\"",
                              args);
}

// A folder that cannot be read is one failure, named by its own name; the walk goes on. Run as an
// ordinary user (root reads every folder): nobody's, when the test runs as root.
TEST_F(ConvertTest, AnUnreadableFolderIsOneFailureAndTheWalkGoesOn) {
  const std::string d = dir_.File("tree");
  for (const char* sub : {"a", "locked", "z"}) fs::create_directories(d + "/" + sub);
  for (const char* file : {"a/1.txt", "locked/2.txt", "z/3.txt", "4.txt"}) {
    WriteBytes(d + "/" + file, Win("Текст\r\n"));
    ASSERT_EQ(::chmod((d + "/" + file).c_str(), 0666), 0);
  }
  for (const std::string& path : {dir_.path(), d, d + "/a", d + "/z"}) {
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  }
  ASSERT_EQ(::chmod((d + "/locked").c_str(), 0), 0);
  std::vector<std::string> args = {"recode", "--from", "cp1251", "--to", "utf-8", "-r",
                                   "--in-place", d};
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no setpriv to drop root";
  }
  const testing::RunResult r = RunAsOrdinaryUser(dir_, args);
  ASSERT_EQ(::chmod((d + "/locked").c_str(), 0755), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "perekod-cli: не удалось прочитать каталог \"" + d +
                       "/locked\": Permission denied\n"
                       "perekod-cli: преобразовано: 3, пропущено: 0, с ошибками: 1\n");
  for (const char* file : {"a/1.txt", "z/3.txt", "4.txt"}) {
    EXPECT_EQ(ReadBytes(d + "/" + file), "Текст\r\n") << file;
  }
  EXPECT_EQ(ReadBytes(d + "/locked/2.txt"), Win("Текст\r\n"));
}

// In a folder this user may not write, nothing can be replaced or created: each command names
// the folder and the step that failed, and the file stays as it was.
TEST_F(ConvertTest, AReadOnlyFolderIsNamedWithTheStepThatFailed) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no setpriv to drop root";
  }
  const std::string d = dir_.File("ro"), in = dir_.File("in.txt"), file = d + "/a.txt";
  fs::create_directories(d);
  const std::string text = Win("Текст\r\n");
  WriteBytes(file, text);
  WriteBytes(in, text);
  for (const std::string& path : {dir_.path(), in, file}) {
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  }
  ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
  const std::string denied = ": File access denied";
  const std::string in_place = "perekod-cli: не удалось создать временный файл в каталоге \"" + d +
                               "\" для замены \"" + file + "\"" + denied + "; файл не изменён\n";
  const std::string out = "perekod-cli: не удалось создать \"" + d + "/o.txt\" (временный файл в каталоге \"" +
                          d + "\")" + denied + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{"recode", "--from", "cp1251", "--to", "utf-8", "--in-place", file}, in_place},
      {{"encrypt", "--in-place", file}, in_place},
      {{"fix", "--in-place", file}, in_place},
      {{"recode", "--from", "cp1251", "--to", "utf-8", in, "-o", d + "/o.txt"}, out},
      {{"recode", "-m", "win2koi", in, "-o", d + "/o.txt"}, out},
      {{"decrypt", in, "-o", d + "/o.txt"}, out},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const testing::RunResult r = RunAsOrdinaryUser(dir_, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadBytes(file), text);
    EXPECT_EQ(Listing(d), std::vector<std::string>{"a.txt"});
  }
  ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
}

// The program's own temporary files (".perekod-..."), such as one a kill left between naming a
// result and the rename, are never inputs of a walk; an in-place walk removes those whose process
// has provably ended (the name tells the boot, the process and its start) and keeps the others.
TEST_F(ConvertTest, TheProgramsOwnTemporaryFilesAreNoInputsAndDeadOnesGo) {
  std::string boot(8, '\0');
  {
    std::ifstream id("/proc/sys/kernel/random/boot_id");
    if (!id.read(boot.data(), 8)) GTEST_SKIP() << "no /proc";
  }
  // Process 1 runs for as long as the machine: a name with its start is alive, with any other
  // start it is from an ended process whose id came back.
  std::string start;
  {
    std::ifstream stat("/proc/1/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    for (int field = 3; field <= 22; ++field) fields >> start;
  }
  ASSERT_FALSE(start.empty());
  const std::string dead = ".perekod-" + boot + "-1-" + start + "1-Ab3dEf9h";
  const std::string alive = ".perekod-" + boot + "-1-" + start + "-Zz0yX1wv";
  const std::string unknown = ".perekod-Qw3rTy5uI7oP";  // no process in the name
  const std::string d = dir_.File("tree");
  fs::create_directories(d + "/sub");
  WriteBytes(d + "/sub/a.txt", Win("Текст\r\n"));
  for (const std::string& name : {dead, alive, unknown}) WriteBytes(d + "/sub/" + name, Win("Т\r\n"));

  const auto mirror = RunCli(dir_, {"recode", "--from", "cp1251", "--to", "utf-8", "-r", d,
                                    "--output-dir", dir_.File("out")});
  EXPECT_EQ(mirror.status, 0) << mirror.err;
  EXPECT_EQ(Listing(dir_.File("out")), std::vector<std::string>{"sub/a.txt"});

  const auto r =
      RunCli(dir_, {"recode", "--from", "cp1251", "--to", "utf-8", "-r", "--in-place", d});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "perekod-cli: преобразовано: 1, пропущено: 0, с ошибками: 0\n");
  EXPECT_EQ(ReadBytes(d + "/sub/a.txt"), "Текст\r\n");
  std::vector<std::string> left = {"sub/" + alive, "sub/" + unknown, "sub/a.txt"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Listing(d), left);
  EXPECT_EQ(ReadBytes(d + "/sub/" + alive), Win("Т\r\n"));
}
#endif

TEST_F(ConvertTest, FailuresNameThePlaceAndLeaveNoOutput) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string err;     // the whole of standard error; "IN" stands for the input's name
    std::string out;     // what standard output holds (when it is the output)
    bool to_file;
  } cases[] = {
      {"a character the page lacks, into a file", {"--from", "utf-8", "--to", "cp866"},
       "строка\nещё «да»\n", "perekod-cli: IN: строка 2, столбец 5: символа U+00AB нет в кодировке "
       "CP866; выходной файл не создан\n", "", true},
      {"the same on standard output: complete lines only", {"--from", "utf-8", "--to", "cp866"},
       "строка\nещё «да»\n", "perekod-cli: IN: строка 2, столбец 5: символа U+00AB нет в кодировке "
       "CP866\n", Dos("строка\n"), false},
      {"invalid UTF-8", {"--from", "utf-8", "--to", "cp1251"}, "ab\r\nжж\xC0\xAF",
       "perekod-cli: IN: строка 2, столбец 3 (байт 8): недопустимая последовательность UTF-8\n",
       Win("ab\r\n"), false},
      {"cut off at the end", {"--from", "utf-8", "--to", "utf-8"}, "ab\n\xD0",
       "perekod-cli: IN: строка 2, столбец 1 (байт 3): файл кончается посреди последовательности "
       "UTF-8; выходной файл не создан\n", "", true},
      {"replacement counted", {"--from", "cp1251", "--to", "koi8-r", "--replace", "?"},
       "\x88 \xB9\n", "perekod-cli: IN: заменено символов: 2\n", "? ?\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_.File("in.txt");
    const std::string out = dir_.File("out.txt");
    WriteBytes(in, c.input);
    std::vector<std::string> args = {"recode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(in);
    if (c.to_file) {
      args.push_back("-o");
      args.push_back(out);
    }
    const auto r = RunCli(dir_, args);
    std::string err = c.err;
    err.replace(err.find("IN"), 2, "\"" + in + "\"");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.err.find("заменено") != std::string::npos ? 0 : 1);
    EXPECT_FALSE(Exists(out));
  }
}

// A page named on the command line converts every byte of a file named there, control bytes and
// NUL included, each by the page's table; a walk still skips a file that is no text, unless
// --force, which also converts what --from auto finds to be no text.
TEST_F(ConvertTest, AnExplicitPageConvertsAnyBytesAWalkOnlyWithForce) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<char>(b);
  WriteBytes(dir_.File("all.bin"), all);
  for (const auto page : {transcode::Encoding::kKoi8r, transcode::Encoding::kWin1251,
                          transcode::Encoding::kCp866}) {
    const char* name = transcode::EncodingName(page);
    SCOPED_TRACE(name);
    std::string expected;
    for (const char16_t cp : transcode::CodePoints(page)) perekod::testing::AppendUtf8(expected, cp);
    const auto r = RunCli(dir_, {"recode", "--from", name, "--to", "utf-8", dir_.File("all.bin"),
                                 "-o", dir_.File("all.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(dir_.File("all.txt")), expected);
  }

  fs::create_directories(dir_.File("tree"));
  WriteBytes(dir_.File("tree/all.bin"), all);
  const struct {
    std::vector<std::string> args;
    int status;
    bool converted;
  } cases[] = {
      {{"--from", "cp1251", "-r"}, 1, false},
      {{"--from", "cp1251", "-r", "--force"}, 0, true},
      {{"--from", "auto"}, 1, false},
      {{"--from", "auto", "-r", "--force"}, 0, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"recode", "--to", "utf-8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {dir_.File("tree"), "--output-dir", dir_.File("out")});
    if (std::find(args.begin(), args.end(), "-r") == args.end()) args[args.size() - 3] += "/all.bin";
    SCOPED_TRACE(::testing::PrintToString(args));
    fs::remove_all(dir_.File("out"));
    const auto r = RunCli(dir_, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Exists(dir_.File("out/all.bin")), c.converted);
    if (!c.converted) {
      EXPECT_NE(r.err.find("all.bin\": пропущен: не текст (есть байты NUL)"), std::string::npos)
          << r.err;
    }
  }
}

// A new output is complete and in place when the program ends, with --sync or without; so is an
// input replaced in place (always flushed before the rename: see InPlaceSurvivesKills).
TEST_F(ConvertTest, NewOutputsAreCompleteWithOrWithoutSync) {
  WriteBytes(dir_.File("k.txt"), Koi(kText));
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "--sync" : "no --sync");
    std::vector<std::string> args = {"recode", "--from", "koi8-r", "--to", "utf-8",
                                     dir_.File("k.txt"), "-o", dir_.File("one.txt")};
    if (sync) args.push_back("--sync");
    fs::remove(dir_.File("one.txt"));
    const auto one = RunCli(dir_, args);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(ReadBytes(dir_.File("one.txt")), kText);
    args[6] = "--output-dir";
    args[7] = dir_.File("dir");
    const auto many = RunCli(dir_, args);
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(ReadBytes(dir_.File("dir/k.txt")), kText);
  }
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"dir/k.txt", "k.txt", "one.txt"}));
}

TEST_F(ConvertTest, CommandLineRefusals) {
  WriteBytes(dir_.File("a.txt"), "a\n");
  const std::string a = dir_.File("a.txt");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--from", "latin1", "--to", "utf-8", a},
       "неизвестная кодировка \"latin1\" у --from; допустимы koi8-r, cp1251 (windows-1251), cp866 "
       "(ibm866), utf-8 (utf8) и auto"},
      {{"--from", "koi8-r", "--to", "auto", a}, "неизвестная кодировка \"auto\" у --to"},
      {{"--from", "koi8-r", a}, "не указан обязательный параметр --to"},
      {{"--from", "utf-8", "--to", "koi8-r", "--replace", "ab", a}, "--replace ждёт один символ"},
      {{"--from", "utf-8", "--to", "koi8-r", "--replace", "€", a},
       "символа замены U+20AC нет в кодировке KOI8-R"},
      {{"--from", "utf-8", "--to", "koi8-r", "--eol", "cr", a}, "неверное значение --eol \"cr\""},
      {{"--from", "utf-8", "--to", "koi8-r", "-r", dir_.path()}, "с -r укажите --in-place или --output-dir"},
      {{"--from", "utf-8", "--to", "koi8-r", "--in-place"}, "--in-place нельзя применить к стандартному вводу"},
      {{"--from", "utf-8", "--to", "koi8-r", a, "-o", a}, "— один и тот же файл; ничего не записано"},
      {{"--mode", "koi2win", "--to", "utf-8", a}, "параметры --mode и --to несовместимы"},
      {{"--from", "utf-8", "--to", "koi8-r", "--backup", a},
       "--backup и -p применимы только вместе с --in-place"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"recode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const auto r = RunCli(dir_, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadBytes(a), "a\n");
}

TEST_F(ConvertTest, AlreadyUtf8IsASuccessAndLineBreaksAndMarkAsAsked) {
  const std::string u = dir_.File("u.txt");
  WriteBytes(u, kText);
  const auto skip = RunCli(dir_, {"recode", "--from", "auto", "--to", "utf8", u});
  EXPECT_EQ(skip.status, 0);
  EXPECT_EQ(skip.err, "perekod-cli: \"" + u + "\": пропущен: уже UTF-8\n");
  EXPECT_EQ(skip.out, "");

  WriteBytes(dir_.File("k.txt"), Koi("да\r\nнет\rили\n"));
  const auto r = RunCli(dir_, {"recode", "--from", "KOI8-R", "--to", "utf-8", "--eol", "lf", "--bom",
                               dir_.File("k.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xEF\xBB\xBFда\nнет\nили\n");
}

#if !defined(_WIN32)  // signals
// SIGKILL at random moments of an in-place conversion: the file is always either the old text or
// the whole new one, and nothing else is left in the directory.
TEST_F(ConvertTest, InPlaceSurvivesKills) {
  std::string old_text, new_text;
  while (old_text.size() < (8u << 20)) {
    old_text += Koi(kText);
    new_text += kText;
  }
  const std::string file = dir_.File("big.txt");
  std::mt19937 rng(3);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    WriteBytes(file, old_text);
    perekod::testing::ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start({testing::CliPath(), "recode", "--from", "koi8-r", "--to", "utf-8",
                           "--in-place", file},
                          {}, {}, {}, error))
        << error;
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    cli.Kill();
    cli.Wait();
    const std::string now = ReadBytes(file);
    EXPECT_TRUE(now == old_text || now == new_text) << "neither the old text nor the new one";
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"big.txt"});
  }
}
#endif

}  // namespace
}  // namespace perekod::cli
