// Streaming conversion between the single-byte Cyrillic code pages and UTF-8, through Unicode.
//
// Every byte of a single-byte page is a character (CR, LF and Ctrl-Z included: they pass like any
// other unless `eol` rewrites line breaks). UTF-8 input is validated by RFC 3629; a leading
// byte-order mark is consumed. A character the target page lacks is a failure, or is written as
// the replacement character when one is set. Input comes in pieces of any size (a sequence may be
// split between pieces); memory does not grow with the input.
//
// Positions in failures: line and column count from 1, the column in characters (code points of
// UTF-8 input, bytes of a single-byte page), a line ending at LF, CR LF or a lone CR; the offset
// counts bytes from 0 from the start of the input (a byte-order mark included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "transcode/encoding.h"
#include "transcode/utf8_validator.h"

namespace perekod::transcode {

enum class Eol {
  kKeep,  // line breaks pass as they are
  kCrlf,  // every LF, CR LF and lone CR becomes CR LF
  kLf,    // every LF, CR LF and lone CR becomes LF
};

// "keep", "crlf", "lf"; nothing for any other text.
std::optional<Eol> ParseEol(std::string_view text);

struct Options {
  Encoding from = Encoding::kUtf8;
  Encoding to = Encoding::kUtf8;
  Eol eol = Eol::kKeep;
  bool bom = false;  // begin UTF-8 output with a byte-order mark (ignored for other targets)
  // Written instead of a character that `to` lacks; it must be one `to` has (CanEncode).
  std::optional<char32_t> replacement;
};

struct Failure {
  enum class Kind {
    kNone,
    kUnrepresentable,  // `code_point` is not in the target page
    kInvalidUtf8,      // the bytes at `offset` are no valid UTF-8 sequence
    kTruncatedUtf8,    // the input ends inside a UTF-8 sequence that begins at `offset`
  };
  Kind kind = Kind::kNone;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;
  char32_t code_point = 0;  // kUnrepresentable only
};

// True when `encoding` holds the character `cp` (UTF-8 holds every scalar value).
bool CanEncode(Encoding encoding, char32_t cp);

class Transcoder {
 public:
  explicit Transcoder(const Options& options);
  ~Transcoder();
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  // The output room Convert needs for `n` input bytes (and Finish for 0).
  static std::size_t MaxOutput(std::size_t n);

  // Converts the next `n` input bytes into `out` (room: MaxOutput(n)) and returns the count of
  // bytes written. On a failure it writes the output of the characters before the failing one and
  // failed() becomes true; later calls write nothing.
  std::size_t Convert(const char* in, std::size_t n, char* out);
  // Ends the input: writes what was held back (a CR awaiting its LF, the byte-order mark of an
  // empty output) and fails when the input ended inside a UTF-8 sequence.
  std::size_t Finish(char* out);

  // Convert's output for in[0, n) as two stretches: `head`, in `out`, then `body`. From UTF-8 to
  // UTF-8 with line ends kept, once the first piece is through, `body` is a stretch of `in`
  // itself, not copied, and `head` holds at most the first bytes of a character that the piece
  // before cut off; otherwise everything is in `head`.
  struct Passed {
    std::string_view head, body;
  };
  Passed Pass(const char* in, std::size_t n, char* out);

  bool failed() const noexcept { return failure_.kind != Failure::Kind::kNone; }
  const Failure& failure() const noexcept { return failure_; }
  // Characters written as the replacement so far.
  std::uint64_t replaced() const noexcept { return replaced_; }

 private:
  enum class Step { kTook, kHeld, kFailed };

  std::size_t ConvertBody(const unsigned char* in, std::size_t n, unsigned char* out);
  std::size_t DecodeSingle(const unsigned char* in, std::size_t n, unsigned char* out);
  std::size_t MapSingle(const unsigned char* in, std::size_t n, unsigned char* out);
  std::size_t EncodeUtf8(const unsigned char* in, std::size_t n, unsigned char* out);
  // UTF-8 to UTF-8: writes the bytes of in[0, n) that complete valid sequences (after the ones
  // held from the previous piece) and fails at the first invalid one.
  std::size_t PassUtf8(const unsigned char* in, std::size_t n, unsigned char* out);
  // Deals with the UTF-8 character at in[0, n) that a kernel stopped before: writes it (or the
  // replacement) at out + o, adding to `o`, and sets `used` (kTook); or keeps in[0, n), a valid
  // beginning cut off by n, as the carry (kHeld); or fails (kFailed).
  Step Slow(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t& o,
            std::size_t& used);
  // Records a failure at the current position.
  void Fail(Failure::Kind kind, char32_t cp);
  // Moves the position over input bytes that were converted.
  void Advance(const unsigned char* p, std::size_t n);
  std::size_t FilterEol(const unsigned char* in, std::size_t n, unsigned char* out);

  Options options_;
  bool utf8_in_;
  bool utf8_out_;
  unsigned char replacement_byte_ = 0;
  const std::uint8_t* map_ = nullptr;  // single byte -> single byte, 0: the page lacks it
  std::unique_ptr<std::uint8_t[]> map_storage_;
  Utf8Validator validator_;  // UTF-8 to UTF-8 only
  // The beginning of a UTF-8 sequence (or of a possible byte-order mark) cut off at the end of
  // the previous piece.
  unsigned char carry_[4] = {};
  std::size_t carry_len_ = 0;
  bool at_start_ = true;       // no input looked at yet (byte-order mark still possible)
  bool bom_written_ = false;
  bool ending_ = false;        // Finish: a sequence cut off now is truncated, not carried
  // Position of the next unconverted byte.
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;  // characters of the current line before it
  bool after_cr_ = false;      // the last character was CR (an LF now ends no new line)
  bool eol_pending_cr_ = false;
  std::unique_ptr<unsigned char[]> scratch_;
  std::size_t scratch_size_ = 0;
  std::uint64_t replaced_ = 0;
  Failure failure_;
};

}  // namespace perekod::transcode
