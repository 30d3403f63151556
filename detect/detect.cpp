// Code-page detection: the letter-pair scorer over three single-byte candidates, the transcoder's
// UTF-8 validator running alongside, and the rule for stopping once the answer is certain.
#include "detect/detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "detect/letter_model.h"

namespace perekod::detect {
namespace {

using model::kBoundary;
using model::kClassCp866;
using model::kClassKoi8r;
using model::kClassWin1251;
using model::kModelScale;
using model::kPairLogProb;

// Costs in the model's units (kModelScale per nat).
constexpr int kPunctPenalty = -300;    // a common punctuation byte above 127 (class 129)
constexpr int kForeignPenalty = -600;  // any other byte above 127 that is no Russian letter (130)
constexpr int kCasePenalty = -300;     // a capital right after a small letter in one word

constexpr std::uint8_t kNeutral = 128;
constexpr std::uint8_t kPunct = 129;

// Certainty: at least this many bytes seen, and then either the single-byte winner ahead of the
// runner-up (the noise hypothesis included) by kCertainGap nats with UTF-8 already ruled out, or
// valid UTF-8 with this many Cyrillic letters; or a NUL byte, which no text holds.
constexpr std::uint64_t kMinBytesForCertainty = 4096;
constexpr std::int64_t kCertainGap = std::int64_t{200} * kModelScale;
constexpr std::uint64_t kCertainUtf8Letters = 256;
constexpr std::size_t kCheckEvery = 64 * 1024;

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Control bytes: 0..31 but TAB, LF, VT, FF, CR, Ctrl-Z (an end-of-text mark) and ESC (terminal
// colours); and DEL.
constexpr bool IsControl(unsigned char b) {
  return (b < 32 && b != 9 && b != 10 && b != 11 && b != 12 && b != 13 && b != 26 && b != 27) ||
         b == 127;
}

// The noise hypothesis, in the model's units.
constexpr std::int64_t kNoiseUnits = static_cast<std::int64_t>(kNoiseNats * kModelScale);

}  // namespace

const char* CharsetName(Charset charset) {
  switch (charset) {
    case Charset::kAscii: return "ASCII";
    case Charset::kUtf8: return "UTF-8";
    case Charset::kWin1251: return "Windows-1251";
    case Charset::kKoi8r: return "KOI8-R";
    case Charset::kCp866: return "CP866";
  }
  return "?";
}

const char* NotTextReason(NotText reason) {
  switch (reason) {
    case NotText::kNone: return "";
    case NotText::kNul: return "есть байты NUL";
    case NotText::kControl: return "много управляющих байтов";
    case NotText::kNoLetters: return "нет русских слов ни в одной кодировке";
  }
  return "";
}

Detector::Detector(bool stop_at_ctrl_z) : stop_at_ctrl_z_(stop_at_ctrl_z) {
  candidates_[kWin1251Index].classes = kClassWin1251;
  candidates_[kKoi8rIndex].classes = kClassKoi8r;
  candidates_[kCp866Index].classes = kClassCp866;
  for (Candidate& c : candidates_) c.prev = kBoundary;
}

void Detector::CountControls(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Only words with a byte below 32 or equal to 127 are looked at byte by byte.
    const std::uint64_t below32 = (word - 32 * kOnes) & ~word;
    const std::uint64_t del = ((word ^ (127 * kOnes)) - kOnes) & ~(word ^ (127 * kOnes));
    if (((below32 | del) & kHighBits) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      nul_bytes_ += p[k] == 0;
      control_bytes_ += IsControl(p[k]);
    }
  }
  for (; i < n; ++i) {
    nul_bytes_ += p[i] == 0;
    control_bytes_ += IsControl(p[i]);
  }
}

void Detector::ScanUtf8(const unsigned char* p, std::size_t n) {
  if (!utf8_.valid()) return;
  // In valid UTF-8 a byte 0xd0..0xd3 always leads a two-byte sequence of U+0400..U+04FF. A letter
  // counts once its sequence is complete and valid: the held beginning from the previous piece
  // first, then the settled bytes of this one.
  const std::uint64_t before = utf8_.settled();
  const std::string_view held = utf8_.held();
  const bool held_cyrillic = !held.empty() && (static_cast<unsigned char>(held[0]) & 0xFC) == 0xD0;
  utf8_.Feed(p, n);
  if (utf8_.settled() == before) return;
  utf8_cyrillic_ += held_cyrillic;
  const auto end = static_cast<std::size_t>(utf8_.settled() - bytes_);  // bytes_: offset of p[0]
  for (std::size_t i = 0; i < end; ++i) utf8_cyrillic_ += (p[i] & 0xFC) == 0xD0;
}

void Detector::Scan(const unsigned char* p, std::size_t n) {
  CountControls(p, n);
  ScanUtf8(p, n);
  std::size_t i = 0;
  while (i < n) {
    // A run of ASCII bytes is one boundary for every candidate.
    std::size_t j = i;
    while (j + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + j, 8);
      if ((word & kHighBits) != 0) break;
      j += 8;
    }
    while (j < n && p[j] < 0x80) ++j;
    if (j > i) {
      for (Candidate& c : candidates_) {
        if (c.prev != kBoundary) {
          c.score += kPairLogProb[c.prev][kBoundary];
          c.prev = kBoundary;
        }
        c.prev_upper = false;
      }
      i = j;
      if (i == n) break;
    }

    const unsigned char b = p[i++];
    if (b >= 0x80) ++high_bytes_;

    for (Candidate& c : candidates_) {
      const std::uint8_t k = c.classes[b];
      if (k < kNeutral) {
        const bool upper = k >= 64;
        const std::uint8_t letter = k & 63;
        c.score += kPairLogProb[c.prev][letter];
        if (upper && !c.prev_upper && c.prev != kBoundary) c.score += kCasePenalty;
        c.prev = letter;
        c.prev_upper = upper;
        ++c.letters;
      } else {
        if (k == kPunct) {
          c.score += kPunctPenalty;
        } else if (k > kPunct) {
          c.score += kForeignPenalty;
        }
        if (c.prev != kBoundary) {
          c.score += kPairLogProb[c.prev][kBoundary];
          c.prev = kBoundary;
        }
        c.prev_upper = false;
      }
    }
  }
  bytes_ += n;
}

int Detector::Best() const {
  int best = 0;
  for (int i = 1; i < kCandidates; ++i) {
    if (candidates_[i].score > candidates_[best].score) best = i;
  }
  return best;
}

bool Detector::Certain() const {
  if (nul_bytes_ > 0) return true;
  if (bytes_ < kMinBytesForCertainty) return false;
  if (utf8_.valid()) return utf8_.complete() && utf8_cyrillic_ >= kCertainUtf8Letters;
  std::int64_t scores[kCandidates + 1];
  for (int i = 0; i < kCandidates; ++i) scores[i] = candidates_[i].score;
  scores[kCandidates] = static_cast<std::int64_t>(high_bytes_) * kNoiseUnits;
  const std::int64_t top = *std::max_element(scores, scores + kCandidates + 1);
  int close = 0;
  for (const std::int64_t s : scores) close += top - s < kCertainGap;
  return close == 1;
}

bool Detector::Feed(std::string_view bytes) {
  if (settled_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const void* mark = stop_at_ctrl_z_ ? std::memchr(p, 26, bytes.size()) : nullptr;
  const std::size_t limit =
      mark != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - p)
                      : bytes.size();
  for (std::size_t off = 0; off < limit;) {
    const std::size_t n = std::min(limit - off, kCheckEvery);
    Scan(p + off, n);
    off += n;
    if (Certain()) {
      settled_ = true;
      stopped_early_ = true;
      return false;
    }
  }
  if (mark != nullptr) {
    text_mark_ = true;
    settled_ = true;
    return false;
  }
  return true;
}

Detection Detector::Result() const {
  Detection d;
  d.bytes = bytes_;
  d.high_bytes = high_bytes_;
  d.nul_bytes = nul_bytes_;
  d.control_bytes = control_bytes_;
  d.noise_score = static_cast<double>(high_bytes_) * kNoiseNats;
  d.stopped_early = stopped_early_;
  d.text_mark = text_mark_;
  // A sequence cut off by the end of the text is invalid; one cut off by stopping early is not.
  d.utf8_valid = utf8_.valid() && (utf8_.complete() || stopped_early_);
  d.utf8_cyrillic = utf8_cyrillic_;
  for (int i = 0; i < kCandidates; ++i) {
    d.scores[i] = static_cast<double>(candidates_[i].score) / kModelScale;
  }
  const int best = Best();
  d.letters = candidates_[best].letters;
  if (high_bytes_ == 0) {
    d.charset = Charset::kAscii;
    d.confidence = 1.0;
  } else if (d.utf8_valid && (utf8_cyrillic_ > 0 || d.noise_score > d.scores[best])) {
    // Cyrillic in UTF-8, or valid UTF-8 whose bytes make no Russian words in any page.
    d.charset = Charset::kUtf8;
    d.confidence = 1.0;
  } else {
    static constexpr Charset kByIndex[kCandidates] = {Charset::kWin1251, Charset::kKoi8r,
                                                      Charset::kCp866};
    d.charset = kByIndex[best];
    double sum = std::exp(d.noise_score - d.scores[best]);
    for (int i = 0; i < kCandidates; ++i) sum += std::exp(d.scores[i] - d.scores[best]);
    d.confidence = 1.0 / sum;
    if (d.noise_score > d.scores[best]) d.not_text = NotText::kNoLetters;
  }
  if (control_bytes_ * 100 > bytes_) d.not_text = NotText::kControl;
  if (nul_bytes_ > 0) d.not_text = NotText::kNul;
  return d;
}

Detection DetectBytes(std::string_view bytes, bool stop_at_ctrl_z) {
  Detector detector(stop_at_ctrl_z);
  detector.Feed(bytes);
  return detector.Result();
}

}  // namespace perekod::detect
