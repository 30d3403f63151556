// Streaming UTF-8 validation by RFC 3629 (no overlong forms, no surrogates, nothing above
// U+10FFFF), on the transcoder's own rules and vector kernels (kernels.h: ValidRun, DecodeUtf8).
//
// Bytes come in pieces of any size; a sequence split between pieces is held (at most three bytes)
// until the next piece completes it. The first invalid sequence ends the check: later bytes are
// not looked at, and the validator stays invalid. Memory does not grow with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace perekod::transcode {

class Utf8Validator {
 public:
  enum class Status {
    kValid,      // every byte so far belongs to a valid sequence (the last one may be held)
    kInvalid,    // the sequence beginning at settled() is invalid
    kTruncated,  // Finish: the input ended inside the sequence beginning at settled()
  };

  // Checks the next `n` bytes. Returns false once the input so far is not valid UTF-8.
  bool Feed(const unsigned char* p, std::size_t n);
  bool Feed(std::string_view bytes) {
    return Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  // Ends the input: a held beginning of a sequence is truncated. Returns whether the whole input
  // was valid UTF-8.
  bool Finish();

  Status status() const noexcept { return status_; }
  bool valid() const noexcept { return status_ == Status::kValid; }
  // Valid, and no sequence is held: the input so far ends on a character boundary.
  bool complete() const noexcept { return valid() && held_len_ == 0; }
  // Bytes from the start of the input that make complete, valid sequences: the offset of the held
  // beginning, or of the sequence that made the input invalid.
  std::uint64_t settled() const noexcept { return settled_; }
  // The beginning of a sequence cut off by the end of the input so far (after Finish, the
  // truncated one); empty when the input ends on a character boundary or is invalid.
  std::string_view held() const noexcept {
    return {reinterpret_cast<const char*>(held_), held_len_};
  }

 private:
  // Completes the held sequence with the first bytes of p[0, n); returns how many of them it took.
  std::size_t ResolveHeld(const unsigned char* p, std::size_t n);

  Status status_ = Status::kValid;
  std::uint64_t settled_ = 0;
  unsigned char held_[4] = {};
  std::size_t held_len_ = 0;
};

// Whether `bytes` are, as a whole, valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace perekod::transcode
