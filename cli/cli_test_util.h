// Test helpers for perekod-cli: the shared temporary directory and whole-file I/O,
// Windows-1251 text typed as UTF-8, and running the built program with its standard streams
// redirected to files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/pane_text.h"
#include "runtime/os.h"
#include "testing/child_process.h"
#include "testing/test_files.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>
#endif

namespace perekod::cli::testing {

using perekod::testing::Exists;
using perekod::testing::ReadBytes;
using perekod::testing::TempDir;
using perekod::testing::WriteBytes;

// UTF-8 text of Russian letters, ASCII and ё/Ё to Windows-1251 (А..я are U+0410..U+044F,
// 0xC0..0xFF; Ё U+0401 0xA8; ё U+0451 0xB8), as the panes convert it. Any other character fails
// the test: the conversion writes '?' for it, so the result holds more '?' than the text.
inline std::string Win(std::string_view utf8) {
  std::string out = app::PaneBytesFromUtf8(utf8);
  const auto questions = [](std::string_view s) { return std::count(s.begin(), s.end(), '?'); };
  if (questions(out) != questions(utf8)) ADD_FAILURE() << "unsupported character in " << utf8;
  return out;
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

using perekod::testing::Stream;
using perekod::testing::StreamMode;

// The built perekod-cli. On Windows it is looked for beside the test program (both are built
// into one folder), since the build's own path is a Linux path there.
inline std::string CliPath() {
#if defined(_WIN32)
  return rt::os::DirectoryPart(rt::os::ProgramPath()) + PEREKOD_CLI_BIN;
#else
  return PEREKOD_CLI_BIN;
#endif
}

// Runs the built perekod-cli with `args`; standard input comes from `stdin_path` (the null
// device when empty). Standard output and error are captured into `out` and `err` through files
// in `dir`, unless `stdout_stream` or `stderr_stream` says otherwise (a file, a terminal, closed):
// the stream then goes there and its text in the result stays empty. (A stream left at its
// default, the null device, is captured.)
inline RunResult RunCli(const TempDir& dir, const std::vector<std::string>& args,
                        const std::string& stdin_path = "", const Stream& stdout_stream = {},
                        const Stream& stderr_stream = {}) {
  const auto captured = [](const Stream& s) { return s.mode == StreamMode::kNull; };
  const std::string out_file = dir.File(".stdout");
  const std::string err_file = dir.File(".stderr");
  std::vector<std::string> argv = {CliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  const Stream in = stdin_path.empty() ? Stream{} : Stream{StreamMode::kRead, stdin_path};
  const Stream out =
      captured(stdout_stream) ? Stream{StreamMode::kTruncate, out_file} : stdout_stream;
  const Stream err =
      captured(stderr_stream) ? Stream{StreamMode::kTruncate, err_file} : stderr_stream;
  RunResult result;
  result.status = perekod::testing::RunProgram(argv, in, out, err);
  if (captured(stdout_stream)) result.out = ReadBytes(out_file);
  if (captured(stderr_stream)) result.err = ReadBytes(err_file);
  std::error_code ec;
  std::filesystem::remove(out_file, ec);
  std::filesystem::remove(err_file, ec);
  return result;
}

#if !defined(_WIN32)
// RunCli through /bin/sh, which first runs the commands `setup` (a limit, a trap) and then the
// program in its place, for example RunCliUnder(dir, "ulimit -f 64", {"recode", ...}).
inline RunResult RunCliUnder(const TempDir& dir, const std::string& setup,
                             const std::vector<std::string>& args) {
  const std::string out_file = dir.File(".stdout");
  const std::string err_file = dir.File(".stderr");
  std::vector<std::string> argv = {"/bin/sh", "-c", setup + "; exec \"$0\" \"$@\"", CliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  result.status = perekod::testing::RunProgram(argv, Stream{},
                                               Stream{StreamMode::kTruncate, out_file},
                                               Stream{StreamMode::kTruncate, err_file});
  result.out = ReadBytes(out_file);
  result.err = ReadBytes(err_file);
  std::error_code ec;
  std::filesystem::remove(out_file, ec);
  std::filesystem::remove(err_file, ec);
  return result;
}

// named pipes
// Writes `bytes` (less than a pipe's buffer) into the FIFO `path` from another thread: opens it
// for writing after `delay` (blocking until a reader has it open), then writes. Should the program
// never open it, the destructor does, so nothing hangs.
class FifoFeeder {
 public:
  FifoFeeder(std::string path, std::string bytes,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : path_(std::move(path)), thread_([this, bytes = std::move(bytes), delay] {
          std::this_thread::sleep_for(delay);
          const int fd = ::open(path_.c_str(), O_WRONLY);
          if (fd < 0) return;
          [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
          ::close(fd);
        }) {}
  ~FifoFeeder() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    thread_.join();
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string path_;
  std::thread thread_;
};
#endif

}  // namespace perekod::cli::testing
