// The text pipe: a transcoder, or decoder, line repair and encoder in a row.
#include "cli/text_pipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace perekod::cli {

using transcode::Encoding;
using transcode::Transcoder;

// A thread that runs the pipe's one job, once at each call of Start, while the caller goes on.
// The two sides hand over hundreds of times a second, so each spins for a moment before it sleeps:
// waking a sleeping thread costs tens of microseconds, as much as a piece takes to convert. The
// state changes under the mutex, so a side that goes to sleep cannot miss the change it waits for.
class TextPipe::Helper {
 public:
  explicit Helper(std::function<void()> job) : job_(std::move(job)), thread_([this] { Loop(); }) {}
  ~Helper() {
    WaitWhile(kBusy);  // the run in hand, if any
    Set(kStop);
    thread_.join();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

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

TextPipe::TextPipe(const transcode::Options& options, char* buffer)
    : buffer_(buffer), output_(std::make_unique<Transcoder>(options)) {}

TextPipe::TextPipe(Encoding from, const transcode::Options& options, const repair::Chain& fixed,
                   repair::RepairStream::Report report, repair::SpareCores* cores)
    : repair_(std::make_unique<repair::ParallelRepairStream>(fixed, std::move(report), cores)) {
  if (from != Encoding::kUtf8) {
    transcode::Options in;
    in.from = from;
    in.to = Encoding::kUtf8;
    input_ = std::make_unique<Transcoder>(in);
  }
  // UTF-8 passes as it is (a line that is no valid UTF-8 too) unless line ends or a byte-order
  // mark are to be rewritten.
  if (options.to != Encoding::kUtf8 || options.eol != transcode::Eol::kKeep || options.bom) {
    transcode::Options out = options;
    out.from = Encoding::kUtf8;
    output_ = std::make_unique<Transcoder>(out);
  }
}

TextPipe::TextPipe(const transcode::Options& options, const TranslitStep& step,
                   repair::SpareCores* cores)
    : translit_(std::make_unique<translit::Transliterator>(step.scheme, step.direction)),
      cores_(cores) {
  transcode::Options in;
  in.from = options.from;
  in.to = Encoding::kUtf8;
  in.eol = options.eol;
  input_ = std::make_unique<Transcoder>(in);  // validates UTF-8 input too
  if (options.to != Encoding::kUtf8 || options.bom) {
    transcode::Options out = options;
    out.from = Encoding::kUtf8;
    out.eol = transcode::Eol::kKeep;
    output_ = std::make_unique<Transcoder>(out);
  }
  const std::size_t utf8 = Transcoder::MaxOutput(kPiece);
  piece_utf8_ = std::make_unique_for_overwrite<char[]>(utf8);
  piece_latin_ = std::make_unique_for_overwrite<char[]>(translit::Transliterator::MaxOutput(utf8));
}

TextPipe::~TextPipe() { StopHelper(); }

TextPipe::Pieces TextPipe::Convert(const char* in, std::size_t n) {
  if (translit_) {
    MaybeStartHelper();
    fed_ += n;
    if (!helper_) return One(Transliterate(in, n, false, turns_[0].out));
    // This piece goes to the helper (unless the one before failed); the one before goes out.
    const std::string_view before = Collect();
    if (!failed_) {
      Turn& turn = turns_[next_turn_];
      turn.in.assign(in, n);
      Check(turn);
      next_turn_ ^= 1;
      pending_ = true;
      helper_->Start();
    }
    return One(before);
  }
  if (!repair_) return One({buffer_, output_->Convert(in, n, buffer_)});
  utf8_.clear();
  views_.clear();
  // Views of the input only when the UTF-8 goes out as it is.
  std::vector<repair::InputView>* const views = output_ ? nullptr : &views_;
  if (input_) {
    decoded_.resize(Transcoder::MaxOutput(n));
    decoded_.resize(input_->Convert(in, n, decoded_.data()));
    repair_->Feed(decoded_.data(), decoded_.size(), utf8_, views);
  } else {
    repair_->Feed(in, n, utf8_, views);
  }
  return Encode(false);
}

TextPipe::Pieces TextPipe::Finish() {
  if (translit_) {
    if (!helper_) return One(Transliterate(nullptr, 0, true, turns_[0].out));
    pieces_.assign(1, Collect());
    StopHelper();
    // The end goes into the turn that the output before does not hold.
    if (!Failed()) pieces_.push_back(Transliterate(nullptr, 0, true, turns_[next_turn_].out));
    return pieces_;
  }
  if (!repair_) return One({buffer_, output_->Finish(buffer_)});
  utf8_.clear();
  views_.clear();
  if (input_) {
    decoded_.resize(Transcoder::MaxOutput(0));
    decoded_.resize(input_->Finish(decoded_.data()));
    repair_->Feed(decoded_.data(), decoded_.size(), utf8_);
  }
  repair_->Finish(utf8_);
  return Encode(true);
}

TextPipe::Pieces TextPipe::Drain() {
  if (translit_) return helper_ ? One(Collect()) : Pieces{};
  if (!repair_ || failed()) return {};
  utf8_.clear();
  views_.clear();
  repair_->Drain(utf8_);
  return Encode(false);
}

TextPipe::Pieces TextPipe::One(std::string_view text) {
  pieces_.assign(1, text);
  return pieces_;
}

TextPipe::Pieces TextPipe::Encode(bool finish) {
  if (!output_) {
    pieces_.clear();
    std::size_t at = 0;
    for (const repair::InputView& v : views_) {
      if (v.at > at) pieces_.emplace_back(utf8_.data() + at, v.at - at);
      pieces_.emplace_back(v.p, v.n);
      at = v.at;
    }
    if (utf8_.size() > at) pieces_.emplace_back(utf8_.data() + at, utf8_.size() - at);
    return pieces_;
  }
  out_.resize(Transcoder::MaxOutput(utf8_.size()));
  std::size_t n = output_->Convert(utf8_.data(), utf8_.size(), out_.data());
  if (finish && !output_->failed()) n += output_->Finish(out_.data() + n);
  return One({out_.data(), n});
}

void TextPipe::MaybeStartHelper() {
  if (helper_ || cores_ == nullptr || fed_ < next_look_) return;
  next_look_ = fed_ + kTranslitSerial;
  if (!cores_->TryTake()) return;
  failed_ = Failed();
  helper_ = std::make_unique<Helper>([this] {
    Write(turns_[next_turn_ ^ 1]);  // the piece handed over last
  });
}

std::string_view TextPipe::Collect() {
  if (!pending_) return {};
  pending_ = false;
  helper_->Wait();
  failed_ = Failed();
  return turns_[next_turn_ ^ 1].result;
}

void TextPipe::StopHelper() {
  if (!helper_) return;
  helper_.reset();  // waits for a piece in hand
  pending_ = false;
  cores_->Give();
}

std::string_view TextPipe::Transliterate(const char* in, std::size_t n, bool finish,
                                         OutRoom& room) {
  char* const out = Room(room, n);
  std::size_t o = 0;
  for (std::size_t at = 0; (at < n || (finish && at == 0)) && !Failed(); at += kPiece) {
    const std::size_t size = std::min(kPiece, n - at);
    // UTF-8 input is checked where it lies, not copied (Transcoder::Pass).
    Transcoder::Passed utf8;
    if (finish) {
      utf8.head = {piece_utf8_.get(), input_->Finish(piece_utf8_.get())};
    } else {
      utf8 = input_->Pass(in + at, size, piece_utf8_.get());
    }
    // After a failure nothing more is read: what the scheme holds back goes out too.
    o += Latin(utf8.head, utf8.body, finish || input_->failed(), finish, out + o);
  }
  // The text checked ends before any fault of the input, so the output failed first.
  if (output_ && output_->failed()) output_failed_first_ = true;
  return {out, o};
}

std::size_t TextPipe::Latin(std::string_view head, std::string_view body, bool last, bool finish,
                            char* out) {
  char* const latin = output_ ? piece_latin_.get() : out;
  std::size_t l = 0;
  for (const std::string_view stretch : {head, body}) {
    if (!stretch.empty()) l += translit_->Convert(stretch.data(), stretch.size(), latin + l);
  }
  if (last) l += translit_->Finish(latin + l);
  if (!output_) return l;
  std::size_t o = output_->Convert(latin, l, out);
  if (finish && !output_->failed()) o += output_->Finish(out + o);
  return o;
}

char* TextPipe::Room(OutRoom& room, std::size_t n) {
  // The output of one piece at most: its UTF-8, transliterated, encoded.
  const std::size_t piece_output =
      Transcoder::MaxOutput(translit::Transliterator::MaxOutput(Transcoder::MaxOutput(kPiece)));
  const std::size_t need = (n / kPiece + 1) * piece_output;
  if (room.size < need) {
    room.data = std::make_unique_for_overwrite<char[]>(need);
    room.size = need;
  }
  return room.data.get();
}

void TextPipe::Check(Turn& turn) {
  const std::size_t n = turn.in.size();
  char* const utf8 = Room(turn.utf8, n);
  turn.utf8_text = input_->Pass(turn.in.data(), n, utf8);
  turn.last = input_->failed();
}

void TextPipe::Write(Turn& turn) {
  // In slices of kPiece, as Transliterate goes, so that piece_latin_ holds each one's Latin.
  char* const out = Room(turn.out, turn.in.size());
  std::size_t o = 0;
  std::string_view head = turn.utf8_text.head, body = turn.utf8_text.body;
  do {
    const std::string_view slice = body.substr(0, kPiece);
    body.remove_prefix(slice.size());
    o += Latin(head, slice, turn.last && body.empty(), false, out + o);
    head = {};
  } while (!body.empty() && !(output_ && output_->failed()));
  if (output_ && output_->failed()) output_failed_first_ = true;  // as in Transliterate
  turn.result = {out, o};
}

}  // namespace perekod::cli
