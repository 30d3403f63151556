// Child processes on POSIX systems: posix_spawn with file actions for the standard streams.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/child_process.h"

extern char** environ;

namespace perekod::testing {
namespace {

// Adds the opening of `stream` as descriptor `fd` to `actions`; false when the mode needs a path
// and has none.
bool AddStream(posix_spawn_file_actions_t& actions, int fd, const Stream& stream) {
  const char* path = stream.path.c_str();
  switch (stream.mode) {
    case StreamMode::kNull:
      return posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0) == 0;
    case StreamMode::kClosed:
      return posix_spawn_file_actions_addclose(&actions, fd) == 0;
    default:
      break;
  }
  if (stream.path.empty()) return false;
  int flags = O_RDONLY;
  if (stream.mode == StreamMode::kTruncate) flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (stream.mode == StreamMode::kAppend) flags = O_WRONLY | O_CREAT | O_APPEND;
  if (stream.mode == StreamMode::kReadWrite) flags = O_RDWR | O_NOCTTY;
  return posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0644) == 0;
}

int StatusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

}  // namespace

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
                         const Stream& err, std::string& error) {
  std::vector<std::string> store = argv;
  std::vector<char*> pointers;
  for (std::string& a : store) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool streams_ok =
      AddStream(actions, 0, in) && AddStream(actions, 1, out) && AddStream(actions, 2, err);
  pid_t pid = 0;
  const int rc = streams_ok
                     ? posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ)
                     : EINVAL;
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  id_ = pid;
  return true;
}

bool ChildProcess::Finished() {
  if (!running_) return true;
  int wstatus = 0;
  if (::waitpid(static_cast<pid_t>(id_), &wstatus, WNOHANG) != id_) return false;
  running_ = false;
  status_ = StatusOf(wstatus);
  return true;
}

int ChildProcess::Wait() {
  if (!running_) return status_;
  int wstatus = 0;
  while (::waitpid(static_cast<pid_t>(id_), &wstatus, 0) < 0) {
    if (errno != EINTR) {
      running_ = false;
      return status_ = -1;
    }
  }
  running_ = false;
  return status_ = StatusOf(wstatus);
}

void ChildProcess::Kill() {
  if (running_) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

}  // namespace perekod::testing
