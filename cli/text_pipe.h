// The text's way from an input to its output in the conversion form of recode and in fix: the
// transcoder alone (recode --from/--to), or, with repair, the input decoded into UTF-8, each line
// repaired (repair/stream.h) and the result encoded into the target; or, for translit, the input
// decoded into UTF-8, transliterated (translit/transliterator.h) and encoded into the target.
// Pieces of any size go in; what comes out is pieces of text in order: views of the pipe's own
// buffers and, for a repair that passes long stretches of its UTF-8 input as they are, of that
// input; valid until the next call (the caller keeps the input given until then).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "repair/parallel_stream.h"
#include "repair/stream.h"
#include "transcode/transcoder.h"
#include "translit/transliterator.h"

namespace perekod::cli {

// The transliteration asked for by translit.
struct TranslitStep {
  translit::Scheme scheme = translit::Scheme::kIso9;
  translit::Direction direction = translit::Direction::kForward;
};

class TextPipe {
 public:
  // Conversion only: `options` as the transcoder takes them. `buffer` is caller memory of
  // Transcoder::MaxOutput(kReadChunk) bytes, and no piece may be longer than kReadChunk.
  TextPipe(const transcode::Options& options, char* buffer);
  // Repair: the input is in `from`; the output follows `options` (its `from` is ignored);
  // `fixed`, when it has steps, is the one chain for every line; `report` hears of each changed
  // or suspect line (on the calling thread). Lines are repaired on a second thread too when a
  // core of `cores` is spare (repair/parallel_stream.h); then the output lags behind the input.
  TextPipe(transcode::Encoding from, const transcode::Options& options, const repair::Chain& fixed,
           repair::RepairStream::Report report, repair::SpareCores* cores);
  // Transliteration: the input in `options.from` (line ends rewritten by `options.eol`) through
  // `step`, into `options.to` (with its byte-order mark and replacement character). A failure
  // of the decoding has its position in the input; one of the encoding (a character the target
  // lacks) in the transliterated text. Past the first kTranslitSerial bytes, when a core of
  // `cores` is spare, a helper thread transliterates each piece while the caller reads the next
  // one and writes the one before: then the output lags a piece behind the input, and a failure
  // shows in failed() a piece late, the output up to it being the same.
  TextPipe(const transcode::Options& options, const TranslitStep& step,
           repair::SpareCores* cores = nullptr);
  static constexpr std::size_t kTranslitSerial = 1 << 20;
  ~TextPipe();
  TextPipe(const TextPipe&) = delete;
  TextPipe& operator=(const TextPipe&) = delete;

  using Pieces = std::span<const std::string_view>;

  Pieces Convert(const char* in, std::size_t n);
  Pieces Finish();
  // For an input that failed after what was fed: the output that one thread would have given by
  // now, which a repair on two threads may still hold (the other forms hold nothing back).
  Pieces Drain();

  bool failed() const { return helper_ ? failed_ : Failed(); }
  const transcode::Failure& failure() const {
    // A piece of input is checked before its text is written: when the output fails too, on a
    // character before the fault of the input, that came first.
    const bool input_first = input_ && input_->failed() && !output_failed_first_;
    return input_first ? input_->failure() : output_->failure();
  }
  std::uint64_t replaced() const { return output_ ? output_->replaced() : 0; }
  std::uint64_t repaired() const { return repair_ ? repair_->changed() : 0; }
  std::uint64_t suspect() const { return repair_ ? repair_->suspect() : 0; }

 private:
  class Helper;

  // Whether a step failed (only while no helper thread runs one).
  bool Failed() const { return (input_ && input_->failed()) || (output_ && output_->failed()); }
  // `text` as the only piece.
  Pieces One(std::string_view text);
  // Repair: the repaired UTF-8 in `utf8_` through the output transcoder, if any, into `out_`;
  // else `utf8_` with the stretches of input in `views_` between its bytes.
  Pieces Encode(bool finish);
  // Room for output that grows as needed; only the bytes written are ever touched, so the room
  // costs address space, not memory.
  struct OutRoom {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  // Transliteration: in[0, n) (and with `finish` the end of the input) through the steps into
  // `out`, in pieces of kPiece bytes, so that the text between the steps stays in the
  // processor's cache.
  std::string_view Transliterate(const char* in, std::size_t n, bool finish, OutRoom& out);
  static constexpr std::size_t kPiece = 32 * 1024;
  // The UTF-8 stretches `head` and `body` through the scheme and the output encoding into `out`
  // (room for a piece of kPiece input bytes); returns the bytes written. With `last` what the
  // scheme holds back goes out too, with `finish` the encoding's end.
  std::size_t Latin(std::string_view head, std::string_view body, bool last, bool finish,
                    char* out);
  // `room` with space for the output of n input bytes.
  static char* Room(OutRoom& room, std::size_t n);
  // Transliteration on the helper thread: starts it when it is time and a core is spare.
  void MaybeStartHelper();
  // Waits for the helper's piece, if one is out; its output (empty when none), failed_ updated.
  std::string_view Collect();
  // Ends the helper thread and gives its core back.
  void StopHelper();

  char* buffer_ = nullptr;  // conversion only
  std::unique_ptr<transcode::Transcoder> input_;  // repair of a single-byte input: to UTF-8
  std::unique_ptr<repair::ParallelRepairStream> repair_;
  std::unique_ptr<transcode::Transcoder> output_;  // the transcoder (conversion), or UTF-8 to the
                                                   // target (repair, unless UTF-8 passes as it is)
  std::string decoded_, utf8_, out_;
  std::vector<repair::InputView> views_;  // repair into UTF-8: input passed as it is
  std::vector<std::string_view> pieces_;  // the pieces returned last
  std::unique_ptr<translit::Transliterator> translit_;
  // Transliteration's buffers: UTF-8 of one piece and its transliteration.
  std::unique_ptr<char[]> piece_utf8_, piece_latin_;
  // The pieces of input the helper works on, by turns, and their outputs (the first one's also
  // while no helper runs).
  struct Turn {
    std::string in;
    OutRoom utf8;  // what of `in` is not passed where it lies (see Transcoder::Pass)
    transcode::Transcoder::Passed utf8_text;  // the piece's checked UTF-8
    bool last = false;  // the input failed in this piece: nothing comes after it
    OutRoom out;
    std::string_view result;
  };
  // The turn's piece checked (the input decoding, on the calling thread), then written (the
  // scheme and the output encoding, on the helper).
  void Check(Turn& turn);
  void Write(Turn& turn);
  std::array<Turn, 2> turns_;
  int next_turn_ = 0;  // the turn of the next piece handed over
  bool pending_ = false;  // the helper has a piece whose output has not gone out
  bool failed_ = false;  // Failed() as of the last piece collected from the helper
  bool output_failed_first_ = false;  // the output failed, before any fault of the input
  repair::SpareCores* cores_ = nullptr;
  std::uint64_t fed_ = 0;  // input bytes so far
  std::uint64_t next_look_ = kTranslitSerial;  // when to look for a spare core again
  std::unique_ptr<Helper> helper_;  // last: it stops before the rest goes
};

}  // namespace perekod::cli
