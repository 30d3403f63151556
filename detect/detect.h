// Code-page detection for Russian text: which of KOI8-R, Windows-1251 and code page 866 a byte
// stream most likely is, or ASCII (no byte above 127), or UTF-8 (valid UTF-8 with Cyrillic, or
// valid UTF-8 whose bytes make no Russian words in a single-byte page); and whether it is text.
//
// The single-byte candidates are told apart by a letter-pair model over the 33 Russian letters
// (case folded) with a boundary symbol for runs of non-letters; see detect_model.inc. Each
// candidate decodes the bytes above 127 by its own code page; such a byte that is no Russian
// letter there is penalised (mildly for common punctuation, heavily otherwise), and a capital right
// after a small letter inside a word costs a little. The score of a candidate is the sum of its
// log-probabilities; the highest wins (ties: Windows-1251, then KOI8-R, then 866).
//
// A fourth hypothesis stands beside the three pages: that the bytes above 127 are no Russian text
// at all, each costing kNoiseNats. It enters the confidence (so random bytes get no code page
// with any confidence), and when it wins, or the bytes hold a NUL or many control bytes, the
// verdict is "not text" (Detection::not_text).
//
// By default the text ends at its first Ctrl-Z (byte 26), as it does for the recode loop: nothing
// after it is looked at. A detector made with `stop_at_ctrl_z` false treats it as a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transcode/utf8_validator.h"

namespace perekod::detect {

enum class Charset { kAscii, kUtf8, kWin1251, kKoi8r, kCp866 };

// Index of the single-byte candidates in Detection::scores.
inline constexpr int kWin1251Index = 0;
inline constexpr int kKoi8rIndex = 1;
inline constexpr int kCp866Index = 2;
inline constexpr int kCandidates = 3;

// "ASCII", "UTF-8", "Windows-1251", "KOI8-R", "CP866".
const char* CharsetName(Charset charset);

// Why bytes are not text.
enum class NotText {
  kNone,      // they are text
  kNul,       // a NUL byte
  kControl,   // more than one byte in a hundred is a control byte
  kNoLetters  // the bytes above 127 make no Russian words in any of the pages
};

// Why, in Russian: "есть байты NUL", "много управляющих байтов", "нет русских слов ни в одной
// кодировке"; "" for kNone.
const char* NotTextReason(NotText reason);

// Log-likelihood, in nats, of one byte above 127 under the noise hypothesis. Russian text scores
// about -2.5 to -4 per such byte under its page's letter-pair model, random bytes about -8 to -9.
inline constexpr double kNoiseNats = -5.5;

struct Detection {
  // The answer among the encodings; for bytes that are not text, the page that fits best anyway.
  Charset charset = Charset::kAscii;
  NotText not_text = NotText::kNone;
  // Probability of the answer, 0..1. 1 for ASCII and for UTF-8; for the single-byte code pages
  // the likelihood of the best one over the sum of the likelihoods of the three and of noise.
  double confidence = 1.0;
  // Log-likelihood (natural log) of the examined bytes under each single-byte candidate.
  std::array<double, kCandidates> scores{};
  std::uint64_t bytes = 0;         // bytes examined (up to a Ctrl-Z or the point of stopping)
  std::uint64_t high_bytes = 0;    // of them, bytes above 127
  std::uint64_t nul_bytes = 0;     // of them, NUL bytes
  // of them, control bytes: below 32 other than TAB, LF, VT, FF, CR, Ctrl-Z and ESC, and 127
  std::uint64_t control_bytes = 0;
  double noise_score = 0;          // log-likelihood of the bytes above 127 as noise
  std::uint64_t letters = 0;       // Russian letters under the winning single-byte candidate
  bool utf8_valid = true;          // the examined bytes are valid UTF-8 (so far)
  std::uint64_t utf8_cyrillic = 0; // UTF-8 sequences of Cyrillic letters (U+0400..U+04FF)
  bool stopped_early = false;      // the answer was certain before the end of the text
  bool text_mark = false;          // the text ended at a Ctrl-Z
};

// Incremental detector: feed the bytes in pieces of any size, then take the result.
class Detector {
 public:
  explicit Detector(bool stop_at_ctrl_z = true);

  // Examines the next bytes. Returns false once the answer is settled (certain, or the text
  // ended at a Ctrl-Z); the bytes after that point, in this call and later ones, are not looked at.
  bool Feed(std::string_view bytes);
  bool settled() const noexcept { return settled_; }
  Detection Result() const;

 private:
  struct Candidate {
    const std::uint8_t* classes;
    std::int64_t score = 0;
    std::uint64_t letters = 0;
    std::uint8_t prev = 0;     // symbol of the previous byte (a letter index or the boundary)
    bool prev_upper = false;
  };

  void Scan(const unsigned char* p, std::size_t n);
  void ScanUtf8(const unsigned char* p, std::size_t n);
  void CountControls(const unsigned char* p, std::size_t n);
  bool Certain() const;
  int Best() const;

  std::array<Candidate, kCandidates> candidates_;
  std::uint64_t bytes_ = 0;
  std::uint64_t high_bytes_ = 0;
  std::uint64_t nul_bytes_ = 0;
  std::uint64_t control_bytes_ = 0;
  bool stop_at_ctrl_z_ = true;
  // Whether the bytes are UTF-8, and how many Cyrillic letters they hold as such (counted while
  // they are valid).
  transcode::Utf8Validator utf8_;
  std::uint64_t utf8_cyrillic_ = 0;
  bool settled_ = false;
  bool stopped_early_ = false;
  bool text_mark_ = false;
};

// Detection of a whole byte string (stopping early when certain).
Detection DetectBytes(std::string_view bytes, bool stop_at_ctrl_z = true);

}  // namespace perekod::detect
