// Line repair: every chain that can be undone on a line is scored by the letter model, the best
// one wins if it beats the line itself by the margin.
#include "repair/repair.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "detect/letter_model.h"
#include "repair/line_kernels.h"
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

// The class of each character below kClassLimit for the scorer: a small Russian letter (0..32 as
// the model numbers them), a capital (kCapitals + its letter), or one of the classes from kOther
// on. Every character above is foreign.
constexpr char32_t kClassLimit = 0x2600;
constexpr std::uint8_t kCapitals = 33;
constexpr std::uint8_t kOther = 66;    // ASCII other than Latin letters
constexpr std::uint8_t kLatin = 67;    // a Latin letter of ASCII
constexpr std::uint8_t kPunct = 68;    // punctuation outside ASCII that Russian text uses
constexpr std::uint8_t kKin = 69;      // a Cyrillic letter of another Slavic language
constexpr std::uint8_t kForeign = 70;  // any other character outside ASCII
constexpr int kClasses = 71;

const std::array<std::uint8_t, kClassLimit>& Classes() {
  static const std::array<std::uint8_t, kClassLimit> classes = [] {
    std::array<std::uint8_t, kClassLimit> c{};
    for (char32_t cp = 0; cp < kClassLimit; ++cp) {
      const int symbol = detect::model::LetterSymbol(cp);
      c[cp] = symbol >= 64   ? static_cast<std::uint8_t>(kCapitals + (symbol - 64))
              : symbol >= 0 ? static_cast<std::uint8_t>(symbol)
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

// The scorer as a table: what a character adds to the score depends only on its class and the
// class of the character before it (a letter, a Latin letter, or anything else, which is a
// boundary), so each character costs one read of `add[previous class][class]`, and no read waits
// for the one before. The same word carries the character's counts: the score's part in its low
// 32 bits (signed), from bit kCountShift one for a Russian letter, from bit kCountShift + 8 one for
// a capital, from bit kCountShift + 16 one for an odd character. The text starts after kOther (a
// boundary); `end` is what the end of the text adds after each class.
struct ScoreTable {
  static constexpr int kCountShift = 32;
  std::array<std::array<std::int64_t, kClasses>, kClasses> add{};
  std::array<std::int32_t, kClasses> end{};
};

const ScoreTable& GetScoreTable() {
  static const ScoreTable table = [] {
    ScoreTable t;
    for (int before = 0; before < kClasses; ++before) {
      const bool prev_letter = before < kOther;
      const int prev = !prev_letter ? kBoundary : before >= kCapitals ? before - kCapitals : before;
      const bool prev_upper = prev_letter && before >= kCapitals;
      const bool prev_latin = before == kLatin;
      for (int k = 0; k < kClasses; ++k) {
        int delta = 0;
        if (k < kOther) {
          const bool upper = k >= kCapitals;
          delta += kPairLogProb[prev][upper ? k - kCapitals : k];
          if (upper && !prev_upper && prev != kBoundary) delta += kCasePenalty;
          if (prev_latin) delta += kMixedPenalty;
        } else {
          if (k == kLatin && prev != kBoundary) delta += kMixedPenalty;
          if (k == kPunct) delta += kPunctPenalty;
          if (k == kKin) delta += kKinPenalty;
          if (k == kForeign) delta += kForeignPenalty;
          if (prev != kBoundary) delta += kPairLogProb[prev][kBoundary];
        }
        const std::int64_t counts = (k < kOther ? 1 : 0) |
                                    (k >= kCapitals && k < kOther ? 1 << 8 : 0) |
                                    (k >= kKin ? 1 << 16 : 0);
        t.add[before][k] = delta + (counts << ScoreTable::kCountShift);
      }
      t.end[before] = prev != kBoundary ? kPairLogProb[prev][kBoundary] : 0;
    }
    return t;
  }();
  return table;
}

// The steps of AllSteps() that can be undone on text held by the pages of a mask (bit per page,
// as PagesHolding gives them), listed once for every mask, so that a search runs through its
// steps with no test per step; and the same for the inner step of a chain whose outer step
// writes no UTF-8 (then the inner one must).
struct StepLists {
  static constexpr int kMasks = 1 << kPages;
  std::vector<Step> steps;
  std::array<std::array<std::vector<std::uint8_t>, kMasks>, 2> lists;
  const std::vector<std::uint8_t>& Steps(unsigned pages, bool utf8_only) const {
    return lists[utf8_only ? 1 : 0][pages & (kMasks - 1)];
  }
};

const StepLists& GetStepLists() {
  static const StepLists lists = [] {
    StepLists l;
    l.steps = AllSteps();
    for (int utf8_only = 0; utf8_only < 2; ++utf8_only) {
      for (unsigned mask = 0; mask < StepLists::kMasks; ++mask) {
        for (std::size_t k = 0; k < l.steps.size(); ++k) {
          const Step& step = l.steps[k];
          if ((mask >> static_cast<int>(step.read) & 1u) == 0) continue;
          if (utf8_only && step.written != Page::kUtf8) continue;
          l.lists[utf8_only][mask].push_back(static_cast<std::uint8_t>(k));
        }
      }
    }
    return l;
  }();
  return lists;
}

// Plain Russian: no odd character, and more small letters than capitals (the W<->K mix-ups turn
// the case of every letter, so their mojibake of ordinary text is mostly capitals).
bool IsPlain(const Russianness& r) { return r.odd == 0 && r.letters > 2 * r.upper; }

// The same judged on UTF-8 bytes, for the commonest clean line: nothing but ASCII, Russian letters
// and a little punctuation (no-break space, « », – —, “ ” „ ‘ ’, …, №), more small letters than
// capitals. No chain but the W<->K mix-ups can be undone on such a line, and their mojibake of
// ordinary text is mostly capitals; UTF-8 read as Windows-1251 has a capital Р or С for each
// letter.
//
// Every byte is judged with the one or two bytes after it, through tables, with no branch and no
// dependence from one byte to the next, so the check runs at a few bytes a cycle. A byte that
// leads a sequence counts its letter (or marks the line as not plain); ASCII and continuation
// bytes count nothing. On valid UTF-8 that is exact. On invalid UTF-8 the answer may be either,
// which does not matter: such a line is never changed.
struct PlainTables {
  // The row of a byte as the lead of a sequence.
  enum Row : std::uint8_t { kNone, kD0, kD1, kC2, kE2, kBad, kRows };
  // Packed counts per (row, next byte): small letters from bit 0, capitals from bit 21, faults
  // from bit 42 (the text is counted in blocks of 2^20 bytes, so no field overflows).
  static constexpr int kUpperShift = 21;
  static constexpr int kBadShift = 42;
  std::array<Row, 256> row{};
  std::array<std::array<std::uint64_t, 256>, kRows> second{};
};

const PlainTables& GetPlainTables() {
  static const PlainTables tables = [] {
    PlainTables t;
    constexpr std::uint64_t lower = 1;
    constexpr std::uint64_t upper = std::uint64_t{1} << PlainTables::kUpperShift;
    constexpr std::uint64_t bad = std::uint64_t{1} << PlainTables::kBadShift;
    for (int b = 0xC0; b < 0x100; ++b) t.row[b] = PlainTables::kBad;
    t.row[0xD0] = PlainTables::kD0;
    t.row[0xD1] = PlainTables::kD1;
    t.row[0xC2] = PlainTables::kC2;
    t.row[0xE2] = PlainTables::kE2;
    for (int c = 0; c < 256; ++c) {
      t.second[PlainTables::kBad][c] = bad;
      t.second[PlainTables::kD0][c] = c == 0x81 || (c >= 0x90 && c <= 0xAF) ? upper
                                      : c >= 0xB0 && c <= 0xBF             ? lower
                                                                           : bad;
      t.second[PlainTables::kD1][c] = (c >= 0x80 && c <= 0x8F) || c == 0x91 ? lower : bad;
      t.second[PlainTables::kC2][c] = c == 0xA0 || c == 0xAB || c == 0xBB ? 0 : bad;
      // E2 leads count as faults here and are looked at again apart (AllowedSigns), being rare.
      t.second[PlainTables::kE2][c] = bad;
    }
    return t;
  }();
  return tables;
}

// Every E2 of p[0, n) leads one of – — ‘ ’ ‚ “ ” „ … (E2 80 xx) or № (E2 84 96).
bool AllowedSigns(const unsigned char* p, std::size_t n) {
  const unsigned char* end = p + n;
  while ((p = static_cast<const unsigned char*>(std::memchr(p, 0xE2, static_cast<std::size_t>(end - p))))) {
    if (end - p < 3) return false;
    const unsigned c = p[1];
    const unsigned d = p[2];
    const bool sign = c == 0x80 ? (d >= 0x93 && d <= 0x94) || (d >= 0x98 && d <= 0x9E && d != 0x9B) ||
                                      d == 0xA6
                                : c == 0x84 && d == 0x96;
    if (!sign) return false;
    p += 3;
  }
  return true;
}

// Counts (packed as PlainTables::second) of the sequences that lead at p[begin, end), where the
// text is p[0, n); at most 2^20 positions, so that no field overflows. `stop_at_fault`: the count
// may stop at the first fault.
std::uint64_t CountPlain(const unsigned char* p, std::size_t n, std::size_t begin, std::size_t end,
                         bool stop_at_fault) {
  const PlainTables& t = GetPlainTables();
  std::uint64_t counts = 0;
  std::size_t i = begin;
  // Positions with a byte after them, then the last one, whose missing byte reads as zero (a
  // sequence cut there is a fault). The first fault settles it, so the count stops at the end
  // of the stretch of 16 that has one (the lines that get here are mostly broken ones, with a
  // fault near their start).
  for (const std::size_t body = std::min(end, n - 1); i < body;) {
    for (const std::size_t stop = std::min(body, i + 16); i < stop; ++i) {
      counts += t.second[t.row[p[i]]][p[i + 1]];
    }
    if (stop_at_fault && (counts >> PlainTables::kBadShift) != 0) return counts;
  }
  for (; i < end; ++i) counts += t.second[t.row[p[i]]][0];
  return counts;
}

bool LooksPlainRussian(const unsigned char* p, std::size_t n) {
  // A line with a sign that takes three bytes (E2 ..) is counted in full, its faults less its
  // E2 leads, and the signs are checked apart; any other line stops at its first fault.
  const bool signs = std::memchr(p, 0xE2, n) != nullptr;
  if (signs && !AllowedSigns(p, n)) return false;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  constexpr std::uint64_t kField = (std::uint64_t{1} << PlainTables::kUpperShift) - 1;
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
  std::uint64_t faults = 0;
  for (std::size_t begin = 0; begin < n && (signs || faults == 0); begin += kBlock) {
    const std::uint64_t counts = CountPlain(p, n, begin, std::min(n, begin + kBlock), !signs);
    lower += counts & kField;
    upper += (counts >> PlainTables::kUpperShift) & kField;
    faults += counts >> PlainTables::kBadShift;
  }
  if (signs) {
    faults -= static_cast<std::uint64_t>(std::count(p, p + n, static_cast<unsigned char>(0xE2)));
  }
  return faults == 0 && lower > upper;
}

// RussianScore of the n characters at `text` into `r`, with `class_of` giving each one's class:
// from the code point, or from a byte of a single-byte page through that page's table of 256
// classes. False (with `r` partial) as soon as the reading is out of the running: more than
// `max_odd` odd characters, or a score at or below `floor` (no character raises the score, so it
// can only end lower still).
template <typename Char, typename ClassOf>
bool ScoreOf(const Char* text, std::size_t n, int max_odd, double floor, ClassOf class_of,
             Russianness& r) {
  const ScoreTable& table = GetScoreTable();
  // The table's words are summed over blocks of up to kBlock characters (so that no count field
  // overflows), then parted into the score and the counts; the floor and the odd characters are
  // looked at every kStride characters.
  constexpr std::size_t kBlock = 255;
  constexpr std::size_t kStride = 16;
  constexpr int kShift = ScoreTable::kCountShift;
  // The counts of a sum whose score part is negative (as it always is) or zero.
  const auto counts_of = [](std::int64_t sum) {
    return (sum + (std::int64_t{1} << (kShift - 1))) >> kShift;
  };
  std::int64_t score = 0;
  r = {};
  unsigned before = kOther;
  for (std::size_t at = 0; at < n; at += kBlock) {
    const Char* const end = text + std::min(n, at + kBlock);
    const std::int64_t odd_room = std::int64_t{max_odd} - r.odd;
    std::int64_t sum = 0;
    bool out = false;
    for (const Char* c = text + at; c < end && !out;) {
      for (const Char* const stop = std::min(end, c + kStride); c < stop; ++c) {
        const unsigned k = class_of(*c);
        sum += table.add[before][k];
        before = k;
      }
      const std::int64_t counts = counts_of(sum);
      out = (counts >> 16) > odd_room ||
            static_cast<double>(score + sum - (counts << kShift)) / kModelScale <= floor;
    }
    const std::int64_t counts = counts_of(sum);
    score += sum - (counts << kShift);
    r.letters += static_cast<int>(counts & 0xFF);
    r.upper += static_cast<int>((counts >> 8) & 0xFF);
    r.odd += static_cast<int>(counts >> 16);
    if (out) return false;
  }
  score += table.end[before];
  r.score = static_cast<double>(score) / kModelScale;
  return true;
}

// The scorer's class of each byte of each single-byte page (by Page; UTF-8's row unused).
const std::array<std::array<std::uint8_t, 256>, kPages>& ByteClasses() {
  static const std::array<std::array<std::uint8_t, 256>, kPages> classes = [] {
    std::array<std::array<std::uint8_t, 256>, kPages> c{};
    for (int page = 1; page < kPages; ++page) {
      const char16_t* chars = PageChars(static_cast<Page>(page));
      for (int b = 0; b < 256; ++b) {
        c[page][b] = chars[b] < kClassLimit ? Classes()[chars[b]] : kForeign;
      }
    }
    return c;
  }();
  return classes;
}

// The UTF-8 of the characters of page `page` whose bytes are p[0, n), appended to `out`.
void AppendPageUtf8(Page page, const unsigned char* p, std::size_t n, std::string& out) {
  // Each byte's UTF-8 (at most three bytes; the unused ones zero) with its length in the top byte,
  // stored four bytes at a time and cut at the end.
  static const std::array<std::array<std::uint32_t, 256>, kPages> forms = [] {
    std::array<std::array<std::uint32_t, 256>, kPages> f{};
    std::string utf8;
    for (int p = 1; p < kPages; ++p) {
      const char16_t* chars = PageChars(static_cast<Page>(p));
      for (int b = 0; b < 256; ++b) {
        utf8.clear();
        const char32_t cp = chars[b];
        AppendUtf8(std::u32string_view(&cp, 1), utf8);
        std::uint32_t form = static_cast<std::uint32_t>(utf8.size()) << 24;
        for (std::size_t k = 0; k < utf8.size(); ++k) {
          form |= std::uint32_t{static_cast<unsigned char>(utf8[k])} << (8 * k);
        }
        f[p][b] = form;
      }
    }
    return f;
  }();
  const auto& page_forms = forms[static_cast<int>(page)];
  const std::size_t start = out.size();
  out.resize(start + 4 * n);
  char* o = out.data() + start;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t form = page_forms[p[k]];
    std::memcpy(o, &form, 4);  // little-endian: the first byte first
    o += form >> 24;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

// False when the bytes p[0, n), each read through `map` (256 bytes) if one is given, are surely
// no valid UTF-8: the first sequence that is not ASCII, among the first kLook bytes, has a lead
// byte that leads none or lacks a continuation byte it asks for. True otherwise (then only a
// decoder can tell). Most readings that undo "UTF-8 read as a page" on Russian text fail at their
// first letter, and this costs a few byte reads where the decoder would take a line.
bool MayBeUtf8(const unsigned char* p, std::size_t n, const std::uint8_t* map) {
  constexpr std::size_t kLook = 32;
  const auto at = [&](std::size_t i) -> unsigned { return map ? map[p[i]] : p[i]; };
  const std::size_t look = std::min(n, kLook);
  std::size_t i = 0;
  while (i < look && at(i) < 0x80) ++i;
  if (i == look) return true;
  const unsigned lead = at(i);
  const std::size_t need = lead >= 0xC2 && lead <= 0xDF   ? 1
                           : lead >= 0xE0 && lead <= 0xEF ? 2
                           : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                          : 0;
  if (need == 0) return false;
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= n || (at(i + k) & 0xC0u) != 0x80u) return false;
  }
  return true;
}

// MayBeUtf8 for the characters of `text` written in the single-byte page `page` (false too when
// the page lacks one of the characters looked at).
bool MayBeUtf8InPage(Page page, std::u32string_view text) {
  constexpr std::size_t kLook = 32;
  const std::size_t look = std::min(text.size(), kLook);
  std::size_t i = 0;
  while (i < look && text[i] < 0x80) ++i;
  if (i == look) return true;
  // The first character outside ASCII and the three after it hold any sequence it may lead.
  const std::u32string_view from = text.substr(i, 4);
  unsigned char bytes[4];
  return EncodeInto(page, from, bytes) && MayBeUtf8(bytes, from.size(), nullptr);
}

}  // namespace

// RussianScore with the cut of ScoreOf.
static bool ScoreCodes(std::u32string_view text, int max_odd, double floor, Russianness& r) {
  const std::array<std::uint8_t, kClassLimit>& classes = Classes();
  return ScoreOf(text.data(), text.size(), max_odd, floor,
                 [&](char32_t cp) -> unsigned { return cp < kClassLimit ? classes[cp] : kForeign; },
                 r);
}

Russianness RussianScore(std::u32string_view text) {
  Russianness r;
  ScoreCodes(text, INT_MAX, -std::numeric_limits<double>::infinity(), r);
  return r;
}

// RussianScore of a line's own text, with PagesHolding(text) into `pages` from the same pass.
static Russianness ScoreOwn(std::u32string_view text, unsigned& pages) {
  // Per character below kClassLimit: its class in the low byte, PagesHolding of it above.
  static const std::array<std::uint16_t, kClassLimit> class_pages = [] {
    std::array<std::uint16_t, kClassLimit> c{};
    for (char32_t cp = 0; cp < kClassLimit; ++cp) {
      c[cp] = static_cast<std::uint16_t>(Classes()[cp] |
                                         PagesHolding(std::u32string_view(&cp, 1)) << 8);
    }
    return c;
  }();
  unsigned mask = ~0u;
  Russianness r;
  ScoreOf(text.data(), text.size(), INT_MAX, -std::numeric_limits<double>::infinity(),
          [&](char32_t cp) -> unsigned {
            const unsigned both = cp < kClassLimit ? class_pages[cp] : kForeign;
            mask &= both >> 8;
            return both & 0xFFu;
          },
          r);
  pages = mask;
  return r;
}

Repairer::Repairer(const Chain& fixed) : fixed_(fixed) {}

template <typename T>
T* Repairer::Buffer<T>::Room(std::size_t n) {
  if (n > room_) {
    room_ = std::max(n, 2 * room_);
    data_.reset(new T[room_]);  // left unfilled
  }
  return data_.get();
}

template <typename T>
void Repairer::Buffer<T>::Assign(const Buffer& other) {
  std::copy_n(other.data_.get(), other.size_, Room(other.size_));
  size_ = other.size_;
}

template <typename T>
void Repairer::Buffer<T>::Swap(Buffer& other) noexcept {
  data_.swap(other.data_);
  std::swap(size_, other.size_);
  std::swap(room_, other.room_);
}

template <typename Fill>
bool Repairer::Into(Codes& to, std::size_t n, Fill fill) {
  const std::size_t length = fill(to.Room(n));
  if (length == kCannotUndo) return false;
  to.SetSize(length);
  return true;
}

// Odd characters beyond the line's own, or beyond one per kLettersPerOdd characters, rule a
// reading of n characters out at once.
static int MaxOdd(const Russianness& own, std::size_t n) {
  return std::min(own.odd, static_cast<int>(n / kLettersPerOdd));
}

bool Repairer::Consider(const Chain& chain, std::u32string_view undone, const Russianness& own,
                        Best& best) {
  const int max_odd = MaxOdd(own, undone.size());
  Russianness r;
  return ScoreCodes(undone, max_odd, best.r.score, r) && Accept(chain, r, max_odd, own, best);
}

bool Repairer::ConsiderBytes(const Chain& chain, const Buffer<unsigned char>& bytes, Page written,
                             const Russianness& own, Best& best) {
  const int max_odd = MaxOdd(own, bytes.size());
  const std::array<std::uint8_t, 256>& classes = ByteClasses()[static_cast<int>(written)];
  Russianness r;
  return ScoreOf(bytes.data(), bytes.size(), max_odd, best.r.score,
                 [&](unsigned char b) -> unsigned { return classes[b]; }, r) &&
         Accept(chain, r, max_odd, own, best);
}

bool Repairer::Accept(const Chain& chain, const Russianness& r, int max_odd, const Russianness& own,
                      Best& best) {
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
  if (!Into(text_, line.size(), [&](char32_t* o) { return DecodeUtf8Into(line, o); })) {
    return verdict;
  }
  const std::u32string_view text = text_.view();
  unsigned pages = 0;
  const Russianness own = ScoreOwn(text, pages);
  Best best;
  best.r = own;
  if (fixed_.count > 0) {
    // The file's chain: wherever it can be undone and reads better.
    if (UndoChain(fixed_, text, whole_) && whole_ != text && RussianScore(whole_).score > own.score) {
      verdict.changed = true;
      verdict.chain = fixed_;
      out.clear();
      AppendUtf8(whole_, out);
    }
    return verdict;
  }
  best_in_ = {};
  Search(own, pages, best);
  const double margin = std::max(kMarginNats, kMarginPerLetter * best.r.letters);
  if (best.chain.count > 0 && best.r.score - own.score >= margin) {
    verdict.changed = true;
    verdict.chain = best.chain;
    out.clear();
    switch (best_in_.kind) {
      case BestIn::kText:
        AppendUtf8(best_text_.view(), out);
        break;
      case BestIn::kUtf8Bytes: {
        // Those bytes were decoded as valid UTF-8 into the repaired line: they are its UTF-8.
        const Buffer<unsigned char>& bytes = page_bytes_[best_in_.bytes];
        out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        break;
      }
      case BestIn::kPageBytes:
        AppendPageUtf8(best_in_.page, page_bytes_[best_in_.bytes].data(),
                       page_bytes_[best_in_.bytes].size(), out);
        break;
    }
    return verdict;
  }
  verdict.chain = best.chain;
  verdict.suspect = LooksBroken(text);
  return verdict;
}

void Repairer::Search(const Russianness& own, unsigned pages, Best& best) {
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
  // A step between two single-byte pages reads each byte of the line written in the page it was
  // read as through the page it was written in. So the line is written in each such page once
  // (when a step first needs it), and each of its readings is scored, and undone by an inner step,
  // straight from those bytes; only a reading that becomes the best is made.
  enum : std::int8_t { kNotYet, kWritten, kNotHeld };
  std::array<std::int8_t, kPages> written_in{};
  std::array<std::uint64_t, kPages> holders{};  // as EncodeInto gives them, by the page written in
  const StepLists& lists = GetStepLists();
  const std::u32string_view text = text_.view();
  // The line in the page `read` as bytes, written when first needed; false when the page lacks a
  // character of it.
  const auto write_in = [&](int read) {
    Buffer<unsigned char>& bytes = page_bytes_[read];
    if (written_in[read] == kNotYet) {
      written_in[read] = EncodeInto(static_cast<Page>(read), text, bytes.Room(text.size()),
                                    &holders[read])
                             ? kWritten
                             : kNotHeld;
      bytes.SetSize(text.size());
    }
    return written_in[read] == kWritten;
  };
  // With a vector line decoder, "UTF-8 read as a page" is undone by decoding the line's bytes in
  // that page (as UndoStepInto does then), written once for the single-byte steps too.
  const bool decode_written = DecodeUtf8LineIsVector();
  for (const std::uint8_t o : lists.Steps(pages, false)) {
    const Step& outer = lists.steps[o];
    if (outer.written != Page::kUtf8) {
      const int read = static_cast<int>(outer.read);
      const Buffer<unsigned char>& bytes = page_bytes_[read];
      if (!write_in(read)) continue;
      if (ConsiderBytes(Chain{{outer, {}}, 1}, bytes, outer.written, own, best)) {
        best_in_ = {BestIn::kPageBytes, read, outer.written};
        if (settled()) return;
        if (IsPlain(best.r)) continue;
      }
      // The inner step writes UTF-8, and reads a page that holds the whole reading.
      const unsigned inner_pages =
          static_cast<unsigned>(holders[read] >> (8 * static_cast<int>(outer.written))) & 0xFEu;
      for (const std::uint8_t i : lists.Steps(inner_pages, true)) {
        const Step& inner = lists.steps[i];
        const std::uint8_t* map = PageToPageBytes(outer.written, inner.read);
        if (!MayBeUtf8(bytes.data(), bytes.size(), map)) continue;
        if (!Into(undone_, bytes.size(), [&](char32_t* out) {
              return UndoUtf8StepOnBytes(outer.written, inner.read, bytes.data(), bytes.size(), out);
            })) {
          continue;
        }
        if (!Consider(Chain{{inner, outer}, 2}, undone_.view(), own, best)) continue;
        best_in_ = {};
        best_text_.Swap(undone_);
        if (settled()) return;
      }
      continue;
    }
    const int read = static_cast<int>(outer.read);
    if (decode_written) {
      if (!write_in(read) || !MayBeUtf8(page_bytes_[read].data(), text.size(), nullptr)) continue;
      const auto* bytes = reinterpret_cast<const char*>(page_bytes_[read].data());
      if (!Into(middle_, text.size(), [&](char32_t* out) {
            return DecodeUtf8Into(std::string_view(bytes, text.size()), out);
          })) {
        continue;
      }
    } else if (!Into(middle_, text.size(),
                     [&](char32_t* out) { return UndoStepInto(outer, text, out); })) {
      continue;
    }
    const std::u32string_view middle = middle_.view();
    if (Consider(Chain{{outer, {}}, 1}, middle, own, best)) {
      const bool done = settled();
      if (decode_written) {
        best_in_ = {BestIn::kUtf8Bytes, read, Page::kUtf8};
        if (done) return;
        if (IsPlain(best.r)) continue;
      } else {
        best_in_ = {};
        if (done || IsPlain(best.r)) {
          best_text_.Swap(middle_);  // middle_ is not needed again
          if (done) return;
          continue;
        }
        best_text_.Assign(middle_);
      }
    }
    // The inner step reads a page that holds the whole middle reading (looked up only now: most
    // lines are settled by their first reading).
    for (const std::uint8_t i : lists.Steps(PagesHolding(middle), false)) {
      const Step& inner = lists.steps[i];
      if (inner.written == Page::kUtf8 && !MayBeUtf8InPage(inner.read, middle)) continue;
      if (!Into(undone_, middle.size(),
                [&](char32_t* out) { return UndoStepInto(inner, middle, out); })) {
        continue;
      }
      if (!Consider(Chain{{inner, outer}, 2}, undone_.view(), own, best)) continue;
      best_in_ = {};
      best_text_.Swap(undone_);
      if (settled()) return;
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
