// Line repair: every chain that can be undone on a line is scored by the letter model, the best
// one wins if it beats the line itself by the margin.
#include "repair/repair.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "detect/letter_model.h"
#include "transcode/kernels.h"

namespace perekod::repair {
namespace {

using detect::model::kBoundary;
using detect::model::kModelScale;
using detect::model::kPairLogProb;

// Costs in the model's units (kModelScale per nat).
constexpr int kCasePenalty = -300;     // a capital right after a small letter in one word
constexpr int kPunctPenalty = -128;    // punctuation outside ASCII that Russian text uses
constexpr int kKinPenalty = -256;      // a Cyrillic letter of another Slavic language
constexpr int kForeignPenalty = -600;  // any other character outside ASCII
constexpr int kMixedPenalty = -600;    // a Russian letter next to a Latin one
// Ordinary Russian scores about -2.5 to -3 nats per letter under the model; scrambled letters far
// less.
constexpr double kFluentNatsPerLetter = -3.0;

bool IsRussianPunctuation(char32_t cp) {
  switch (cp) {
    case 0xA0:    // no-break space
    case 0xAB:    // «
    case 0xBB:    // »
    case 0xB0:    // °
    case 0xA7:    // §
    case 0x2013:  // –
    case 0x2014:  // —
    case 0x2026:  // …
    case 0x2116:  // №
    case 0x201C:  // “
    case 0x201D:  // ”
    case 0x201E:  // „
    case 0x2018:  // ‘
    case 0x2019:  // ’
    case 0x2022:  // •
      return true;
    default:
      return false;
  }
}

// Ukrainian, Belarusian and other Cyrillic letters beyond the Russian 33.
bool IsKinLetter(char32_t cp) { return cp >= 0x400 && cp <= 0x4FF; }

// Bytes of UTF-8's Cyrillic letters read as a single-byte page: the lead bytes 0xd0 and 0xd1 and
// the continuation bytes 0x80..0xbf as that page shows them. Two such pairs in a line are the
// mark of mojibake even where no chain can undo the line (a byte lost or replaced).
struct MojibakeMarks {
  std::array<char32_t, 2> leads;
  std::u32string continuations;
};

const std::array<MojibakeMarks, 5>& Marks() {
  static const std::array<MojibakeMarks, 5> marks = [] {
    std::array<MojibakeMarks, 5> m{};
    const Page pages[] = {Page::kWin1251, Page::kKoi8r, Page::kCp866, Page::kWin1252,
                          Page::kLatin1};
    std::u32string text;
    for (int i = 0; i < 5; ++i) {
      // Undoing "P read as UTF-8" is not a step; the page's own characters are found by undoing
      // "P read as Latin-1" on the Latin-1 characters of the bytes.
      std::u32string bytes;
      for (char32_t b = 0x80; b < 0xC0; ++b) bytes.push_back(b);
      bytes.push_back(0xD0);
      bytes.push_back(0xD1);
      if (pages[i] == Page::kLatin1) {
        text = bytes;
      } else {
        UndoStep({pages[i], Page::kLatin1}, bytes, text);
      }
      m[i].continuations = text.substr(0, 0x40);
      m[i].leads = {text[0x40], text[0x41]};
    }
    return m;
  }();
  return marks;
}

bool LooksBroken(std::u32string_view text) {
  for (const MojibakeMarks& m : Marks()) {
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if ((text[i] == m.leads[0] || text[i] == m.leads[1]) &&
          m.continuations.find(text[i + 1]) != std::u32string::npos) {
        if (++pairs == 2) return true;
      }
    }
  }
  return false;
}

// The class of each character below kClassLimit for the scorer: a letter symbol (0..32, plus 64
// for a capital) or one of the classes from kOther on. Every character above is foreign.
constexpr char32_t kClassLimit = 0x2600;
constexpr std::uint8_t kOther = 128;   // ASCII other than Latin letters
constexpr std::uint8_t kLatin = 129;   // a Latin letter of ASCII
constexpr std::uint8_t kPunct = 130;   // punctuation outside ASCII that Russian text uses
constexpr std::uint8_t kKin = 131;     // a Cyrillic letter of another Slavic language
constexpr std::uint8_t kForeign = 132;  // any other character outside ASCII

const std::array<std::uint8_t, kClassLimit>& Classes() {
  static const std::array<std::uint8_t, kClassLimit> classes = [] {
    std::array<std::uint8_t, kClassLimit> c{};
    for (char32_t cp = 0; cp < kClassLimit; ++cp) {
      const int symbol = detect::model::LetterSymbol(cp);
      c[cp] = symbol >= 0                                ? static_cast<std::uint8_t>(symbol)
              : ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') ? kLatin
              : cp < 0x80                                ? kOther
              : IsRussianPunctuation(cp)                 ? kPunct
              : IsKinLetter(cp)                          ? kKin
                                                         : kForeign;
    }
    return c;
  }();
  return classes;
}

// Plain Russian: no odd character, and more small letters than capitals (the W<->K mix-ups turn
// the case of every letter, so their mojibake of ordinary text is mostly capitals).
bool IsPlain(const Russianness& r) { return r.odd == 0 && r.letters > 2 * r.upper; }

// The same judged on UTF-8 bytes, for the commonest clean line: nothing but ASCII, Russian letters
// and a little punctuation (no-break space, « », – —, “ ” „ ‘ ’, …, №), more small letters than
// capitals. No chain but the W<->K mix-ups can be undone on such a line, and their mojibake of
// ordinary text is mostly capitals; UTF-8 read as Windows-1251 has a capital Р or С for each
// letter.
bool LooksPlainRussian(const unsigned char* p, std::size_t n) {
  int lower = 0;
  int upper = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const unsigned c = i + 1 < n ? p[i + 1] : 0;
    if (b == 0xD0 && c >= 0x90 && c <= 0xAF) {
      ++upper;
    } else if ((b == 0xD0 && c >= 0xB0 && c <= 0xBF) || (b == 0xD1 && c >= 0x80 && c <= 0x8F) ||
               (b == 0xD1 && c == 0x91)) {
      ++lower;
    } else if (b == 0xD0 && c == 0x81) {
      ++upper;
    } else if (b == 0xC2 && (c == 0xA0 || c == 0xAB || c == 0xBB)) {
    } else if (b == 0xE2 && i + 2 < n &&
               ((c == 0x80 && ((p[i + 2] >= 0x93 && p[i + 2] <= 0x94) ||
                               (p[i + 2] >= 0x98 && p[i + 2] <= 0x9E && p[i + 2] != 0x9B) ||
                               p[i + 2] == 0xA6)) ||
                (c == 0x84 && p[i + 2] == 0x96))) {
      ++i;
    } else {
      return false;
    }
    i += 2;
  }
  return lower > upper;
}

}  // namespace

Russianness RussianScore(std::u32string_view text) { return RussianScore(text, INT_MAX); }

Russianness RussianScore(std::u32string_view text, int max_odd) {
  const std::array<std::uint8_t, kClassLimit>& classes = Classes();
  Russianness r;
  std::int64_t score = 0;
  int prev = kBoundary;
  bool prev_upper = false;
  bool prev_latin = false;
  for (const char32_t cp : text) {
    const unsigned k = cp < kClassLimit ? classes[cp] : kForeign;
    if (k < kOther) {
      const bool upper = k >= 64;
      const int letter = static_cast<int>(k & 63);
      score += kPairLogProb[prev][letter];
      if (upper && !prev_upper && prev != kBoundary) score += kCasePenalty;
      if (prev_latin) score += kMixedPenalty;
      prev = letter;
      prev_upper = upper;
      prev_latin = false;
      ++r.letters;
      r.upper += upper;
      continue;
    }
    const bool latin = k == kLatin;
    if (latin && prev != kBoundary) score += kMixedPenalty;
    if (k >= kPunct) {
      score += k == kPunct ? kPunctPenalty : k == kKin ? kKinPenalty : kForeignPenalty;
      r.odd += k != kPunct;
      if (r.odd > max_odd) return r;
    }
    if (prev != kBoundary) score += kPairLogProb[prev][kBoundary];
    prev = kBoundary;
    prev_upper = false;
    prev_latin = latin;
  }
  if (prev != kBoundary) score += kPairLogProb[prev][kBoundary];
  r.score = static_cast<double>(score) / kModelScale;
  return r;
}

Repairer::Repairer(const Chain& fixed) : fixed_(fixed) {}

bool Repairer::Consider(const Chain& chain, const std::u32string& undone, const Russianness& own,
                        Best& best) {
  // Odd characters beyond the line's own, or beyond one per kLettersPerOdd characters, rule the
  // reading out at once.
  const int max_odd = std::min(own.odd, static_cast<int>(undone.size() / kLettersPerOdd));
  const Russianness r = RussianScore(undone, max_odd);
  if (r.odd > max_odd || r.letters < kMinLetters || r.score <= best.r.score) return false;
  if (2 * r.letters < own.letters || r.score < kMinNatsPerLetter * r.letters) return false;
  if (r.odd > own.odd || r.odd * kLettersPerOdd > r.letters) return false;
  best.chain = chain;
  best.r = r;
  return true;
}

LineVerdict Repairer::RepairLine(std::string_view line, std::string& out) {
  LineVerdict verdict;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  if (transcode::AsciiPrefix(p, line.size()) == line.size()) return verdict;
  if (fixed_.count == 0 && LooksPlainRussian(p, line.size())) return verdict;
  if (!DecodeUtf8(line, text_)) return verdict;
  const Russianness own = RussianScore(text_);
  Best best;
  best.r = own;
  if (fixed_.count > 0) {
    // The file's chain: wherever it can be undone and reads better.
    if (UndoChain(fixed_, text_, undone_) && undone_ != text_ &&
        RussianScore(undone_).score > own.score) {
      verdict.changed = true;
      verdict.chain = fixed_;
      out.clear();
      AppendUtf8(undone_, out);
    }
    return verdict;
  }
  Search(own, best);
  const double margin = std::max(kMarginNats, kMarginPerLetter * best.r.letters);
  if (best.chain.count > 0 && best.r.score - own.score >= margin &&
      UndoChain(best.chain, text_, undone_)) {
    verdict.changed = true;
    verdict.chain = best.chain;
    out.clear();
    AppendUtf8(undone_, out);
    return verdict;
  }
  verdict.chain = best.chain;
  verdict.suspect = LooksBroken(text_);
  return verdict;
}

void Repairer::Search(const Russianness& own, Best& best) {
  // Plain Russian out of UTF-8 is the end of a search: a reading that gives it by the margin wins
  // outright (mix-ups of the single-byte pages alone may give several plain readings, which are
  // weighed unless one of them reads as fluently as real Russian text does), and undoing one
  // more step on plain Russian would only scramble its letters.
  const auto settled = [&] {
    const bool utf8 = best.chain.steps[0].written == Page::kUtf8 ||
                      (best.chain.count == 2 && best.chain.steps[1].written == Page::kUtf8);
    const bool fluent = best.r.score >= kFluentNatsPerLetter * best.r.letters;
    return (utf8 || fluent) && IsPlain(best.r) && best.r.score - own.score >=
                                  std::max(kMarginNats, kMarginPerLetter * best.r.letters);
  };
  const unsigned pages = PagesHolding(text_);
  for (const Step& outer : AllSteps()) {
    if ((pages >> static_cast<int>(outer.read) & 1u) == 0) continue;
    if (!UndoStep(outer, text_, middle_)) continue;
    if (Consider(Chain{{outer, {}}, 1}, middle_, own, best)) {
      if (settled()) return;
      if (IsPlain(best.r)) continue;
    }
    const unsigned inner_pages = PagesHolding(middle_);
    for (const Step& inner : AllSteps()) {
      if (inner.written != Page::kUtf8 && outer.written != Page::kUtf8) continue;
      if ((inner_pages >> static_cast<int>(inner.read) & 1u) == 0) continue;
      if (!UndoStep(inner, middle_, undone_)) continue;
      if (Consider(Chain{{inner, outer}, 2}, undone_, own, best) && settled()) return;
    }
  }
}

Chain Repairer::ChooseChain(const std::vector<std::string_view>& lines) {
  // Every chain that some line admits, with its total gain over the lines it applies to; a line
  // it cannot be undone on costs it that line's own score.
  std::vector<std::pair<Chain, double>> gains;
  const auto add = [&](const Chain& chain, double gain) {
    for (auto& g : gains) {
      if (g.first == chain) {
        g.second += gain;
        return;
      }
    }
    gains.push_back({chain, gain});
  };
  std::vector<Chain> chains;
  for (const Step& outer : AllSteps()) {
    chains.push_back(Chain{{outer, {}}, 1});
    for (const Step& inner : AllSteps()) {
      if (inner.written == Page::kUtf8 || outer.written == Page::kUtf8) {
        chains.push_back(Chain{{inner, outer}, 2});
      }
    }
  }
  std::u32string text, undone;
  for (const std::string_view line : lines) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    if (transcode::AsciiPrefix(p, line.size()) == line.size()) continue;
    if (!DecodeUtf8(line, text)) continue;
    const double own = RussianScore(text).score;
    for (const Chain& chain : chains) {
      if (UndoChain(chain, text, undone)) {
        add(chain, RussianScore(undone).score - own);
      } else {
        add(chain, -std::fabs(own) - kMarginNats);
      }
    }
  }
  Chain best;
  double best_gain = kMarginNats;
  for (const auto& [chain, gain] : gains) {
    if (gain > best_gain) {
      best = chain;
      best_gain = gain;
    }
  }
  return best;
}

}  // namespace perekod::repair
