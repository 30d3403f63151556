// The progress bar: a thread that samples the system's count of bytes read by this process
// (rt::os::BytesReadByProcess) and redraws one terminal line on standard error.
#include "cli/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runtime/io_error.h"
#include "runtime/os.h"
#include "transcode/counts.h"

namespace perekod::cli {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(150);
constexpr int kBarWidth = 30;
// Bytes of the label: with the bar, the percentage and the sizes a line stays within 80
// columns, so that \r finds its start on a terminal of that width.
constexpr std::size_t kLabelWidth = 24;

#if defined(_WIN32)
// A Windows console shows escape sequences as text unless the program switches them on: a line
// shorter than the last one is padded with spaces over it instead.
constexpr bool kClearByEscape = false;
#else
constexpr bool kClearByEscape = true;
#endif

// Writes `s` to standard error, quietly: a bar that cannot be drawn is no failure of the work.
// A Windows console takes it through its wide interface, so the label's and the unit's Russian
// letters show whatever its code page.
void Draw(rt::os::File& err, const std::string& s) {
  if (rt::os::WriteConsoleText(2, s)) return;
  try {
    err.WriteAll(s.data(), s.size());
  } catch (const rt::IoError&) {
  }
}

// Characters (code points) of UTF-8 text.
std::size_t Columns(const std::string& s) {
  return transcode::CountLeads(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The label cut to kLabelWidth bytes from its end (a path's end is its most telling part),
// without splitting a UTF-8 sequence.
std::string ShortLabel(const std::string& label) {
  if (label.size() <= kLabelWidth) return label;
  std::size_t from = label.size() - (kLabelWidth - 3);
  while (from < label.size() && (static_cast<unsigned char>(label[from]) & 0xC0) == 0x80) ++from;
  return "..." + label.substr(from);
}

}  // namespace

ProgressBar::ProgressBar(std::string label, std::uint64_t total)
    : label_(ShortLabel(label)), total_(total) {
  if (total_ < kProgressMinBytes || !rt::os::IsTerminal(rt::os::StdStream::kError)) return;
  if (!rt::os::BytesReadByProcess(start_)) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    // No bar without a thread; the work goes on.
  }
}

ProgressBar::~ProgressBar() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressBar::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, kFirstDraw, [this] { return stop_; })) return;
  rt::os::File err;
  if (err.OpenStd(rt::os::StdStream::kError) != rt::kOk) return;
  bool drawn = false;
  std::size_t widest = 0;  // columns of the longest line drawn
  while (!stop_) {
    std::uint64_t now = 0;
    if (!rt::os::BytesReadByProcess(now)) break;
    const std::uint64_t done = std::min(now - start_, total_);
    const int permille = static_cast<int>(done * 1000 / total_);
    const int filled = permille * kBarWidth / 1000;
    std::string line = "\r" + label_ + " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    char tail[64];
    std::snprintf(tail, sizeof tail, "] %3d%%  %llu/%llu МБ", permille / 10,
                  static_cast<unsigned long long>(done >> 20),
                  static_cast<unsigned long long>(total_ >> 20));
    line += tail;
    const std::size_t columns = Columns(line) - 1;  // the \r takes none
    if (kClearByEscape) {
      line += "\033[K";
    } else if (columns < widest) {
      line.append(widest - columns, ' ');
    }
    widest = std::max(widest, columns);
    Draw(err, line);
    drawn = true;
    wake_.wait_for(lock, kRedraw, [this] { return stop_; });
  }
  if (drawn) Draw(err, kClearByEscape ? "\r\033[K" : "\r" + std::string(widest, ' ') + "\r");
}

}  // namespace perekod::cli
