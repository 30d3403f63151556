// Test helpers for perekod-cli: the shared temporary directory and whole-file I/O,
// Windows-1251 text typed as UTF-8, and running the built program with its standard streams
// redirected to files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/pane_text.h"
#include "testing/test_files.h"

extern char** environ;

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

// Passed as `stderr_path` to RunCli: the program starts with standard error closed.
inline constexpr const char* kClosedStream = "<closed>";

// Runs the built perekod-cli with `args`; standard input comes from `stdin_path` (/dev/null when
// empty), standard output and error are captured through files in `dir`. When `stdout_path` is
// given, standard output is opened there with `stdout_flags` instead (and `out` stays empty); so
// is standard error on `stderr_path` (read-write, and `err` stays empty), or it is closed.
inline RunResult RunCli(const TempDir& dir, const std::vector<std::string>& args,
                        const std::string& stdin_path = "", const std::string& stdout_path = "",
                        int stdout_flags = O_WRONLY | O_CREAT | O_TRUNC,
                        const std::string& stderr_path = "") {
  RunResult result;
  const std::string out_file = dir.File(".stdout");
  const std::string err_file = dir.File(".stderr");
  std::vector<std::string> argv_store;
  argv_store.push_back(PEREKOD_CLI_BIN);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(),
                                   O_RDONLY, 0);
  if (stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), stdout_flags, 0644);
  }
  if (stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else if (stderr_path == kClosedStream) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_RDWR | O_NOCTTY, 0);
  }
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (stdout_path.empty()) result.out = ReadBytes(out_file);
  if (stderr_path.empty()) result.err = ReadBytes(err_file);
  ::unlink(out_file.c_str());
  ::unlink(err_file.c_str());
  return result;
}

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

}  // namespace perekod::cli::testing
