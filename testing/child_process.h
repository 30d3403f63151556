// Running a built program as a child process with its standard streams on files, the same way on
// both platforms: posix_spawn on POSIX systems (child_process_posix.cpp), CreateProcessW on
// Windows (child_process_win32.cpp). Output goes to files, never to pipes: under wine, helper
// processes hold inherited pipes open for seconds after a program ends.
#pragma once

#include <string>
#include <vector>

namespace perekod::testing {

// Where one standard stream of the child goes.
enum class StreamMode {
  kNull,  // the null device
  kRead,  // the file `path`, opened for reading
  kTruncate,  // the file `path`, created or emptied
  kAppend,  // the file `path`, written at its end (created when missing)
  kReadWrite,  // the existing `path` opened for reading and writing, e.g. a terminal
  kClosed,  // no stream at all: a closed descriptor, or no handle on Windows
};

struct Stream {
  StreamMode mode = StreamMode::kNull;
  std::string path;
};

// One child process; a child still running when the object goes is killed and waited for, so no
// test leaves a process behind. Move-less, for one thread.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program `argv[0]` (a full path) with the arguments `argv` (UTF-8) and the given
  // standard streams. False, with the reason in `error`, when it cannot be started or a stream
  // cannot be opened.
  bool Start(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
             const Stream& err, std::string& error);
  // True once the child has ended (it is then reaped; Wait gives its status at once).
  bool Finished();
  // Waits for the child to end: its exit status, or -1 when it did not exit normally (a signal;
  // on Windows an exception code or a termination).
  int Wait();
  // Ends the child at once (SIGKILL; TerminateProcess on Windows) without waiting.
  void Kill();
  // The system's process id (0 before Start).
  long long id() const { return id_; }

 private:
  // Starts the process (the platform's part of Start): sets id_ (and handle_).
  bool Spawn(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
             const Stream& err, std::string& error);

  long long id_ = 0;
  void* handle_ = nullptr;  // Windows: the process handle
  bool running_ = false;
  int status_ = -1;
};

// Runs `argv` to its end with the given streams: the exit status as Wait gives it, or -1 with a
// test failure when it cannot be started.
int RunProgram(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
               const Stream& err);

}  // namespace perekod::testing
