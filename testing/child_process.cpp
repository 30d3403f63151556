// What both platforms share of running a child process.
#include "testing/child_process.h"

#include <gtest/gtest.h>

namespace perekod::testing {

bool ChildProcess::Start(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
                         const Stream& err, std::string& error) {
  if (running_ || argv.empty()) {
    error = running_ ? "already running" : "no program";
    return false;
  }
  if (!Spawn(argv, in, out, err, error)) return false;
  running_ = true;
  status_ = -1;
  return true;
}

ChildProcess::~ChildProcess() {
  if (running_) {
    Kill();
    Wait();
  }
}

int RunProgram(const std::vector<std::string>& argv, const Stream& in, const Stream& out,
               const Stream& err) {
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, in, out, err, error)) {
    ADD_FAILURE() << "cannot start " << (argv.empty() ? std::string() : argv[0]) << ": " << error;
    return -1;
  }
  return child.Wait();
}

}  // namespace perekod::testing
