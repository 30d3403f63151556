// Tests of the progress bar: drawn on a terminal for a large input and erased at the end; never
// drawn for a small input or when standard error is not a terminal.
#include "cli/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace perekod::cli {
namespace {

// Puts a pseudo-terminal on standard error for the life of the object; Output() returns what
// was written to it.
class TerminalOnStderr {
 public:
  TerminalOnStderr() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(slave);
  }
  ~TerminalOnStderr() {
    Restore();
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return saved_ >= 0; }
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -2;
  }
  std::string Output() {
    std::string out;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int master_ = -1;
  int saved_ = -1;
};

// Reads `bytes` bytes of /dev/zero, which the kernel counts as read by this process.
void ReadZeros(std::size_t bytes) {
  const int fd = ::open("/dev/zero", O_RDONLY);
  std::string buf(1 << 16, '\0');
  while (bytes > 0) {
    const ssize_t n = ::read(fd, buf.data(), std::min(bytes, buf.size()));
    if (n <= 0) break;
    bytes -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

TEST(ProgressBarTest, DrawsOnATerminalForALargeInputAndErasesItself) {
  TerminalOnStderr terminal;
  ASSERT_TRUE(terminal.ok());
  {
    ProgressBar bar("input.txt", 8 * kProgressMinBytes);
    EXPECT_TRUE(bar.active());
    ReadZeros(4 * kProgressMinBytes);  // half of the total
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  terminal.Restore();
  const std::string out = terminal.Output();
  EXPECT_NE(out.find("\rinput.txt [###############...............]  50%  16/32 МБ\033[K"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K") << out;
}

TEST(ProgressBarTest, SilentForASmallInputOrWhenNotATerminal) {
  {
    TerminalOnStderr terminal;
    ASSERT_TRUE(terminal.ok());
    {
      ProgressBar bar("small.txt", kProgressMinBytes - 1);
      EXPECT_FALSE(bar.active());
    }
    terminal.Restore();
    EXPECT_EQ(terminal.Output(), "");
  }
  if (::isatty(STDERR_FILENO) != 1) {
    ProgressBar bar("large.txt", 8 * kProgressMinBytes);
    EXPECT_FALSE(bar.active());
  }
}

}  // namespace
}  // namespace perekod::cli
