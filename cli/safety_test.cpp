// Tests that perekod-cli never loses or leaks a user's text: --in-place replaces the input whole or
// not at all (write failures, files held by another copy, an input swapped while the run lasts,
// the cipher's losses), temporary copies do not outlive the program when a pipe closes, named
// pipes are waited for, a closed standard error never sends a message into the output, and the
// progress bar counts the input once.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <share.h>  // _fsopen's share flags
#else
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_util.h"
#include "runtime/safe_replace.h"
#include "runtime/text_file.h"

namespace perekod::cli {
namespace {

using perekod::testing::Entries;
using testing::ReadBytes;
using testing::RunCli;
using testing::RunResult;
using testing::StreamMode;
using testing::TempDir;
using testing::Win;
using testing::WriteBytes;

// What `perekod-cli ARGS... -o FILE` writes, for comparison with an in-place run.
std::string Reference(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("-o");
  args.push_back(dir.File(".reference"));
  const RunResult r = RunCli(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = ReadBytes(dir.File(".reference"));
  std::filesystem::remove(dir.File(".reference"));
  return out;
}

TEST(CliInPlaceTest, ReplacesThroughLinksKeepingBitsAndRefusesTheCiphersLosses) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("d")));
  const std::string real = dir.File("d/text.txt");
#if defined(_WIN32)  // symbolic links need a privilege on Windows: the file is named itself
  const std::string link = real;
#else
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
#endif
  const std::string prefix = "perekod-cli: ";
  const std::string lossy_tail =
      ": расшифровка не вернула бы её без изменений (шифр не сохраняет часть байтов выше 127, "
      "например Ё, « » и неразрывный пробел); файл не изменён; зашифровать с потерями позволяет "
      "--lossy\n";
  const std::string frame_tail = "; файл не изменён; зашифровать с потерями позволяет --lossy\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;  // after the command
    int status;
    std::string err;
  };
  const Case kCases[] = {
      {"clean text", Win("Привет, мир\r\n"), {"encrypt"}, 0, ""},
      {"yo on line 2", Win("ёлка\r\nЁлка\r\n"), {"encrypt"}, 1,
       prefix + "\"" + link + "\", строка 2" + lossy_tail},
      {"guillemets, allowed", "\xAB" + Win("ёлка") + "\xBB\r\n", {"encrypt", "--lossy"}, 0, ""},
      {"byte 255 without the wrap", "ok\r\n\xFF\r\n", {"encrypt", "--no-dos-wrap"}, 1,
       prefix + "\"" + link + "\", строка 2" + lossy_tail},
      {"decrypting is never refused", "\xAB" + Win("ёлка") + "\xBB\r\n", {"decrypt"}, 0, ""},
      // The cipher reads up to a Ctrl-Z and writes CR LF after every line: whatever else the
      // round trip would change is a loss too.
      {"a tail after Ctrl-Z", std::string("line1\r\nline2\x1aTAIL\r\nmore\r\n"), {"encrypt"}, 1,
       prefix + "\"" + link + "\", строка 2: знак Ctrl-Z кончает текст для шифра, и 13 байт от " +
           "него до конца файла пропали бы" + frame_tail},
      {"lone CR", "one\rtwo\r\n", {"encrypt"}, 1,
       prefix + "\"" + link + "\", строка 1: кончается одним CR, а расшифровка дала бы CR LF" +
           frame_tail},
      {"LF only", "one\ntwo\n", {"encrypt"}, 1,
       prefix + "\"" + link + "\", строка 1: файл кончается LF без CR, а расшифровка добавила " +
           "бы CR LF" + frame_tail},
      {"no final break", "one\r\ntwo", {"encrypt"}, 1,
       prefix + "\"" + link + "\", строка 2: в конце файла нет перевода строки, а расшифровка " +
           "добавила бы CR LF" + frame_tail},
      {"a Ctrl-Z tail, allowed", std::string("a\r\n\x1a tail"), {"encrypt", "--lossy"}, 0, ""},
      {"empty file", "", {"encrypt"}, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(real, c.text);
#if !defined(_WIN32)
    ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
#endif
    std::vector<std::string> reference_args = c.options;
    reference_args.push_back(real);
    const std::string expected = c.status == 0 ? Reference(dir, reference_args) : c.text;

    std::vector<std::string> args = c.options;
    args.push_back("--in-place");
    args.push_back(link);
    const RunResult r = RunCli(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadBytes(real), expected);
#if !defined(_WIN32)
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
#endif
    EXPECT_EQ(Entries(dir.File("d")), std::set<std::string>{"text.txt"});
  }
}

#if defined(_WIN32)
const std::string kBusy = "файл занят: его открыла другая программа или другая копия этой";
#else
const std::string kBusy = "файл занят: на нём блокировка другой программы или другой копии этой";
#endif

TEST(CliInPlaceTest, AFileHeldByAnotherCopyIsLeftAlone) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string text = Win("текст\r\n");
  WriteBytes(in, text);
  const std::string refusal = "perekod-cli: не удалось заменить \"" + in + "\": " + kBusy +
                              "; файл не изменён\n";
  {
    rt::SafeReplace other_run;  // another replacement in progress
    ASSERT_EQ(other_run.Begin(in), 0);
    const RunResult r = RunCli(dir, {"encrypt", "--in-place", in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal);
  }
  {
    rt::TextReader reader;  // a copy reading it as text
    ASSERT_EQ(reader.Open(in), 0);
    const RunResult r = RunCli(dir, {"decrypt", "--in-place", in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal);
  }
  EXPECT_EQ(ReadBytes(in), text);
}

#if defined(_WIN32)
// There any program that holds a file without write sharing keeps perekod-cli from writing it,
// as an output or in place, and the file stays as it was.
TEST(CliInPlaceTest, AFileAnotherProgramHoldsIsLeftAlone) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string held = dir.File("held.txt");
  WriteBytes(in, "\xF0\xD2\xC9\xD7\xC5\xD4\r\n");  // Привет in KOI8-R
  WriteBytes(held, "kept\r\n");
  std::FILE* holder = _fsopen(held.c_str(), "rb", _SH_DENYWR);
  ASSERT_NE(holder, nullptr);
  RunResult r = RunCli(dir, {"recode", "-m", "koi2win", in, "-o", held});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "perekod-cli: не удалось создать \"" + held + "\": " + kBusy + "\n");
  r = RunCli(dir, {"encrypt", "--in-place", held});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "perekod-cli: не удалось заменить \"" + held + "\": " + kBusy +
                       "; файл не изменён\n");
  std::fclose(holder);
  EXPECT_EQ(ReadBytes(held), "kept\r\n");
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"in.txt", "held.txt"}));
}
#endif

// A closed standard error: what auto-win says as it goes is lost, but never lands in the output
// (on POSIX systems the output file would otherwise take descriptor 2), and the run succeeds.
TEST(CliStreamsTest, AClosedStandardErrorStaysOutOfTheOutput) {
  TempDir dir;
  WriteBytes(dir.File("koi.txt"), "\xF0\xD2\xC9\xD7\xC5\xD4\r\n");  // Привет
  const RunResult r =
      RunCli(dir, {"recode", "-m", "auto-win", dir.File("koi.txt")}, "",
             {StreamMode::kTruncate, dir.File("out.txt")}, {StreamMode::kClosed, ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), Win("Привет") + "\r\n");
}

#if !defined(_WIN32)  // links, permission bits, limits, signals, /proc, named pipes, terminals
using testing::FifoFeeder;

// About `bytes` of CR LF lines that the cipher keeps whole in both directions.
std::string CleanText(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += Win("Строка номер ") + std::to_string(i) + Win(" шифруется без потерь") + "\r\n";
  }
  return text;
}

// A write that fails part-way (here: a limit on the size of files) leaves an input replaced in
// place, or an existing output, exactly as it was, names the file, and leaves nothing beside it.
TEST(CliInPlaceTest, AFailedWriteLeavesTheInputOrTheOldOutputAndNamesIt) {
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  const std::string text = CleanText(1 << 20), old_output = "the old output\r\n";
  const std::string full = "\": Disk full; файл не изменён\n";
  struct Case {
    std::vector<std::string> args;  // "{in}" and "{out}" stand for the files
    std::string err;
  };
  const Case kCases[] = {
      {{"encrypt", "--in-place", in}, "perekod-cli: ошибка записи при замене \"" + in + full},
      {{"recode", "--from", "cp1251", "--to", "utf-8", "--in-place", in},
       "perekod-cli: ошибка записи в \"" + in + full},
      {{"encrypt", in, "-o", out}, "perekod-cli: ошибка записи в \"" + out + full},
      {{"decrypt", in, "-o", out}, "perekod-cli: ошибка записи в \"" + out + full},
      {{"recode", "--mode", "koi2win", in, "-o", out},
       "perekod-cli: ошибка при перекодировке \"" + in + "\" в \"" + out + full},
      {{"recode", "--from", "cp1251", "--to", "utf-8", in, "-o", out},
       "perekod-cli: ошибка записи в \"" + out + full},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    WriteBytes(in, text);
    const bool to_output = c.args.back() == out;
    if (to_output) WriteBytes(out, old_output);
    // Files of this process and its children may grow to 200 KB only: the result cannot be
    // written.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 200 * 1024;
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const RunResult r = RunCli(dir, c.args);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadBytes(in), text);
    if (to_output) {
      EXPECT_EQ(ReadBytes(out), old_output);
    }
    const std::set<std::string> left =
        to_output ? std::set<std::string>{"in.txt", "out.txt"} : std::set<std::string>{"in.txt"};
    EXPECT_EQ(Entries(dir.path()), left);
    std::filesystem::remove(out);
  }
}

// A file a command creates has the bits of any new file (0666 less the umask), whichever
// command and form of output made it; only while it is written is it its owner's alone.
TEST(CliOutputTest, NewOutputsFollowTheUmask) {
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  WriteBytes(in, CleanText(100));
  const std::vector<std::string> kCommands[] = {
      {"recode", "--from", "cp1251", "--to", "utf-8", in, "-o", out},
      {"recode", "--from", "cp1251", "--to", "utf-8", in, "--output-dir", dir.File("d")},
      {"recode", "--mode", "win2koi", in, "-o", out},
      {"encrypt", in, "-o", out},
      {"decrypt", in, "-o", out},
      {"fix", in, "-o", out},
      {"translit", "--scheme", "gost-b", "--from", "cp1251", in, "-o", out},
  };
  for (const mode_t mask : {022, 027, 077, 0}) {
    const mode_t saved = ::umask(mask);
    for (const std::vector<std::string>& args : kCommands) {
      SCOPED_TRACE(args[0] + " " + args[1] + " umask " + std::to_string(mask));
      std::filesystem::remove(out);
      std::filesystem::remove_all(dir.File("d"));
      const RunResult r = RunCli(dir, args);
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string made = args[args.size() - 2] == "-o" ? out : dir.File("d/in.txt");
      struct stat st;
      EXPECT_EQ(::stat(made.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
    ::umask(saved);
  }
}

// Bytes process `pid` has read so far, or -1 once it is gone.
long long BytesRead(long long pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Another program changing the input while it is converted in place wins: nothing is committed,
// the file stays as that program left it, and the run says so.
TEST(CliInPlaceTest, AnInputChangedDuringTheRunIsNotReplaced) {
  TempDir dir;
  TempDir logs;
  const std::string in = dir.File("in.txt");
  const std::string other = dir.File("other.txt");
  const std::string text = CleanText(8 << 20);
  struct Case {
    const char* name;
    void (*change)(const std::string& in, const std::string& other);
    std::string expected;  // the input afterwards ("": a link to `other`)
  };
  const Case kCases[] = {
      {"swapped for a link",
       [](const std::string& path, const std::string& to) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink(to.c_str(), path.c_str()), 0);
       },
       ""},
      {"appended to",
       [](const std::string& path, const std::string&) {
         std::ofstream(path, std::ios::binary | std::ios::app) << "LINE\r\n";
       },
       text + "LINE\r\n"},
      {"emptied and rewritten",
       [](const std::string& path, const std::string&) {
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "rewritten\r\n";
       },
       "rewritten\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(in);
    WriteBytes(in, text);
    WriteBytes(other, "someone else's file\r\n");
    perekod::testing::ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start({testing::CliPath(), "encrypt", "--in-place", in}, {}, {},
                          {StreamMode::kTruncate, logs.File("err")}, error))
        << error;
    // Once it is well into encrypting (after reading the text through once to see that no
    // Ctrl-Z or line break would be lost), the other program comes.
    bool changed = false;
    for (int i = 0; i < 20000 && !changed; ++i) {
      if (cli.Finished()) {
        ADD_FAILURE() << "finished before the change";
        return;
      }
      if (BytesRead(cli.id()) > static_cast<long long>(text.size()) + (1 << 20)) {
        c.change(in, other);
        changed = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const int status = cli.Wait();
    ASSERT_TRUE(changed);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadBytes(logs.File("err")),
              "perekod-cli: не удалось заменить \"" + in +
                  "\": файл изменили, подменили или удалили во время работы; файл не изменён\n");
    EXPECT_EQ(ReadBytes(other), "someone else's file\r\n");
    struct stat st;
    ASSERT_EQ(::lstat(in.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_EQ(ReadBytes(in), c.expected);
    }
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"in.txt", "other.txt"}));
  }
}

TEST(CliStreamsTest, AClosedPipeEndsTheRunQuietlyLeavingNoTemporaryFile) {
  TempDir dir;
  TempDir tmp;
  const std::string big = dir.File("big.txt");
  WriteBytes(big, CleanText(4 << 20));
  const std::string cli = testing::CliPath();
  const char* const kPipelines[] = {
      "TMPDIR='{tmp}' '{cli}' decrypt '{big}' 2>'{err}' | head -c 100 >/dev/null",
      "cat '{big}' | TMPDIR='{tmp}' '{cli}' recode -m auto-win 2>'{err}' | head -c 100 >/dev/null",
      "TMPDIR='{tmp}' '{cli}' encrypt - <'{big}' 2>'{err}' | head -c 100 >/dev/null",
      // SIGPIPE ignored, as some parents leave it: the failed write ends the run just as quietly.
      "trap '' PIPE; '{cli}' decrypt '{big}' 2>'{err}' | head -c 100 >/dev/null",
      "trap '' PIPE; '{cli}' recode -m koi2win '{big}' 2>'{err}' | head -c 100 >/dev/null",
      // The conversion form, one input and two.
      "'{cli}' recode --from koi8-r --to utf-8 '{big}' 2>'{err}' | head -c 1 >/dev/null",
      "trap '' PIPE; '{cli}' recode --from koi8-r --to utf-8 '{big}' 2>'{err}' | head -c 1 >/dev/null",
      "trap '' PIPE; '{cli}' recode --from cp1251 --to utf-8 '{big}' '{big}' 2>'{err}' | head -c 1 "
      ">/dev/null",
  };
  for (std::string command : kPipelines) {
    SCOPED_TRACE(command);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{tmp}", tmp.path()},
                                     {"{cli}", cli},
                                     {"{big}", big},
                                     {"{err}", dir.File("err")}}) {
      for (std::size_t at; (at = command.find(key)) != std::string::npos;) {
        command.replace(at, key.size(), value);
      }
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(Entries(tmp.path()).empty());
    EXPECT_EQ(ReadBytes(dir.File("err")).find("ошибка"), std::string::npos)
        << ReadBytes(dir.File("err"));
  }
}

TEST(CliStreamsTest, ANamedPipeIsWaitedFor) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string koi = "\xF0\xD2\xC9\xD7\xC5\xD4\r\n";  // Привет
  {
    FifoFeeder late_writer(fifo, koi, std::chrono::milliseconds(300));
    const RunResult r = RunCli(dir, {"recode", "-m", "koi2win", fifo});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Win("Привет") + "\r\n");
  }
}

TEST(CliStreamsTest, TheProgressBarOfTheCipherCountsTheInputOnce) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  WriteBytes(in, CleanText(5 << 20));
  const std::string fifo = dir.File("out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  // The output is read only after a pause, so the run is under way when the bar first draws.
  std::thread drain([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    char buffer[65536];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  });
  const RunResult r =
      RunCli(dir, {"encrypt", in, "-o", fifo}, "", {}, {StreamMode::kReadWrite, terminal});
  drain.join();
  EXPECT_EQ(r.status, 0);
  std::string shown;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  ::close(master);
  EXPECT_NE(shown.find("/5 МБ"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("/10 МБ"), std::string::npos) << shown;
}
#endif

}  // namespace
}  // namespace perekod::cli
