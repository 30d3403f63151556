// The streaming UTF-8 validator: the bulk of each piece goes through the vector kernel ValidRun;
// only a sequence split between pieces, or the one the kernel stopped before, is looked at here.
#include "transcode/utf8_validator.h"

#include <algorithm>
#include <cstring>

#include "transcode/kernels.h"

namespace perekod::transcode {

std::size_t Utf8Validator::ResolveHeld(const unsigned char* p, std::size_t n) {
  unsigned char buf[8];
  const std::size_t k = held_len_;
  std::memcpy(buf, held_, k);
  const std::size_t extra = std::min<std::size_t>(n, 4 - k);
  std::memcpy(buf + k, p, extra);
  char32_t cp = 0;
  const int length = DecodeUtf8(buf, k + extra, cp);
  if (length < 0) {
    status_ = Status::kInvalid;
    return 0;
  }
  if (length == 0) {  // still cut off: every byte of p was taken
    std::memcpy(held_ + k, p, extra);
    held_len_ = k + extra;
    return extra;
  }
  held_len_ = 0;
  settled_ += static_cast<std::size_t>(length);
  return static_cast<std::size_t>(length) - k;
}

bool Utf8Validator::Feed(const unsigned char* p, std::size_t n) {
  if (status_ != Status::kValid) return false;
  if (n == 0) return true;
  std::size_t i = 0;
  if (held_len_ > 0) {
    i = ResolveHeld(p, n);
    if (status_ != Status::kValid || held_len_ > 0) return valid();
  }
  while (i < n) {
    const std::size_t run = ValidRun(p + i, n - i);
    i += run;
    settled_ += run;
    if (i == n) break;
    char32_t cp = 0;
    const int length = DecodeUtf8(p + i, n - i, cp);
    if (length < 0) {
      status_ = Status::kInvalid;
      return false;
    }
    if (length == 0) {  // a valid beginning cut off by the end of the piece
      held_len_ = n - i;
      std::memcpy(held_, p + i, held_len_);
      break;
    }
    i += static_cast<std::size_t>(length);
    settled_ += static_cast<std::size_t>(length);
  }
  return true;
}

bool Utf8Validator::Finish() {
  if (status_ == Status::kValid && held_len_ > 0) status_ = Status::kTruncated;
  return valid();
}

bool IsValidUtf8(std::string_view bytes) {
  Utf8Validator validator;
  validator.Feed(bytes);
  return validator.Finish();
}

}  // namespace perekod::transcode
