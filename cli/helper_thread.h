// A helper thread for work that overlaps the caller's: see HelperThread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace perekod::cli {

// A thread that runs one job, once at each call of Start, while the caller goes on (a text pipe's
// second step; the reading of a file's next chunk). The two sides hand over hundreds of times a
// second, so each spins for a moment before it sleeps: waking a sleeping thread costs tens of
// microseconds, as much as a piece takes to convert. The state changes under the mutex, so a side
// that goes to sleep cannot miss the change it waits for.
class HelperThread {
 public:
  explicit HelperThread(std::function<void()> job)
      : job_(std::move(job)), thread_([this] { Loop(); }) {}
  ~HelperThread() {
    WaitWhile(kBusy);  // the run in hand, if any
    Set(kStop);
    thread_.join();
  }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs the job once more; the run before must be over (Wait).
  void Start() { Set(kBusy); }
  // Waits for the run started last to end; raises what it raised.
  void Wait() {
    WaitWhile(kBusy);
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  enum State : int { kIdle, kBusy, kStop };

  void Set(int state) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      state_.store(state, std::memory_order_release);
    }
    wake_.notify_all();
  }

  // Returns once the state is no longer `state`: after a short spin, or asleep.
  int WaitWhile(int state) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int k = 1;; ++k) {
      const int now = state_.load(std::memory_order_acquire);
      if (now != state) return now;
      if (k % 16 == 0 && std::chrono::steady_clock::now() > until) break;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return state_.load(std::memory_order_acquire) != state; });
    return state_.load(std::memory_order_acquire);
  }

  void Loop() {
    while (WaitWhile(kIdle) == kBusy) {
      try {
        job_();
      } catch (...) {
        error_ = std::current_exception();
      }
      Set(kIdle);
    }
  }

  const std::function<void()> job_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> state_{kIdle};
  std::exception_ptr error_;  // the last run's, read once it is over
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace perekod::cli
