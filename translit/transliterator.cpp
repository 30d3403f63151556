// The letter tables of the standard schemes and the two streaming engines: Russian to Latin
// (a letter waits for the next one, which some rules look at; an all-capital word waits for its
// end) and Latin back to Russian (longest match; the case-less signs wait for the next letter).
#include "translit/transliterator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "translit/word_kernel.h"

namespace perekod::translit {
namespace {

// The letters, in alphabetical order (ё after е), then the Ukrainian and Belarusian ones that
// iso9 and gost-b define.
// clang-format off
enum Letter : std::uint8_t {
  kA, kB, kV, kG, kD, kE, kYo, kZh, kZ, kI, kJ, kK, kL, kM, kN, kO, kP,
  kR, kS, kT, kU, kF, kH, kC, kCh, kSh, kShch, kHard, kY, kSoft, kEh, kYu, kYa,
  kGUkr, kYeUkr, kIUkr, kYiUkr, kUShort,
  kLetterCount
};
// clang-format on
constexpr std::uint8_t kRussianCount = kUShort - 4;  // а..я: 33
constexpr std::uint8_t kNone = 0xff;  // no letter (a word's edge)
constexpr std::uint8_t kCapital = 0x40;  // flag beside a letter

// Small and capital code points of each letter.
constexpr std::array<char32_t, kLetterCount> kSmall = {
    0x430, 0x431, 0x432, 0x433, 0x434, 0x435, 0x451, 0x436, 0x437, 0x438, 0x439, 0x43a, 0x43b,
    0x43c, 0x43d, 0x43e, 0x43f, 0x440, 0x441, 0x442, 0x443, 0x444, 0x445, 0x446, 0x447, 0x448,
    0x449, 0x44a, 0x44b, 0x44c, 0x44d, 0x44e, 0x44f, 0x491, 0x454, 0x456, 0x457, 0x45e};
constexpr std::array<char32_t, kLetterCount> kCapitalCp = {
    0x410, 0x411, 0x412, 0x413, 0x414, 0x415, 0x401, 0x416, 0x417, 0x418, 0x419, 0x41a, 0x41b,
    0x41c, 0x41d, 0x41e, 0x41f, 0x420, 0x421, 0x422, 0x423, 0x424, 0x425, 0x426, 0x427, 0x428,
    0x429, 0x42a, 0x42b, 0x42c, 0x42d, 0x42e, 0x42f, 0x490, 0x404, 0x406, 0x407, 0x40e};

// The Latin text of each small letter when no context rule applies ("" for a letter the scheme
// leaves alone: it passes unchanged and is no letter of a word there). Look-alike characters are
// written as code points: ë U+00EB, ž U+017E, č U+010D, š U+0161, ŝ U+015D, è U+00E8, û U+00FB,
// â U+00E2, ʺ U+02BA, ʹ U+02B9, ” U+201D, ’ U+2019, ĭ U+012D, ė U+0117, the tie bar U+0361,
// ê U+00EA, ì U+00EC, ï U+00EF, ǔ U+01D4, the combining grave U+0300.
using Table = std::array<const char*, kLetterCount>;

// clang-format off
constexpr Table kIso9 = {
    "a", "b", "v", "g", "d", "e", "\u00eb", "\u017e", "z", "i", "j", "k", "l", "m", "n", "o",
    "p", "r", "s", "t", "u", "f", "h", "c", "\u010d", "\u0161", "\u015d", "\u02ba", "y",
    "\u02b9", "\u00e8", "\u00fb", "\u00e2",
    "g\u0300", "\u00ea", "\u00ec", "\u00ef", "\u01d4"};
constexpr Table kGostB = {
    "a", "b", "v", "g", "d", "e", "yo", "zh", "z", "i", "j", "k", "l", "m", "n", "o",
    "p", "r", "s", "t", "u", "f", "x", "cz", "ch", "sh", "shh", "``", "y`",
    "`", "e`", "yu", "ya",
    "g`", "ye", "i", "yi", "u`"};
constexpr Table kIcao = {
    "a", "b", "v", "g", "d", "e", "e", "zh", "z", "i", "i", "k", "l", "m", "n", "o",
    "p", "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "ie", "y",
    "", "e", "iu", "ia",
    "", "", "", "", ""};
constexpr Table kBgnPcgn = {
    "a", "b", "v", "g", "d", "e", "\u00eb", "zh", "z", "i", "y", "k", "l", "m", "n", "o",
    "p", "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "\u201d", "y",
    "\u2019", "e", "yu", "ya",
    "", "", "", "", ""};
constexpr Table kAlaLc = {
    "a", "b", "v", "g", "d", "e", "\u00eb", "zh", "z", "i", "\u012d", "k", "l", "m", "n", "o",
    "p", "r", "s", "t", "u", "f", "kh", "t\u0361s", "ch", "sh", "shch", "\u02ba", "y",
    "\u02b9", "\u0117", "i\u0361u", "i\u0361a",
    "", "", "", "", ""};
constexpr Table kScientific = {
    "a", "b", "v", "g", "d", "e", "\u00eb", "\u017e", "z", "i", "j", "k", "l", "m", "n", "o",
    "p", "r", "s", "t", "u", "f", "x", "c", "\u010d", "\u0161", "\u0161\u010d", "\u02ba", "y",
    "\u02b9", "\u00e8", "ju", "ja",
    "", "", "", "", ""};
// clang-format on

const Table& TableOf(Scheme scheme) {
  switch (scheme) {
    case Scheme::kIso9:
      return kIso9;
    case Scheme::kGostB:
      return kGostB;
    case Scheme::kIcao:
      return kIcao;
    case Scheme::kBgnPcgn:
    case Scheme::kBgnPcgnStrict:
      return kBgnPcgn;
    case Scheme::kAlaLc:
      return kAlaLc;
    case Scheme::kScientific:
      return kScientific;
  }
  return kIso9;
}

constexpr std::uint64_t Set(std::initializer_list<Letter> letters) {
  std::uint64_t set = 0;
  for (Letter l : letters) set |= std::uint64_t{1} << l;
  return set;
}
constexpr bool In(std::uint64_t set, std::uint8_t letter) {
  return letter < 64 && ((set >> letter) & 1) != 0;
}

// bgn-pcgn: е, ё are "ye", "yë" after these (and at a word's start).
constexpr std::uint64_t kBgnYeAfter =
    Set({kA, kE, kYo, kI, kJ, kO, kU, kHard, kY, kSoft, kEh, kYu, kYa});
// bgn-pcgn-strict: ы after these is "·y"; й and ы before these are "y·"; э after these is "·e".
constexpr std::uint64_t kStrictVowels = Set({kA, kE, kYo, kI, kO, kU, kY, kEh, kYu, kYa});
constexpr std::uint64_t kStrictBefore = Set({kA, kU, kY, kEh});
constexpr std::uint64_t kStrictConsonants =
    Set({kB, kV, kG, kD, kZh, kZ, kK, kL, kM, kN, kP, kR, kS, kT, kF, kH, kC, kCh, kSh, kShch});
// gost-b: ц is "c" before these.
constexpr std::uint64_t kGostBSoftC = Set({kE, kI, kJ, kY});

// Capitals of the small Latin letters the tables use (ASCII aside).
constexpr std::array<std::pair<char32_t, char32_t>, 15> kUpper = {{{0xeb, 0xcb},
                                                                   {0x17e, 0x17d},
                                                                   {0x10d, 0x10c},
                                                                   {0x161, 0x160},
                                                                   {0x15d, 0x15c},
                                                                   {0xe8, 0xc8},
                                                                   {0xfb, 0xdb},
                                                                   {0xe2, 0xc2},
                                                                   {0x12d, 0x12c},
                                                                   {0x117, 0x116},
                                                                   {0xea, 0xca},
                                                                   {0xec, 0xcc},
                                                                   {0xef, 0xcf},
                                                                   {0x1d4, 0x1d3},
                                                                   {0, 0}}};

// The capital of a small letter; 0 for a character that has none (signs, marks, the dot).
char32_t UpperOf(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  for (const auto& [small, capital] : kUpper) {
    if (small != 0 && small == cp) return capital;
  }
  return 0;
}

void AppendUtf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xc0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    s += static_cast<char>(0xe0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// The code points of a UTF-8 text of the tables (valid, at most three bytes a character).
std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : 3;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : (b & 0x0f);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    cps.push_back(cp);
    i += len;
  }
  return cps;
}

enum Case : std::uint8_t { kSmallCase, kTitleCase, kUpperCase };

// `text` with its first letter (title) or every letter (upper) made a capital.
std::string WithCase(std::string_view text, Case c) {
  std::string out;
  bool done = c == kSmallCase;
  for (char32_t cp : CodePoints(text)) {
    const char32_t upper = done ? 0 : UpperOf(cp);
    AppendUtf8(out, upper != 0 ? upper : cp);
    if (upper != 0 && c == kTitleCase) done = true;
  }
  return out;
}

// One output text, stored so that it is written with one 8-byte copy.
struct Text {
  char bytes[8] = {};
  std::uint8_t len = 0;
};
constexpr std::size_t kMaxText = 4;  // bytes of the longest text of any scheme and case

Text MakeText(const std::string& s) {
  Text t;
  std::memcpy(t.bytes, s.data(), std::min(s.size(), sizeof t.bytes));
  t.len = static_cast<std::uint8_t>(s.size());
  return t;
}

// The texts of a letter: [0] when no context rule applies, [1] and [2] under the rules (see
// ForwardEngine::Variant), "" where the scheme has no such rule.
std::array<std::string, 3> Variants(Scheme scheme, Letter l) {
  std::array<std::string, 3> variants = {TableOf(scheme)[l], "", ""};
  switch (scheme) {
    case Scheme::kGostB:
      if (l == kC) variants[1] = "c";
      break;
    case Scheme::kBgnPcgnStrict:
      if (l == kY) variants = {"y", "\u00b7y", "y\u00b7"};
      if (l == kEh) variants[1] = "\u00b7e";
      if (l == kJ) variants[1] = "y\u00b7";
      if (l == kT) variants[1] = "t\u00b7";
      if (l == kSh) variants[1] = "sh\u00b7";
      [[fallthrough]];
    case Scheme::kBgnPcgn:
      if (l == kE) variants[1] = "ye";
      if (l == kYo) variants[1] = "y\u00eb";
      break;
    default:
      break;
  }
  return variants;
}

// A two-byte UTF-8 sequence with lead 0xd0..0xd2 and a trail byte: its index in a 3 x 64 table.
inline std::size_t PairIndex(unsigned lead, unsigned trail) {
  return (lead - 0xd0) * 64 + (trail - 0x80);
}

}  // namespace

class Transliterator::Engine {
 public:
  virtual ~Engine() = default;
  virtual std::size_t Convert(const unsigned char* in, std::size_t n, unsigned char* out) = 0;
  virtual std::size_t Finish(unsigned char* out) = 0;
};

namespace {

// Russian to Latin, two ways to the same bytes.
//
// The reference path takes one letter at a time. Each letter waits for the next one (gost-b's ц
// and the strict interpunct look at it); while every letter of the word so far is a capital, the
// letters wait for the word's end (or for a small letter), since then a capital's text is either
// all capitals or a title.
//
// The fast path takes a whole word at a time, once the piece holds its end: each letter is one
// lookup in a table of steps by (state, letter) and one 8-byte store. The state stands for what
// the letters before can still change (the letter before and the variant it was written with);
// a step may take back the end of the letter before and write its corrected end first (gost-b's
// "cz" before е becomes "c", the strict "t" before с becomes "t·"). The steps are built from the
// reference rules below, so both paths agree by construction; what the steps cannot say exactly
// (a correction that differs by case, a word too long to hold) goes to the reference path, word
// by word. The capitals rule is settled at the word's end: a word of two or more letters with no
// small letter, and a capital whose text changes with it, is written again from the table of
// all-capital texts.
class ForwardEngine final : public Transliterator::Engine {
 public:
  ForwardEngine(Scheme scheme, Path path) {
    letter_.fill(kNone);
    const Table& table = TableOf(scheme);
    for (std::uint8_t l = 0; l < kLetterCount; ++l) {
      if (table[l][0] == '\0' && l != kSoft) continue;  // passes unchanged
      // icao's ь has an empty text but is still a letter of its word.
      known_[l] = true;
      for (const auto& [cp, flag] : {std::pair{kSmall[l], 0}, std::pair{kCapitalCp[l], 1}}) {
        const unsigned lead = 0xc0 | (cp >> 6), trail = 0x80 | (cp & 0x3f);
        letter_[PairIndex(lead, trail)] = static_cast<std::uint8_t>(l | (flag ? kCapital : 0));
      }
      const std::array<std::string, 3> variants = Variants(scheme, static_cast<Letter>(l));
      contextual_[l] = !variants[1].empty();
      for (int v = 0; v < 3; ++v) {
        for (Case c : {kSmallCase, kTitleCase, kUpperCase}) {
          texts_[l][v][c] = MakeText(WithCase(variants[v], c));
        }
      }
    }
    if (path == Path::kFast) fast_ = &StepsOf(scheme);
  }

  std::size_t Convert(const unsigned char* in, std::size_t n, unsigned char* out) override {
    std::size_t o = 0;
    if (fast_ == nullptr) {
      Reference(in, 0, n, false, out, o);
      return o;
    }
    std::size_t i = 0;
    if (carry_ != 0 || pending_ != kNone) i = Reference(in, 0, n, true, out, o);
    i = Fast(in, i, n, out, o);
    if (i < n) Reference(in, i, n, false, out, o);
    return o;
  }

  std::size_t Finish(unsigned char* out) override {
    std::size_t o = 0;
    EndWord(out, o);
    if (carry_ != 0) out[o++] = carry_;
    carry_ = 0;
    return o;
  }

 private:
  enum class Mode : std::uint8_t { kUndecided, kTitle, kUpper };

  std::uint8_t LetterAt(unsigned lead, unsigned trail) const {
    return trail - 0x80 < 0x40 ? letter_[PairIndex(lead, trail)] : kNone;
  }

  // The text variant of `letter` between `prev` and `next` (kNone at a word's edge).
  std::uint8_t Variant(std::uint8_t letter, std::uint8_t prev, std::uint8_t next) const {
    if (!contextual_[letter]) return 0;
    switch (letter) {
      case kC:
        return In(kGostBSoftC, next) ? 1 : 0;
      case kE:
      case kYo:
        return prev == kNone || In(kBgnYeAfter, prev) ? 1 : 0;
      case kY:
        if (In(kStrictVowels, prev)) return 1;  // the rule about the letter before wins
        return In(kStrictBefore, next) ? 2 : 0;
      case kEh:
        return In(kStrictConsonants, prev) ? 1 : 0;
      case kJ:
        return In(kStrictBefore, next) ? 1 : 0;
      case kT:
        return next == kS ? 1 : 0;
      case kSh:
        return next == kCh ? 1 : 0;
      default:
        return 0;
    }
  }

  // ---- The reference path ----

  // Converts in[i, n) letter by letter and returns where it stopped: at n, or, with
  // `until_clean`, after the first word's end and the non-letters behind it (nothing is held
  // back then, and the fast path can go on).
  std::size_t Reference(const unsigned char* in, std::size_t i, std::size_t n, bool until_clean,
                        unsigned char* out, std::size_t& o) {
    if (carry_ != 0 && i < n) {  // the lead byte of a sequence split between pieces
      const unsigned lead = carry_;
      carry_ = 0;
      const std::uint8_t id = LetterAt(lead, in[i]);
      if (id != kNone) {
        TakeLetter(id, out, o);
        ++i;
      } else {
        EndWord(out, o);
        out[o++] = static_cast<unsigned char>(lead);
      }
    }
    while (i < n) {
      const unsigned b = in[i];
      if (b - 0xd0 < 3) {
        if (i + 1 == n) {
          carry_ = static_cast<unsigned char>(b);
          return n;
        }
        const std::uint8_t id = LetterAt(b, in[i + 1]);
        if (id != kNone) {
          TakeLetter(id, out, o);
          i += 2;
          continue;
        }
      }
      // Not a letter: the word ends, and the bytes up to the next possible letter pass as they
      // are.
      EndWord(out, o);
      std::size_t j = i + 1;
      while (j < n && in[j] - 0xd0u >= 3) ++j;
      std::memcpy(out + o, in + i, j - i);
      o += j - i;
      i = j;
      if (until_clean) return i;
    }
    return n;
  }

  void TakeLetter(std::uint8_t id, unsigned char* out, std::size_t& o) {
    const std::uint8_t letter = id & ~kCapital;
    if (pending_ != kNone) {
      Resolve(letter, out, o);
      prev_ = pending_ & ~kCapital;
    } else {
      prev_ = kNone;
      mode_ = Mode::kUndecided;
    }
    pending_ = id;
    if ((id & kCapital) == 0 && mode_ == Mode::kUndecided) {
      mode_ = Mode::kTitle;
      FlushHeld(out, o);
    }
  }

  // The pending letter's text is settled now that `next` is known.
  void Resolve(std::uint8_t next, unsigned char* out, std::size_t& o) {
    const std::uint8_t letter = pending_ & ~kCapital;
    const std::uint8_t variant = Variant(letter, prev_, next);
    const bool capital = (pending_ & kCapital) != 0;
    if (mode_ == Mode::kUndecided) {
      if (held_count_ < kMaxHeldLetters) {
        held_[held_count_++] = {letter, variant, capital};
        return;
      }
      mode_ = Mode::kUpper;  // a very long all-capital word: capitals from here on
      FlushHeld(out, o);
    }
    Emit({letter, variant, capital}, out, o);
  }

  void EndWord(unsigned char* out, std::size_t& o) {
    if (pending_ == kNone) return;
    Resolve(kNone, out, o);
    pending_ = kNone;
    if (mode_ == Mode::kUndecided) {
      mode_ = held_count_ >= 2 ? Mode::kUpper : Mode::kTitle;
      FlushHeld(out, o);
    }
  }

  struct Held {
    std::uint8_t letter, variant;
    bool capital;
  };

  void Emit(Held h, unsigned char* out, std::size_t& o) const {
    const Case c = !h.capital ? kSmallCase : mode_ == Mode::kUpper ? kUpperCase : kTitleCase;
    const Text& t = texts_[h.letter][h.variant][c];
    std::memcpy(out + o, t.bytes, sizeof t.bytes);
    o += t.len;
  }

  void FlushHeld(unsigned char* out, std::size_t& o) {
    for (std::size_t k = 0; k < held_count_; ++k) Emit(held_[k], out, o);
    held_count_ = 0;
  }

  // ---- The fast path ----

  // One letter's step from a state: take back `back` bytes, write `bytes` there (the corrected
  // end of the letter before, then this letter's text; `back + advance` of them count), go to
  // state `next`.
  struct Step {
    char bytes[8];
    std::uint16_t next;  // a multiple of kIds once the tables are built
    std::uint8_t back;
    std::int8_t advance;
    std::uint8_t flags;
    std::uint8_t unused[3];
  };
  static constexpr std::uint8_t kStepSmall = 1;  // a small letter: the word is no all-capital one
  static constexpr std::uint8_t kStepCased =
      2;  // a capital whose text differs in all-capital words
  static constexpr std::uint8_t kStepHard = 4;  // no exact step: the reference path takes the word
  static constexpr std::uint8_t kStepFixes = 8;  // corrects the letter before
  static constexpr std::size_t kIds = 128;  // letter | kCapital

  // A state before it is merged with the ones that act the same: the letter before (kNone at the
  // word's start) and the variant it was written with.
  struct Before {
    std::uint8_t letter, variant;
    bool operator==(const Before&) const = default;
  };

  // The final variant of `b.letter` once the next letter is `next`, or -1 when the letters before
  // it (which the state no longer tells) could make it differ.
  int FinalVariant(Before b, std::uint8_t next) const {
    int result = -1;
    for (unsigned pp = 0; pp <= kLetterCount; ++pp) {
      const std::uint8_t prev = pp == kLetterCount ? kNone : static_cast<std::uint8_t>(pp);
      if (prev != kNone && !known_[prev]) continue;
      if (Variant(b.letter, prev, kNone) != b.variant) continue;
      const int v = Variant(b.letter, prev, next);
      if (result != -1 && result != v) return -1;
      result = v;
    }
    return result;
  }

  // The step for letter `id` after `b` in the table of case `word_case` (kTitleCase for words with
  // a small letter or a single letter, kUpperCase for all-capital ones). `next_before` is what the
  // state after it stands for.
  Step MakeStep(Before b, std::uint8_t id, Case word_case, Before& next_before) const {
    Step step{};
    const std::uint8_t letter = id & ~kCapital;
    const bool capital = (id & kCapital) != 0;
    next_before = {letter, Variant(letter, b.letter, kNone)};
    // The correction of the letter before: the same bytes whatever its case, or no step at all.
    std::string suffix;
    if (b.letter != kNone) {
      const int final_variant = FinalVariant(b, letter);
      if (final_variant < 0) {
        step.flags = kStepHard;
        return step;
      }
      for (Case c : {kSmallCase, kTitleCase, kUpperCase}) {
        const Text& was = texts_[b.letter][b.variant][c];
        const Text& is = texts_[b.letter][final_variant][c];
        std::size_t same = 0;
        while (same < was.len && same < is.len && was.bytes[same] == is.bytes[same]) ++same;
        const std::string end(is.bytes + same, is.len - same);
        const auto back = static_cast<std::uint8_t>(was.len - same);
        if (c != kSmallCase && (back != step.back || end != suffix)) {
          step.flags = kStepHard;
          return step;
        }
        step.back = back;
        suffix = end;
      }
    }
    const Case c = capital ? word_case : kSmallCase;
    const Text& text = texts_[letter][next_before.variant][c];
    const std::string bytes = suffix + std::string(text.bytes, text.len);
    if (bytes.size() > sizeof step.bytes) {
      step = Step{};
      step.flags = kStepHard;
      return step;
    }
    std::memcpy(step.bytes, bytes.data(), bytes.size());
    step.advance = static_cast<std::int8_t>(bytes.size() - step.back);
    if (!capital) step.flags |= kStepSmall;
    if (step.back != 0 || !suffix.empty()) step.flags |= kStepFixes;
    for (int v = 0; capital && v < 3; ++v) {
      const Text& title = texts_[letter][v][kTitleCase];
      const Text& upper = texts_[letter][v][kUpperCase];
      if (title.len != upper.len || std::memcmp(title.bytes, upper.bytes, title.len) != 0) {
        step.flags |= kStepCased;
      }
    }
    return step;
  }

  // The fast path's tables for a scheme: built once in the program (it takes a millisecond or
  // two, too long to repeat for every file) and shared.
  struct FastSteps {
    std::vector<Step> title, upper;  // by state (a multiple of kIds) + letter id
    std::array<std::uint16_t, kIds> next_by_id{};  // the state after each letter, where known:
    std::array<bool, kIds> next_known{};  // the same from every state
    bool by_letter = false;  // known for every letter
    WordTables words;  // the vector kernel's tables (word_kernel.h)
  };

  const FastSteps& StepsOf(Scheme scheme) const {
    static std::mutex mutex;
    static std::array<std::unique_ptr<const FastSteps>,
                      static_cast<std::size_t>(Scheme::kScientific) + 1>
        built;
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<const FastSteps>& slot = built.at(static_cast<std::size_t>(scheme));
    if (!slot) slot = BuildSteps(scheme);
    return *slot;
  }

  // Builds the two tables of steps: every state reachable from a word's start, then states whose
  // steps are the same merged into one.
  std::unique_ptr<const FastSteps> BuildSteps(Scheme scheme) const {
    auto fast = std::make_unique<FastSteps>();
    std::vector<Before> states = {{kNone, 0}};
    std::vector<Step> title, upper;
    for (std::size_t s = 0; s < states.size(); ++s) {
      for (std::size_t id = 0; id < kIds; ++id) {
        const std::uint8_t letter = id & ~kCapital;
        const bool valid = letter < kLetterCount && known_[letter];
        Before next{};
        Step t =
            valid ? MakeStep(states[s], static_cast<std::uint8_t>(id), kTitleCase, next) : Step{};
        Step u =
            valid ? MakeStep(states[s], static_cast<std::uint8_t>(id), kUpperCase, next) : Step{};
        if (((t.flags | u.flags) & kStepHard) != 0) {
          t = u = Step{};
          t.flags = u.flags = kStepHard;
        } else if (valid) {
          const auto found = std::find(states.begin(), states.end(), next);
          t.next = u.next = static_cast<std::uint16_t>(found - states.begin());
          if (found == states.end()) states.push_back(next);
        }
        title.push_back(t);
        upper.push_back(u);
      }
    }
    // Merge: a state's class is the first state with the same steps.
    const auto same_rows = [&title, &upper](std::size_t a, std::size_t b) {
      const std::size_t bytes = kIds * sizeof(Step);
      return std::memcmp(title.data() + a * kIds, title.data() + b * kIds, bytes) == 0 &&
             std::memcmp(upper.data() + a * kIds, upper.data() + b * kIds, bytes) == 0;
    };
    std::vector<std::uint8_t> class_of(states.size());
    std::vector<std::size_t> kept;
    for (std::size_t s = 0; s < states.size(); ++s) {
      std::size_t k = 0;
      while (k < kept.size() && !same_rows(kept[k], s)) ++k;
      if (k == kept.size()) kept.push_back(s);
      class_of[s] = static_cast<std::uint8_t>(k);
    }
    for (std::size_t k : kept) {
      for (std::size_t id = 0; id < kIds; ++id) {
        Step t = title[k * kIds + id], u = upper[k * kIds + id];
        t.next = u.next = static_cast<std::uint16_t>(class_of[t.next] * kIds);
        fast->title.push_back(t);
        fast->upper.push_back(u);
      }
    }
    // When the state after a letter is the same from every state, it is known from the letter
    // alone, and a word's letters need not wait for each other's steps.
    fast->by_letter = true;
    for (std::size_t id = 0; id < kIds; ++id) {
      fast->next_by_id[id] = 0;
      bool seen = false;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const Step& step = fast->title[k * kIds + id];
        if ((step.flags & kStepHard) != 0) continue;
        if (seen && step.next != fast->next_by_id[id]) fast->by_letter = false;
        fast->next_known[id] = !seen || (fast->next_known[id] && step.next == fast->next_by_id[id]);
        fast->next_by_id[id] = step.next;
        seen = true;
      }
    }
    BuildWordTables(*fast);
    if (scheme == Scheme::kBgnPcgnStrict) AddNeighbourRules(fast->words);
    if (scheme == Scheme::kGostB) AddSoftCRule(fast->words);
    Summarize(fast->words);
    return fast;
  }

  // A step the vector kernel can write: no correction of the letter before, at most four bytes,
  // and (unless `cased` allows otherwise) the same text in all-capital words.
  static bool Plain(const Step& step, bool cased = false) {
    const std::uint8_t refused = cased ? kStepHard : kStepHard | kStepCased;
    return (step.flags & refused) == 0 && step.back == 0 && step.advance >= 0 && step.advance <= 4;
  }
  static bool SameText(const Step& a, const Step& b) {
    return a.advance == b.advance && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
  }

  // The kernel's tables. It takes only words of good letters, so a letter need only act the same
  // after the good ones: those whose state after them is known, whose text no later letter
  // corrects, and whose step is plain. Among them, a letter is good when its step after every
  // good letter is the one at a word's start (a capital whose text changes in all-capital words
  // has its two texts, of a word with a small letter and of an all-capital one), or when it has
  // one text at a word's start and after some letters (the triggers, the same ones for every
  // such letter) and another after the rest (bgn-pcgn's е and ё).
  void BuildWordTables(FastSteps& fast) const {
    std::array<bool, kIds> candidate{};
    for (std::size_t q = 0; q < kIds; ++q) {
      const std::size_t letter = q & ~kCapital;
      if (letter >= kLetterCount || !known_[letter] || !fast.next_known[q]) continue;
      if (!Plain(fast.title[q], true)) continue;
      bool corrected = false;
      for (std::size_t e = 0; e < kIds; ++e) {
        const Step& step = fast.title[fast.next_by_id[q] + e];
        if ((step.flags & (kStepFixes | kStepHard)) != 0) corrected = true;
      }
      candidate[q] = !corrected;
    }
    WordTables& w = fast.words;
    std::array<int, kIds> trigger;  // -1 not known yet, else 0 or 1
    trigger.fill(-1);
    for (std::size_t x = 0; x < 128; ++x) {
      const std::uint8_t id = letter_[PairIndex(0xd0 | (x >> 6), 0x80 | (x & 0x3f))];
      if (id == kNone || !candidate[id]) continue;
      const Step& start = fast.title[id];
      const Step& upper = fast.upper[id];
      // A capital whose text changes in all-capital words has an all-capital text beside each.
      const bool cased = (start.flags & kStepCased) != 0;
      const Step* other = nullptr;
      const Step* upper_other = nullptr;
      bool good = !cased || Plain(upper, true);
      std::array<int, kIds> triggers;
      triggers.fill(-1);
      for (std::size_t q = 0; q < kIds && good; ++q) {
        if (!candidate[q]) continue;
        const Step& step = fast.title[fast.next_by_id[q] + id];
        const Step& upper_step = fast.upper[fast.next_by_id[q] + id];
        if (SameText(step, start)) {
          triggers[q] = 1;
          good = !cased || SameText(upper_step, upper);
          continue;
        }
        triggers[q] = 0;
        good = Plain(step, cased) && (other == nullptr || SameText(*other, step));
        if (cased) {
          good = good && Plain(upper_step, true) &&
                 (upper_other == nullptr || SameText(*upper_other, upper_step));
          upper_other = &upper_step;
        }
        other = &step;
      }
      for (std::size_t q = 0; other != nullptr && q < kIds && good; ++q) {
        good = trigger[q] == -1 || triggers[q] == -1 || trigger[q] == triggers[q];
      }
      if (!good) continue;
      const Step& text = other != nullptr ? *other : start;
      for (int b = 0; b < 4; ++b) {
        w.text[b][x] = static_cast<std::uint8_t>(text.bytes[b]);
        w.start_text[b][x] = static_cast<std::uint8_t>(start.bytes[b]);
      }
      w.flags[x] = static_cast<std::uint8_t>(((1u << text.advance) - 1) | WordTables::kGood |
                                             (other != nullptr ? WordTables::kTwoTexts : 0) |
                                             (cased ? WordTables::kCased : 0));
      const Step& upper_text = upper_other != nullptr ? *upper_other : upper;
      for (int b = 0; cased && b < 4; ++b) {
        w.upper_text[b][x] = static_cast<std::uint8_t>(upper_text.bytes[b]);
        w.start_upper_text[b][x] = static_cast<std::uint8_t>(upper.bytes[b]);
      }
      w.upper_keep[x] = static_cast<std::uint8_t>((1u << upper_text.advance) - 1);
      w.start_upper_keep[x] = static_cast<std::uint8_t>((1u << upper.advance) - 1);
      w.start_keep[x] = static_cast<std::uint8_t>((1u << start.advance) - 1);
      if (other != nullptr) {
        for (std::size_t q = 0; q < kIds; ++q) {
          if (triggers[q] != -1) trigger[q] = triggers[q];
        }
      }
    }
    // The triggers, on the letters that are good themselves.
    for (std::size_t x = 0; x < 128; ++x) {
      const std::uint8_t id = letter_[PairIndex(0xd0 | (x >> 6), 0x80 | (x & 0x3f))];
      if (id != kNone && trigger[id] == 1 && (w.flags[x] & WordTables::kGood) != 0) {
        w.flags[x] |= WordTables::kTrigger;
      }
    }
  }

  // bgn-pcgn-strict's interpunct in the kernel: т, ш, й, ы and э, whose text depends on the
  // letter before or after them (Variant), become good letters whose start texts are their
  // second variants, chosen by the class of their neighbours; ы before а, у, ы or э after no
  // vowel (its third variant) is left to the engine. No other letter's text depends on these
  // five, except е and ё, which take their start texts after й, ы and э (the triggers).
  void AddNeighbourRules(WordTables& w) const {
    enum : std::uint8_t { kVowel = 1, kConsonant = 2, kBeforeSet = 4, kEss = 8, kChe = 16 };
    for (std::size_t x = 0; x < 128; ++x) {
      const std::uint8_t id = letter_[PairIndex(0xd0 | (x >> 6), 0x80 | (x & 0x3f))];
      if (id == kNone) continue;
      const std::uint8_t letter = id & ~kCapital;
      w.classes[x] =
          static_cast<std::uint8_t>((In(kStrictVowels, letter) ? kVowel : 0) |
                                    (In(kStrictConsonants, letter) ? kConsonant : 0) |
                                    (In(kStrictBefore, letter) ? kBeforeSet : 0) |
                                    (letter == kS ? kEss : 0) | (letter == kCh ? kChe : 0));
      switch (letter) {
        case kY:
          w.prev_alt[x] = kVowel;
          w.next_engine[x] = kBeforeSet;
          break;
        case kEh:
          w.prev_alt[x] = kConsonant;
          break;
        case kJ:
          w.next_alt[x] = kBeforeSet;
          break;
        case kT:
          w.next_alt[x] = kEss;
          break;
        case kSh:
          w.next_alt[x] = kChe;
          break;
        default:
          continue;
      }
      PutVariants(w, x, id, In(kBgnYeAfter, letter));
    }
    w.neighbours = true;
  }

  // gost-b's ц in the kernel: its start texts ("c") are taken before е, и, й and ы, chosen by the
  // class of the letter after it; elsewhere its text is "cz". No other letter of the scheme
  // depends on its neighbours, and none waits for ц.
  void AddSoftCRule(WordTables& w) const {
    constexpr std::uint8_t kSoftening = 1;
    for (std::size_t x = 0; x < 128; ++x) {
      const std::uint8_t id = letter_[PairIndex(0xd0 | (x >> 6), 0x80 | (x & 0x3f))];
      if (id == kNone) continue;
      const std::uint8_t letter = id & ~kCapital;
      w.classes[x] = In(kGostBSoftC, letter) ? kSoftening : 0;
      if (letter != kC) continue;
      w.next_alt[x] = kSoftening;
      PutVariants(w, x, id, false);
    }
    w.neighbours = true;
  }

  // The kernel's texts of the letter `id` (at pair index x) with a neighbour rule: its first
  // variant as its text, its second as its start text, each in all capitals beside it when a
  // capital's text changes in all-capital words.
  void PutVariants(WordTables& w, std::size_t x, std::uint8_t id, bool trigger) const {
    const auto& texts = texts_[id & ~kCapital];
    const Case c = (id & kCapital) != 0 ? kTitleCase : kSmallCase;
    const bool cased =
        (id & kCapital) != 0 && (!SameText(texts[0][kTitleCase], texts[0][kUpperCase]) ||
                                 !SameText(texts[1][kTitleCase], texts[1][kUpperCase]));
    const auto put = [](std::array<std::array<std::uint8_t, 128>, 4>& table,
                        std::array<std::uint8_t, 128>& keep, std::size_t at, const Text& text) {
      for (int b = 0; b < 4; ++b) table[b][at] = static_cast<std::uint8_t>(text.bytes[b]);
      keep[at] = static_cast<std::uint8_t>((1u << text.len) - 1);
    };
    std::array<std::uint8_t, 128> text_keep{};
    put(w.text, text_keep, x, texts[0][c]);
    put(w.start_text, w.start_keep, x, texts[1][c]);
    if (cased) {
      put(w.upper_text, w.upper_keep, x, texts[0][kUpperCase]);
      put(w.start_upper_text, w.start_upper_keep, x, texts[1][kUpperCase]);
    }
    w.flags[x] = static_cast<std::uint8_t>(text_keep[x] | WordTables::kGood |
                                           (cased ? WordTables::kCased : 0) |
                                           (trigger ? WordTables::kTrigger : 0));
  }

  static bool SameText(const Text& a, const Text& b) {
    return a.len == b.len && std::memcmp(a.bytes, b.bytes, a.len) == 0;
  }

  // Converts in[i, n) while words end inside it; returns where it stopped: n, or the start of a
  // word or a character that the piece does not finish. Nothing may be held back on entry.
  std::size_t Fast(const unsigned char* in, std::size_t i, std::size_t n, unsigned char* out,
                   std::size_t& o) {
    i = Words(in, i, n, out, o);
    while (i < n) {
      if (in[i] < 0x80) {
        i = CopyAscii(in, i, n, out, o);
        continue;
      }
      const unsigned b = in[i];
      if (b - 0xd0 < 3) {
        if (i + 1 == n) return i;
        if (LetterAt(b, in[i + 1]) != kNone) {
          const std::size_t end = Word(in, i, n, out, o);
          if (end == i) return i;
          i = Words(in, end, n, out, o);
          continue;
        }
      }
      out[o++] = static_cast<unsigned char>(b);
      ++i;
    }
    return n;
  }

  // The vector kernel's words from in[i] (which begins a word or is no letter) on; returns the
  // byte after them. After a call that took nothing, the next calls wait for ever more words
  // (up to 32), so text whose words the kernel mostly cannot take costs little.
  std::size_t Words(const unsigned char* in, std::size_t i, std::size_t n, unsigned char* out,
                    std::size_t& o) {
    if (words_wait_ > 0) {
      --words_wait_;
      return i;
    }
    const std::size_t taken = TransliterateWords(in + i, n - i, fast_->words, out, o);
    if (taken != 0) {
      words_backoff_ = 0;
    } else if (n - i >= 128) {
      words_backoff_ =
          std::min<std::uint8_t>(32, static_cast<std::uint8_t>(2 * words_backoff_ + 1));
      words_wait_ = words_backoff_;
    }
    return i + taken;
  }

  // Copies the bytes below 0x80 from in[i] on, eight at a time while the piece has them; returns
  // the position of the next other byte (or n).
  static std::size_t CopyAscii(const unsigned char* in, std::size_t i, std::size_t n,
                               unsigned char* out, std::size_t& o) {
    while (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, in + i, 8);
      std::memcpy(out + o, &x, 8);
      const std::uint64_t high = x & 0x8080808080808080u;
      if (high != 0) {
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(high)) / 8;
        o += k;
        return i + k;
      }
      i += 8;
      o += 8;
    }
    while (i < n && in[i] < 0x80) out[o++] = in[i++];
    return i;
  }

  // Writes the word of letters that starts at in[i] through the table `steps`; sets `i` to the
  // byte after it and returns what its steps flagged.
  std::uint8_t Steps(const std::vector<Step>& steps, const unsigned char* in, std::size_t& i,
                     std::size_t n, unsigned char* out, std::size_t& o) const {
    return fast_->by_letter ? StepsFrom<true>(steps.data(), in, i, n, out, o)
                            : StepsFrom<false>(steps.data(), in, i, n, out, o);
  }

  template <bool kByLetter>
  std::uint8_t StepsFrom(const Step* table, const unsigned char* in, std::size_t& i, std::size_t n,
                         unsigned char* out, std::size_t& o) const {
    std::size_t state = 0;
    std::uint8_t flags = 0;
    std::uint8_t id = LetterAt(in[i], in[i + 1]);
    for (;;) {
      const Step& step = table[state + id];
      std::memcpy(out + o - step.back, step.bytes, sizeof step.bytes);
      o += step.advance;
      flags |= step.flags;
      state = kByLetter ? fast_->next_by_id[id] : step.next;
      i += 2;
      if (i + 1 >= n) break;
      const unsigned lead = in[i] - 0xd0u, trail = in[i + 1] - 0x80u;
      if (lead >= 3 || trail >= 64) break;
      id = letter_[lead * 64 + trail];
      if (id == kNone) break;
    }
    return flags;
  }

  // The word that starts at in[i] (a letter): written, and the byte after it returned; or, when
  // the piece ends before the word does, nothing written and `i` returned.
  std::size_t Word(const unsigned char* in, std::size_t i, std::size_t n, unsigned char* out,
                   std::size_t& o) {
    const std::size_t start = i, o_start = o;
    const std::uint8_t flags = Steps(fast_->title, in, i, n, out, o);
    const bool ended = i < n && !(i + 1 == n && in[i] - 0xd0u < 3);
    if (!ended) {
      o = o_start;
      return start;
    }
    const std::size_t letters = (i - start) / 2;
    if ((flags & kStepHard) != 0 || letters >= kMaxHeldLetters) {
      o = o_start;
      for (std::size_t k = start; k < i; k += 2) TakeLetter(LetterAt(in[k], in[k + 1]), out, o);
      EndWord(out, o);
    } else if ((flags & (kStepSmall | kStepCased)) == kStepCased && letters >= 2) {
      o = o_start;
      std::size_t again = start;
      Steps(fast_->upper, in, again, n, out, o);
    }
    return i;
  }

  static constexpr std::size_t kMaxHeldLetters = Transliterator::kMaxHeld;

  std::array<std::uint8_t, 3 * 64> letter_{};  // by PairIndex: letter | kCapital, or kNone
  std::array<bool, kLetterCount> known_{};  // a letter of the scheme's words
  std::array<bool, kLetterCount> contextual_{};
  std::array<std::array<std::array<Text, 3>, 3>, kLetterCount> texts_{};  // letter, variant, case
  // The fast path's steps, by state (a multiple of kIds) + letter id; empty on the reference path.
  const FastSteps* fast_ = nullptr;
  std::uint8_t words_backoff_ = 0,
               words_wait_ = 0;  // calls of the kernel skipped (see Words)  // the fast path's
                                 // tables; none on the reference path
  unsigned char carry_ = 0;
  std::uint8_t pending_ = kNone;  // the last letter, waiting for the next (with kCapital)
  std::uint8_t prev_ = kNone;  // the letter before it in its word
  Mode mode_ = Mode::kUndecided;
  std::array<Held, kMaxHeldLetters> held_{};
  std::size_t held_count_ = 0;
};

// A Latin text of a reversible scheme and the letter it reads back as (with kCapital).
struct ReverseText {
  std::string text;
  std::uint8_t id;
};

// The texts that Latin is read back by, each once (the first letter to claim a text keeps it),
// in the order they were claimed: each letter's small, title and all-capital forms. The texts of
// ъ and ь have no letters and so come once, as small letters; their case is settled by their
// neighbours.
std::vector<ReverseText> ReverseTexts(Scheme scheme) {
  std::vector<ReverseText> out;
  const Table& table = TableOf(scheme);
  for (std::uint8_t l = 0; l < kLetterCount; ++l) {
    // gost-b's texts for the other languages' letters collide with Russian ones ("i", "g`" for
    // г before ь): only Russian text is promised back there.
    if (scheme == Scheme::kGostB && l >= kRussianCount) continue;
    std::vector<std::string> texts = {table[l]};
    if (scheme == Scheme::kGostB && l == kC) texts.push_back("c");
    for (const std::string& text : texts) {
      for (Case c : {kSmallCase, kTitleCase, kUpperCase}) {
        const std::string form = WithCase(text, c);
        if (form.empty()) continue;
        const bool capital = form != text;
        const bool sign = !capital && c != kSmallCase;
        if (sign) continue;  // a text without letters: one entry, its case comes later
        const bool taken = std::any_of(out.begin(), out.end(),
                                       [&form](const ReverseText& t) { return t.text == form; });
        if (!taken) out.push_back({form, static_cast<std::uint8_t>(l | (capital ? kCapital : 0))});
      }
    }
  }
  return out;
}

// Latin back to Russian, for the schemes whose texts can be told apart: the longest text of the
// table that matches here, in any of its three cases. This is the reference: it tries the texts
// one by one at every byte; FastReverseEngine below gives the same bytes.
class ReverseEngine final : public Transliterator::Engine {
 public:
  explicit ReverseEngine(Scheme scheme) {
    for (const ReverseText& t : ReverseTexts(scheme)) {
      by_first_[static_cast<unsigned char>(t.text[0])].push_back({t.text, t.id});
      longest_ = std::max(longest_, t.text.size());
    }
    for (auto& list : by_first_) {
      std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return a.text.size() > b.text.size();
      });
    }
  }

  std::size_t Convert(const unsigned char* in, std::size_t n, unsigned char* out) override {
    pending_input_.append(reinterpret_cast<const char*>(in), n);
    return Run(out, false);
  }

  std::size_t Finish(unsigned char* out) override {
    std::size_t o = Run(out, true);
    EndWord(out, o);
    return o;
  }

 private:
  struct Entry {
    std::string text;
    std::uint8_t id;  // letter | kCapital
  };

  std::size_t Run(unsigned char* out, bool ending) {
    const std::string& s = pending_input_;
    std::size_t o = 0, p = 0;
    // Without `ending`, a match needs `longest_` bytes ahead, so that no longer text could
    // still begin here.
    while (p < s.size() && (ending || s.size() - p >= longest_)) {
      const Entry* hit = nullptr;
      for (const Entry& e : by_first_[static_cast<unsigned char>(s[p])]) {
        if (s.compare(p, e.text.size(), e.text) == 0) {
          hit = &e;
          break;
        }
      }
      if (hit == nullptr) {
        EndWord(out, o);
        out[o++] = static_cast<unsigned char>(s[p++]);
        continue;
      }
      p += hit->text.size();
      const std::uint8_t letter = hit->id & ~kCapital;
      if (letter == kHard || letter == kSoft) {
        if (signs_.size() == kMaxHeldSigns) FlushSigns(last_capital_, out, o);
        signs_.push_back(letter);
        continue;
      }
      const bool capital = (hit->id & kCapital) != 0;
      FlushSigns(in_word_ && last_capital_ && capital, out, o);
      Put(capital ? kCapitalCp[letter] : kSmall[letter], out, o);
      before_capital_ = in_word_ ? last_capital_ : false;
      in_word_ = true;
      last_capital_ = capital;
      ++word_letters_;
    }
    pending_input_.erase(0, p);
    return o;
  }

  // A non-letter: the word ends. Signs at its end are capitals when the letter before them is
  // one and so is the letter before that; after a word's only letter, when the previous word ended
  // in a capital (ДЕНЬ and День come back as they went, and so do ЛЬ among capitals and Ль
  // among small letters, which are both "Lʹ"); signs that are a word of their own, when the
  // previous word ended in a capital.
  void EndWord(unsigned char* out, std::size_t& o) {
    if (!signs_.empty()) {
      const bool capital = word_letters_ >= 2   ? last_capital_ && before_capital_
                           : word_letters_ == 1 ? last_capital_ && last_word_capital_
                                                : last_word_capital_;
      FlushSigns(capital, out, o);
    }
    if (in_word_) last_word_capital_ = last_capital_;
    in_word_ = false;
    last_capital_ = before_capital_ = false;
    word_letters_ = 0;
  }

  // Writes the waiting signs (the case-less texts of ъ and ь), as capitals or small.
  void FlushSigns(bool capital, unsigned char* out, std::size_t& o) {
    for (std::uint8_t sign : signs_) Put(capital ? kCapitalCp[sign] : kSmall[sign], out, o);
    signs_.clear();
  }

  static void Put(char32_t cp, unsigned char* out, std::size_t& o) {
    out[o++] = static_cast<unsigned char>(0xc0 | (cp >> 6));
    out[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
  }

  static constexpr std::size_t kMaxHeldSigns = Transliterator::kMaxHeld;

  std::array<std::vector<Entry>, 256> by_first_;
  std::size_t longest_ = 1;
  std::string pending_input_;  // input not yet matched (less than longest_ bytes between calls)
  std::vector<std::uint8_t> signs_;
  // The word being read: whether it has a letter yet, the case of its last letter and of the
  // one before, and how many letters it has so far (only 0, 1 or more matter).
  bool in_word_ = false;
  bool last_capital_ = false;
  bool before_capital_ = false;
  std::size_t word_letters_ = 0;
  bool last_word_capital_ = false;  // the previous word's last letter was a capital
};

// Latin back to Russian without trying the texts one by one: the same longest match and the
// same case rules as ReverseEngine, read from small tables. A byte that starts no text of the
// scheme (space, punctuation, digits, a Latin letter the table does not use, another script)
// ends the word and is copied with the run of such bytes behind it. At a byte that starts a
// text, the cell of (its row, the next byte's column) names the longest text of at most two
// bytes that matches there; the few longer texts (gost-b's "shh", iso9's "g̀") are flagged in the
// cells of their first two bytes and compared whole.
//
// The input is read in place. A position is read once kLookahead bytes from it are in hand
// (every text is shorter), so the last few bytes of a piece wait in `carry_` for the next one.
class FastReverseEngine final : public Transliterator::Engine {
 public:
  explicit FastReverseEngine(Scheme scheme) {
    std::vector<ReverseText> texts = ReverseTexts(scheme);
    std::stable_sort(texts.begin(), texts.end(), [](const ReverseText& a, const ReverseText& b) {
      return a.text.size() < b.text.size();
    });
    for (const ReverseText& t : texts) {
      std::uint8_t& row = row_[static_cast<unsigned char>(t.text[0])];
      if (row == 0) row = static_cast<std::uint8_t>(++rows_);
      if (t.text.size() < 2) continue;
      std::uint8_t& column = column_[static_cast<unsigned char>(t.text[1])];
      if (column == 0) column = static_cast<std::uint8_t>(++columns_);
    }
    ++rows_;  // row 0: bytes that start no text
    ++columns_;  // column 0: any other next byte, or none
    cells_.assign(rows_ * columns_, Cell{});
    // Shorter texts first, so that a longer one that also matches takes the cell over.
    for (const ReverseText& t : texts) {
      const std::uint8_t flags = IsSign(t.id) ? kSign : 0;
      const std::size_t row = row_[static_cast<unsigned char>(t.text[0])] * columns_;
      if (t.text.size() == 1) {
        for (std::size_t c = 0; c < columns_; ++c) cells_[row + c] = {1, t.id, flags};
        continue;
      }
      Cell& cell = cells_[row + column_[static_cast<unsigned char>(t.text[1])]];
      if (t.text.size() == 2) {
        cell = {2, t.id, static_cast<std::uint8_t>(flags | (cell.flags & kLonger))};
        continue;
      }
      cell.flags |= kLonger;
      Long longer{0, 0, {static_cast<std::uint8_t>(t.text.size()), t.id, flags}};
      std::memcpy(&longer.text, t.text.data(), t.text.size());
      std::memset(&longer.mask, 0xff, t.text.size());
      longer_.insert(longer_.begin(), longer);  // the longest first
    }
    for (std::uint8_t id = 0; id < utf8_.size(); ++id) {
      const std::uint8_t letter = id & ~kCapital;
      if (letter >= kLetterCount) continue;
      const char32_t cp = (id & kCapital) != 0 ? kCapitalCp[letter] : kSmall[letter];
      utf8_[id] = {static_cast<unsigned char>(0xc0 | (cp >> 6)),
                   static_cast<unsigned char>(0x80 | (cp & 0x3f))};
    }
    BuildKernelTables(texts);
  }

  std::size_t Convert(const unsigned char* in, std::size_t n, unsigned char* out) override {
    std::size_t o = 0, q = 0;
    if (carry_len_ != 0) {
      // The waiting bytes and the start of this piece, read together.
      unsigned char head[4 * kLookahead] = {};
      std::memcpy(head, carry_.data(), carry_len_);
      const std::size_t take = std::min(n, 2 * kLookahead);
      std::memcpy(head + carry_len_, in, take);
      const std::size_t have = carry_len_ + take;
      const std::size_t stop = std::min(carry_len_, have >= kLookahead ? have - kLookahead + 1 : 0);
      const std::size_t p = Scan(head, 0, stop, out, o, false);
      if (p < carry_len_) {  // too little input to read further yet
        carry_len_ = have - p;
        std::memcpy(carry_.data(), head + p, carry_len_);
        return o;
      }
      q = p - carry_len_;
      carry_len_ = 0;
    }
    if (n >= kLookahead) {
      // Without a kernel at this level, the scalar reader goes on without stopping at words.
      const bool kernel = kernel_.usable && HasReverseKernel();
      const std::size_t stop = n - kLookahead + 1;
      while (q < stop) {
        if (kernel) q = Words(in, q, n, out, o);
        q = Scan(in, q, stop, out, o, kernel);
      }
    }
    carry_len_ = n - q;
    std::memcpy(carry_.data(), in + q, carry_len_);
    return o;
  }

  std::size_t Finish(unsigned char* out) override {
    std::size_t o = 0;
    unsigned char head[2 * kLookahead] = {};  // zeros: no text goes on into them
    std::memcpy(head, carry_.data(), carry_len_);
    Scan(head, 0, carry_len_, out, o, false);
    carry_len_ = 0;
    unsigned char* w = out + o;
    EndWord(word_, w);
    return static_cast<std::size_t>(w - out);
  }

 private:
  static constexpr std::size_t kLookahead = 8;  // bytes in hand beyond a position read
  static constexpr std::uint8_t kSign = 1;  // the text is ъ's or ь's
  static constexpr std::uint8_t kLonger = 2;  // a text of three bytes or more starts here

  struct Cell {
    std::uint8_t len = 0;  // 0: no text matches
    std::uint8_t id = 0;  // letter | kCapital
    std::uint8_t flags = 0;
  };
  struct Long {
    std::uint64_t text;  // the text's bytes, in memory order
    std::uint64_t mask;
    Cell cell;
  };

  static bool IsSign(std::uint8_t id) {
    const std::uint8_t letter = id & ~kCapital;
    return letter == kHard || letter == kSoft;
  }

  // The vector kernel's words from in[q] on, when no word is open; returns the byte after
  // them. After a call that took nothing, the next calls wait for ever more words (up to 32).
  std::size_t Words(const unsigned char* in, std::size_t q, std::size_t n, unsigned char* out,
                    std::size_t& o) {
    if (!kernel_.usable || word_.in_word || sign_count_ != 0) return q;
    if (words_wait_ > 0) {
      --words_wait_;
      return q;
    }
    int last_capital = -1;
    const std::size_t taken = ReverseWords(in + q, n - q, kernel_, out, o, last_capital);
    if (last_capital >= 0) word_.last_word_capital = last_capital != 0;
    if (taken != 0) {
      words_backoff_ = 0;
    } else if (n - q >= 128) {
      words_backoff_ =
          std::min<std::uint8_t>(32, static_cast<std::uint8_t>(2 * words_backoff_ + 1));
      words_wait_ = words_backoff_;
    }
    return q + taken;
  }

  // The kernel's tables (word_kernel.h) from the texts: a row for each byte that starts a text
  // of two bytes, a column for each byte that ends one, the texts of three bytes apart. The
  // kernel stays unused when they do not fit.
  void BuildKernelTables(const std::vector<ReverseText>& texts) {
    ReverseTables& k = kernel_;
    std::array<std::uint8_t, 256> row{}, column{};
    std::size_t rows = 0, columns = 0;
    for (const ReverseText& t : texts) {
      if (t.text.size() != 2) continue;
      std::uint8_t& r = row[static_cast<unsigned char>(t.text[0])];
      if (r == 0) r = static_cast<std::uint8_t>(++rows);
      std::uint8_t& c = column[static_cast<unsigned char>(t.text[1])];
      if (c == 0) c = static_cast<std::uint8_t>(++columns);
    }
    const int column_bits = std::bit_width(columns);
    if (column_bits + std::bit_width(rows) > 8) return;
    k.row_mask = static_cast<std::uint8_t>(0xff << column_bits);
    for (std::size_t b = 0; b < 256; ++b) {
      k.code[b] = static_cast<std::uint8_t>((row[b] << column_bits) | column[b]);
    }
    const auto info = [](std::size_t len, std::uint8_t id) {
      return static_cast<std::uint8_t>(ReverseTables::kOne | (len >= 2 ? ReverseTables::kTwo : 0) |
                                       (len >= 3 ? ReverseTables::kThree : 0) |
                                       (IsSign(id) ? ReverseTables::kSign : 0));
    };
    // `texts` is sorted shortest first: a pair's two-byte text overrides its first byte's own.
    for (const ReverseText& t : texts) {
      const auto b0 = static_cast<unsigned char>(t.text[0]);
      if (t.text.size() == 1) {
        k.single_id[b0] = t.id;
        k.single_info[b0] = info(1, t.id);
        for (std::size_t c = 0; row[b0] != 0 && c < (1u << column_bits); ++c) {
          const std::size_t at = (row[b0] << column_bits) | c;
          k.pair_id[at] = t.id;
          k.pair_info[at] = info(1, t.id);
        }
      } else if (t.text.size() == 2) {
        const std::size_t at =
            (row[b0] << column_bits) | column[static_cast<unsigned char>(t.text[1])];
        k.pair_id[at] = t.id;
        k.pair_info[at] = info(2, t.id);
      } else if (t.text.size() == 3 && k.long_count < k.longs.size()) {
        ReverseTables::Long& l = k.longs[k.long_count++];
        std::memcpy(l.bytes, t.text.data(), 3);
        l.id = t.id;
        l.info = info(3, t.id);
      } else {
        return;
      }
    }
    for (std::size_t id = 0; id < utf8_.size(); ++id) {
      k.utf8_first[id] = utf8_[id][0];
      k.utf8_second[id] = utf8_[id][1];
    }
    k.usable = true;
  }

  // The word being read, as in ReverseEngine: whether it has a letter yet, the case of its last
  // letter and of the one before, how many letters it has (0, 1, or 2 for two or more), and
  // whether the previous word ended in a capital. Scan keeps it in a local copy, so that it stays
  // in registers while bytes are written.
  struct Word {
    bool in_word = false;
    bool last_capital = false;
    bool before_capital = false;
    bool last_word_capital = false;
    int letters = 0;
  };

  // Reads the texts that start at positions [p, stop) of `s` and returns where it stopped (at
  // `stop` or just past a text that began before it; with `to_edge`, also after the first bytes
  // that start no text, where the vector kernel may go on). `s` has kLookahead bytes from each of
  // those positions.
  std::size_t Scan(const unsigned char* s, std::size_t p, std::size_t stop, unsigned char* out,
                   std::size_t& o, bool to_edge) {
    const std::uint8_t* const rows = row_.data();
    const std::uint8_t* const columns = column_.data();
    const Cell* const cells = cells_.data();
    const std::size_t width = columns_;
    Word word = word_;
    unsigned char* w = out + o;
    while (p < stop) {
      const std::size_t row = rows[s[p]];
      if (row == 0) {  // a run of bytes that start no text: the word has ended
        EndWord(word, w);
        do {
          *w++ = s[p++];
        } while (p < stop && rows[s[p]] == 0);
        if (to_edge) break;
        continue;
      }
      Cell cell = cells[row * width + columns[s[p + 1]]];
      if ((cell.flags & kLonger) != 0) cell = LongerMatch(s + p, cell);
      if (cell.len == 0) {
        EndWord(word, w);
        *w++ = s[p++];
        if (to_edge) break;
        continue;
      }
      p += cell.len;
      if ((cell.flags & kSign) != 0) {  // a sign waits for its neighbours
        if (sign_count_ == signs_.size()) FlushSigns(word.last_capital, w);
        signs_[sign_count_++] = cell.id & ~kCapital;
        continue;
      }
      const bool capital = (cell.id & kCapital) != 0;
      if (sign_count_ != 0) FlushSigns(word.in_word && word.last_capital && capital, w);
      std::memcpy(w, utf8_[cell.id].data(), 2);
      w += 2;
      word.before_capital = word.in_word && word.last_capital;
      word.in_word = true;
      word.last_capital = capital;
      word.letters = std::min(word.letters + 1, 2);
    }
    word_ = word;
    o = static_cast<std::size_t>(w - out);
    return p;
  }

  // The longest text at `at` when a text of three bytes or more may start there; else `cell`.
  Cell LongerMatch(const unsigned char* at, Cell cell) const {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    for (const Long& l : longer_) {
      if ((bytes & l.mask) == l.text) return l.cell;
    }
    return cell;
  }

  // A non-letter: the word ends, and the signs at its end are written (ReverseEngine::EndWord
  // says in which case).
  void EndWord(Word& word, unsigned char*& w) {
    if (sign_count_ != 0) {
      const bool capital = word.letters >= 2   ? word.last_capital && word.before_capital
                           : word.letters == 1 ? word.last_capital && word.last_word_capital
                                               : word.last_word_capital;
      FlushSigns(capital, w);
    }
    if (word.in_word) word.last_word_capital = word.last_capital;
    word.in_word = word.last_capital = word.before_capital = false;
    word.letters = 0;
  }

  void FlushSigns(bool capital, unsigned char*& w) {
    const std::uint8_t flag = capital ? kCapital : 0;
    for (std::size_t k = 0; k < sign_count_; ++k) {
      std::memcpy(w, utf8_[signs_[k] | flag].data(), 2);
      w += 2;
    }
    sign_count_ = 0;
  }

  std::array<std::uint8_t, 256> row_{};
  std::array<std::uint8_t, 256> column_{};
  std::size_t rows_ = 0, columns_ = 0;
  std::vector<Cell> cells_;  // rows_ x columns_
  std::vector<Long> longer_;
  std::array<std::array<unsigned char, 2>, 128> utf8_{};  // by letter | kCapital
  std::array<unsigned char, kLookahead> carry_{};
  std::size_t carry_len_ = 0;
  std::array<std::uint8_t, Transliterator::kMaxHeld> signs_{};  // ъ and ь waiting for a case
  std::size_t sign_count_ = 0;
  Word word_;
  ReverseTables kernel_;
  std::uint8_t words_backoff_ = 0;  // how many words the kernel waits after taking nothing
  std::uint8_t words_wait_ = 0;
};

}  // namespace

Transliterator::Transliterator(Scheme scheme, Direction direction, Path path) {
  if (direction == Direction::kReverse) {
    if (path == Path::kFast) {
      engine_ = std::make_unique<FastReverseEngine>(scheme);
    } else {
      engine_ = std::make_unique<ReverseEngine>(scheme);
    }
  } else {
    engine_ = std::make_unique<ForwardEngine>(scheme, path);
  }
}

Transliterator::~Transliterator() = default;

std::size_t Transliterator::MaxOutput(std::size_t n) {
  // A letter (two bytes) gives at most kMaxText bytes, a Latin byte two; held letters and signs,
  // a split character; and the slack of the 8-byte copies.
  return 2 * n + kMaxText * (kMaxHeld + 4) + 16;
}

std::size_t Transliterator::Convert(const char* in, std::size_t n, char* out) {
  return engine_->Convert(reinterpret_cast<const unsigned char*>(in), n,
                          reinterpret_cast<unsigned char*>(out));
}

std::size_t Transliterator::Finish(char* out) {
  return engine_->Finish(reinterpret_cast<unsigned char*>(out));
}

std::u32string Writes(Scheme scheme, Direction direction) {
  std::u32string out;
  const auto add = [&out](char32_t cp) {
    if (out.find(cp) == std::u32string::npos) out += cp;
  };
  for (std::uint8_t l = 0; l < kRussianCount; ++l) {
    if (direction == Direction::kReverse) {
      add(kSmall[l]);
      add(kCapitalCp[l]);
      continue;
    }
    for (const std::string& text : Variants(scheme, static_cast<Letter>(l))) {
      for (Case c : {kSmallCase, kTitleCase, kUpperCase}) {
        for (char32_t cp : CodePoints(WithCase(text, c))) add(cp);
      }
    }
  }
  return out;
}

std::string Transliterate(Scheme scheme, Direction direction, std::string_view text) {
  Transliterator t(scheme, direction);
  std::string out(Transliterator::MaxOutput(text.size()), '\0');
  std::size_t o = t.Convert(text.data(), text.size(), out.data());
  std::string tail(Transliterator::MaxOutput(0), '\0');
  out.resize(o);
  out.append(tail.data(), t.Finish(tail.data()));
  return out;
}

}  // namespace perekod::translit
