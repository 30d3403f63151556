// A progress bar on standard error for long file steps of perekod-cli.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace perekod::cli {

// Inputs at least this large get a bar (when standard error is a terminal).
inline constexpr std::uint64_t kProgressMinBytes = std::uint64_t{4} << 20;

// While alive, redraws one line on standard error: the label, a bar and the share of `total`
// bytes that this process has read since the bar was made (counted by the kernel, so it follows
// reads done inside the engine too). Drawn only when standard error is a terminal and `total` is
// at least kProgressMinBytes; the first drawing waits a moment so that quick steps show nothing.
// The destructor stops the drawing thread and erases the line. Never raises: when the count of
// bytes read is not available, nothing is drawn.
class ProgressBar {
 public:
  ProgressBar(std::string label, std::uint64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool active() const noexcept { return thread_.joinable(); }

 private:
  void Run();

  std::string label_;
  std::uint64_t total_;
  std::uint64_t start_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace perekod::cli
