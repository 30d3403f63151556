// Line repair over a stream on two threads, with the output of RepairStream (stream.h) byte for
// byte, and its reports, line numbers included, in the same order.
//
// The text is cut at line ends into chunks of about kChunk bytes; a helper thread repairs every
// other chunk with a stream of its own while the calling thread repairs the rest, and the
// outputs go out strictly in the order of the text. Each chunk starts at a line start, and a
// line's repair depends on nothing but the line (and, for line 1, on its being the text's start),
// so the cut changes nothing. The first kSerial bytes are repaired on the calling thread alone,
// and the helper starts only when a processor core is spare (SpareCores): a small text costs no
// thread. A line longer than a chunk is repaired (or passed, beyond the bound) by the calling
// thread's stream, exactly as RepairStream does.
//
// Memory: two chunks handed to the helper with their outputs, the outputs of the calling
// thread's two chunks held behind them, and one line up to the bound, whatever the size of the
// text. Reports are told on the calling
// thread only; the helper's are held until its chunk's output goes out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "repair/stream.h"

namespace perekod::repair {

// Processor cores free for helper threads, shared by all that run at once: the cores not taken
// by the run's own workers (a count below 0 while more workers than cores run). Thread-safe.
class SpareCores {
 public:
  explicit SpareCores(int count) : count_(count) {}
  // The cores this process may run on (at least 1).
  static int Available();

  // Takes one core if one is spare.
  bool TryTake();
  // Gives a core back (one taken, or a worker's own that it no longer needs).
  void Give();

 private:
  std::mutex mutex_;
  int count_;
};

inline constexpr std::size_t kChunk = 256 * 1024;
inline constexpr std::size_t kSerial = 1 << 20;
// A helper starts only after a stretch of kSerial bytes in which at least this many lines per
// megabyte went through the Repairer: on text that passes almost whole in bulk, the copies of
// the chunks cost the calling thread more than the helper takes off it (a clean file has about
// 200 such lines per megabyte, a file with every other line broken several thousand). Until
// then the stretch is looked at again every kSerial bytes.
inline constexpr std::size_t kSearchedPerMb = 1024;

class ParallelRepairStream {
 public:
  // As RepairStream; `cores` is where the helper's core comes from (nullptr: never a helper).
  // `chunk`, `serial` and `searched_per_mb` are for tests: the chunk size, the bytes repaired
  // before a helper is looked for, and the lines searched that make a helper worth it.
  ParallelRepairStream(const Chain& fixed, RepairStream::Report report, SpareCores* cores,
                       std::size_t max_line = kMaxLine, std::size_t chunk = kChunk,
                       std::size_t serial = kSerial, std::size_t searched_per_mb = kSearchedPerMb);
  ~ParallelRepairStream();
  ParallelRepairStream(const ParallelRepairStream&) = delete;
  ParallelRepairStream& operator=(const ParallelRepairStream&) = delete;

  // Appends to `out` the text for what was fed so far that is ready in order: the output lags
  // by up to four chunks. Raises what the helper raised (std::bad_alloc). `views` as for
  // RepairStream::Feed: taken only while the calling thread's text goes straight out.
  void Feed(const char* p, std::size_t n, std::string& out,
            std::vector<InputView>* views = nullptr);
  // Appends to `out` the text for every line completed so far (and what a line beyond the bound
  // passed), as RepairStream::Feed would have by now: for the end of an input that failed.
  void Drain(std::string& out);
  // Ends the text: everything left goes out.
  void Finish(std::string& out);

  // Counts over the lines that went out.
  std::uint64_t changed() const noexcept { return main_.changed() + helper_changed_; }
  std::uint64_t suspect() const noexcept { return main_.suspect() + helper_suspect_; }
  bool helper_started() const noexcept { return helper_.joinable(); }

 private:
  using Reports = std::vector<std::pair<std::uint64_t, LineVerdict>>;
  // A chunk handed to the helper and what it made of it; then the calling thread's chunk that
  // follows it in the text, held until this one goes out.
  struct Job {
    std::string in, out;
    Reports reports;
    std::uint64_t lines = 0, changed = 0, suspect = 0;
    std::exception_ptr error;
    std::string after;
    Reports after_reports;
    std::uint64_t after_lines = 0;  // set when the calling thread's chunk ends
  };
  // Chunks the helper may have in hand: with two, the calling thread gathers the next one while
  // the helper repairs the last, so that the helper does not wait for the reads and writes.
  static constexpr std::uint64_t kJobs = 2;

  // Feeds the calling thread's chunk from p[0, n); returns the bytes taken.
  std::size_t FeedMain(const char* p, std::size_t n, std::string& out,
                       std::vector<InputView>* views);
  // Gathers the helper's chunk from p[0, n) and hands it over once it is whole; returns the
  // bytes taken.
  std::size_t Gather(const char* p, std::size_t n, std::string& out);
  // True when a helper runs, or one was started now.
  bool HelperReady();
  // Whether the stretch since the last look searched enough lines for a helper; a stretch that
  // did not starts a new one.
  bool WorthAHelper();
  void HelperLoop();
  // Hands the job gathered over to the helper.
  void Post();
  // Waits for the oldest job not out yet, puts out its text and then the calling thread's text
  // held behind it.
  void SettleOldest(std::string& out);
  // The same for every job handed over: from then on the calling thread's text goes out
  // directly.
  void SettleAll(std::string& out);
  // A job handed over is not out yet: the calling thread's text is held behind the newest.
  bool behind() const noexcept { return posted_ > settled_; }
  Job& Newest() noexcept { return jobs_[(posted_ - 1) % kJobs]; }
  // Ends the calling thread's chunk (it ends at a line end); the next bytes are the helper's.
  void EndMain(std::string& out);
  // Tells or holds a report of the calling thread's stream (line counted in its chunk).
  void MainReport(std::uint64_t line, const LineVerdict& verdict);

  const Chain fixed_;
  const RepairStream::Report report_;
  SpareCores* const cores_;
  const std::size_t max_line_, chunk_, serial_, searched_per_mb_;

  RepairStream main_;
  std::uint64_t base_ = 1;  // the number of the first line of the oldest chunk not out yet
  std::size_t main_size_ = 0;  // bytes fed to the calling thread's chunk (or stretch)
  std::uint64_t searched_before_ = 0;  // lines searched before the stretch, with no helper yet
  bool gathering_ = false;  // the bytes fed go to the helper's next chunk
  std::string tail_;  // a long line's start, moved from a chunk being gathered
  std::uint64_t helper_changed_ = 0, helper_suspect_ = 0;

  // Jobs go round the slots: job k in jobs_[k % kJobs]. The calling thread gathers into the slot
  // of job posted_ and puts out job settled_; the helper repairs job done_. The counters change
  // under mutex_ (settled_ is the calling thread's own).
  Job jobs_[kJobs];
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::uint64_t posted_ = 0, done_ = 0, settled_ = 0;
  bool stop_ = false;
  bool took_core_ = false, no_helper_ = false;
  std::thread helper_;
  // The helper's own stream and the job it repairs, used by it alone.
  std::unique_ptr<RepairStream> helper_stream_;
  Job* helper_job_ = nullptr;
};

}  // namespace perekod::repair
