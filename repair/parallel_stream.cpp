// Line repair on two threads: the calling thread and the helper take chunks in turn, and the
// calling thread puts their outputs out in order.
#include "repair/parallel_stream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace perekod::repair {

int SpareCores::Available() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool SpareCores::TryTake() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ <= 0) return false;
  --count_;
  return true;
}

void SpareCores::Give() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
}

ParallelRepairStream::ParallelRepairStream(const Chain& fixed, RepairStream::Report report,
                                           SpareCores* cores, std::size_t max_line,
                                           std::size_t chunk, std::size_t serial,
                                           std::size_t searched_per_mb)
    : fixed_(fixed),
      report_(std::move(report)),
      cores_(cores),
      max_line_(max_line),
      chunk_(std::max<std::size_t>(chunk, 1)),
      serial_(std::max(serial, chunk_)),
      searched_per_mb_(searched_per_mb),
      main_(fixed,
            report_ ? RepairStream::Report(
                          [this](std::uint64_t line, const LineVerdict& v) { MainReport(line, v); })
                    : nullptr,
            max_line) {}

ParallelRepairStream::~ParallelRepairStream() {
  if (helper_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    helper_.join();
  }
  if (took_core_) cores_->Give();
}

namespace {

// The end of the first line that ends at or after p[from] (from < n), or n when none does.
std::size_t LineEndFrom(const char* p, std::size_t n, std::size_t from) {
  const void* lf = std::memchr(p + from, '\n', n - from);
  return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1 : n;
}

}  // namespace

void ParallelRepairStream::Feed(const char* p, std::size_t n, std::string& out,
                                std::vector<InputView>* views) {
  while (n > 0) {
    const std::size_t took = gathering_ ? Gather(p, n, out) : FeedMain(p, n, out, views);
    p += took;
    n -= took;
  }
}

std::size_t ParallelRepairStream::FeedMain(const char* p, std::size_t n, std::string& out,
                                           std::vector<InputView>* views) {
  const std::size_t size = helper_started() ? chunk_ : serial_;
  std::size_t take = n;
  bool end = false;
  if (main_size_ + n >= size && HelperReady()) {
    take = LineEndFrom(p, n, main_size_ >= size ? 0 : size - main_size_ - 1);
    end = p[take - 1] == '\n';
  }
  if (behind()) {
    main_.Feed(p, take, Newest().after);
  } else {
    main_.Feed(p, take, out, views);
  }
  main_size_ += take;
  if (end) {
    EndMain(out);
  } else if (behind() && Newest().after.size() > 2 * chunk_) {
    SettleAll(out);  // a long line: what is done goes out rather than wait for the line's end
  }
  return take;
}

std::size_t ParallelRepairStream::Gather(const char* p, std::size_t n, std::string& out) {
  // The helper's chunks are as long as this thread's. This thread also reads, writes and
  // gathers, but the helper works on copies that have to move between the cores' caches; longer
  // chunks for the helper (a third longer) measured slower once the search got faster.
  const std::size_t size = chunk_;
  Job& job = jobs_[posted_ % kJobs];
  const std::size_t have = job.in.size();
  if (have + n >= size) {
    const std::size_t take = LineEndFrom(p, n, have >= size ? 0 : size - have - 1);
    if (p[take - 1] == '\n') {
      job.in.append(p, take);
      gathering_ = false;
      Post();
      return take;
    }
  }
  job.in.append(p, n);
  if (job.in.size() < 2 * size) return n;
  // A line longer than a chunk: this thread's stream takes it as it comes, from its start.
  gathering_ = false;
  const std::size_t lf = job.in.rfind('\n');
  if (lf == std::string::npos) {
    // Held behind the newest job is the chunk before, whose lines are counted: this one goes
    // out directly.
    SettleAll(out);
    main_.Feed(job.in.data(), job.in.size(), out);
    main_size_ = job.in.size();
    job.in.clear();
    return n;
  }
  tail_.assign(job.in, lf + 1);
  job.in.resize(lf + 1);
  Post();
  main_.Feed(tail_.data(), tail_.size(), Newest().after);
  main_size_ = tail_.size();
  tail_.clear();
  return n;
}

bool ParallelRepairStream::HelperReady() {
  if (helper_.joinable()) return true;
  if (no_helper_ || cores_ == nullptr || !WorthAHelper() || !cores_->TryTake()) return false;
  try {
    RepairStream::Report report;
    if (report_) {
      report = [this](std::uint64_t line, const LineVerdict& v) {
        helper_job_->reports.emplace_back(line, v);
      };
    }
    helper_stream_ = std::make_unique<RepairStream>(fixed_, std::move(report), max_line_);
    helper_ = std::thread([this] { HelperLoop(); });
  } catch (const std::exception&) {  // no thread (std::system_error) or no memory: one thread then
    cores_->Give();
    no_helper_ = true;
    return false;
  }
  took_core_ = true;
  return true;
}

bool ParallelRepairStream::WorthAHelper() {
  const std::uint64_t searched = main_.searched() - searched_before_;
  if (searched * (std::uint64_t{1} << 20) >= std::uint64_t{searched_per_mb_} * main_size_) {
    return true;
  }
  searched_before_ = main_.searched();
  main_size_ = 0;
  return false;
}

void ParallelRepairStream::HelperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return posted_ > done_ || stop_; });
    if (stop_) return;
    Job& job = jobs_[done_ % kJobs];
    lock.unlock();
    try {
      helper_job_ = &job;
      const std::uint64_t changed = helper_stream_->changed();
      const std::uint64_t suspect = helper_stream_->suspect();
      helper_stream_->Restart(false);
      helper_stream_->Feed(job.in.data(), job.in.size(), job.out);
      job.lines = helper_stream_->lines();
      job.changed = helper_stream_->changed() - changed;
      job.suspect = helper_stream_->suspect() - suspect;
    } catch (...) {
      job.error = std::current_exception();
    }
    lock.lock();
    ++done_;
    finished_.notify_one();
  }
}

void ParallelRepairStream::Post() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++posted_;
  }
  wake_.notify_one();
}

void ParallelRepairStream::SettleOldest(std::string& out) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return done_ > settled_; });
  }
  Job& job = jobs_[settled_ % kJobs];
  if (job.error) std::rethrow_exception(std::exchange(job.error, nullptr));
  out += job.out;
  for (const auto& [line, verdict] : job.reports) report_(base_ + line - 1, verdict);
  base_ += job.lines;
  helper_changed_ += job.changed;
  helper_suspect_ += job.suspect;
  out += job.after;
  for (const auto& [line, verdict] : job.after_reports) report_(base_ + line - 1, verdict);
  base_ += job.after_lines;
  job.in.clear();
  job.out.clear();
  job.reports.clear();
  job.after.clear();
  job.after_reports.clear();
  job.after_lines = 0;
  ++settled_;
}

void ParallelRepairStream::SettleAll(std::string& out) {
  while (behind()) SettleOldest(out);
}

void ParallelRepairStream::EndMain(std::string& out) {
  if (behind()) {
    Newest().after_lines = main_.lines();
  } else {
    base_ += main_.lines();
  }
  main_.Restart(false);
  main_size_ = 0;
  if (posted_ - settled_ == kJobs) SettleOldest(out);  // its slot takes the next chunk
  gathering_ = true;
}

void ParallelRepairStream::MainReport(std::uint64_t line, const LineVerdict& verdict) {
  if (behind()) {
    Newest().after_reports.emplace_back(line, verdict);
  } else {
    report_(base_ + line - 1, verdict);
  }
}

void ParallelRepairStream::Drain(std::string& out) {
  SettleAll(out);
  if (gathering_) {
    // The helper's next chunk was not whole yet: this thread repairs it.
    gathering_ = false;
    Job& job = jobs_[posted_ % kJobs];
    main_.Feed(job.in.data(), job.in.size(), out);
    main_size_ = job.in.size();
    job.in.clear();
  }
}

void ParallelRepairStream::Finish(std::string& out) {
  Drain(out);
  main_.Finish(out);
}

}  // namespace perekod::repair
