// Transliteration of Windows-1251 text into Latin letters.
//
// The letter table covers the 64 letters А..я (0xc0..0xff) and Ё (0xa8), ё (0xb8); each gives a
// text of zero to two bytes, every other byte stands for itself. A line is split into words at
// spaces (0x20 only); the words' texts are joined by single spaces and the ends trimmed. A word
// whose text is empty (only ь/Ь) still takes its place between two spaces.
//
// TranslitLine and LineTransliterator make that result in one pass over the line: the separator
// in front of a word is held back until the word yields its first output byte, and held-back
// separators are dropped at the start and end of the line, which is exactly what the final trim
// of the joined line removes. No word is looked for twice, so any number of words costs linear
// time. Held-back separators are a count, never bytes: across pieces of a line nothing else
// is kept, and the count is settled at the front of the piece that ends it in text
// (TakeHeldSpaces), so the room a piece's output needs never depends on what came before.
//
// Most of a line is a plain stretch, where that rule comes down to replacing every byte by its
// text (a space by itself): single spaces between words that all yield text. Such stretches are
// found with bit masks over 64-byte blocks (SSE2 or a plain loop, as the kernel registry
// chooses) and mapped two bytes at a time without a branch; the held-back logic runs byte by
// byte only around double spaces, words of empty text and the ends.
#include "__Str/translit.h"

#include <array>
#include <cassert>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "__Str/words.h"
#include "simd/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace perekod::str {
namespace {

// Texts of the Windows-1251 letters 0xc0..0xff, in code order.
// clang-format off
constexpr const char* kLetterText[64] = {
    /* 0xc0 */ "A",  "B",  "V",  "G",  "D",  "E", "G", "Z",  // А Б В Г Д Е Ж З
    /* 0xc8 */ "I",  "Ij", "K",  "L",  "M",  "N", "O", "P",  // И Й К Л М Н О П
    /* 0xd0 */ "R",  "S",  "T",  "U",  "F",  "H", "C", "Ch", // Р С Т У Ф Х Ц Ч
    /* 0xd8 */ "Sh", "Sh", "`",  "I",  "",   "E", "U", "Ja", // Ш Щ Ъ Ы Ь Э Ю Я
    /* 0xe0 */ "a",  "b",  "v",  "g",  "d",  "e", "g", "z",  // а б в г д е ж з
    /* 0xe8 */ "i",  "ij", "k",  "l",  "m",  "n", "o", "p",  // и й к л м н о п
    /* 0xf0 */ "r",  "s",  "t",  "u",  "f",  "h", "c", "ch", // р с т у ф х ц ч
    /* 0xf8 */ "sh", "sh", "`",  "i",  "",   "e", "u", "ja", // ш щ ъ ы ь э ю я
};
// clang-format on
constexpr std::uint8_t kCapitalYo = 0xa8;  // Ё
constexpr std::uint8_t kSmallYo = 0xb8;    // ё

// One byte's text, packed so that a letter is one 4-byte load and a 2-byte store.
struct alignas(4) Text {
  char bytes[2];
  std::uint8_t len;
};

constexpr std::array<Text, 256> MakeTable() {
  std::array<Text, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = Text{{static_cast<char>(b), 0}, 1};
  auto set = [&t](int b, const char* s) {
    Text x{{0, 0}, 0};
    while (s[x.len] != '\0') {
      x.bytes[x.len] = s[x.len];
      ++x.len;
    }
    t[b] = x;
  };
  for (int i = 0; i < 64; ++i) set(0xc0 + i, kLetterText[i]);
  set(kCapitalYo, "E");
  set(kSmallYo, "e");
  return t;
}

constexpr std::array<Text, 256> kTable = MakeTable();

// The texts of all byte pairs, for mapping two bytes with one load and one 4-byte store: entry
// k, where k is the 2-byte word holding the pair as it lies in memory, has the pair's text (up to
// 4 bytes) in the low 32 bits, in memory order, and its length above. Built on first use
// (512 KiB, filled once; the hot part, letters and a few signs, is about 40 KiB).
const std::uint64_t* PairTable() {
  static const std::unique_ptr<std::uint64_t[]> table = [] {
    auto t = std::make_unique<std::uint64_t[]>(65536);
    for (int b0 = 0; b0 < 256; ++b0) {
      for (int b1 = 0; b1 < 256; ++b1) {
        const Text& t0 = kTable[b0];
        const Text& t1 = kTable[b1];
        char text[4] = {0, 0, 0, 0};
        std::memcpy(text, t0.bytes, t0.len);
        std::memcpy(text + t0.len, t1.bytes, t1.len);
        std::uint32_t packed;
        std::memcpy(&packed, text, 4);
        const char pair[2] = {static_cast<char>(b0), static_cast<char>(b1)};
        std::uint16_t key;
        std::memcpy(&key, pair, 2);
        t[key] = packed | (std::uint64_t{t0.len} + t1.len) << 32;
      }
    }
    return t;
  }();
  return table.get();
}

// Replaces each of the n bytes at s by its text (a space by itself), writing from p on; returns
// the end. May write up to two bytes past the end, but never more than 2n bytes from p.
inline char* MapPlain(const char* s, std::size_t n, char* p) {
  const std::uint64_t* pairs = PairTable();
  std::size_t i = 0;
  auto put2 = [&p, pairs](const char* at) {
    std::uint16_t key;
    std::memcpy(&key, at, 2);
    const std::uint64_t e = pairs[key];
    const auto text = static_cast<std::uint32_t>(e);
    std::memcpy(p, &text, 4);
    p += e >> 32;
  };
  for (; i + 8 <= n; i += 8) {
    put2(s + i);
    put2(s + i + 2);
    put2(s + i + 4);
    put2(s + i + 6);
  }
  for (; i + 2 <= n; i += 2) put2(s + i);
  if (i < n) {
    const Text& t = kTable[static_cast<unsigned char>(s[i])];
    p[0] = t.bytes[0];
    p[1] = t.bytes[1];
    p += t.len;
  }
  return p;
}

// The only bytes whose text is empty (ь, Ь): a word made of them alone yields nothing.
constexpr std::uint8_t kSmallSoft = 0xfc;
constexpr std::uint8_t kCapitalSoft = 0xdc;
static_assert(kTable[kSmallSoft].len == 0 && kTable[kCapitalSoft].len == 0);

inline const Text& TextOf(char c) { return kTable[static_cast<unsigned char>(c)]; }

inline void AppendText(const Text& t, std::string& out) { out.append(t.bytes, t.len); }

// Where a line stands between two pieces of it.
struct LineState {
  bool emitted_any = false;          // a word has produced output on this line
  bool in_word = false;              // the last byte seen was part of a word
  std::uint64_t pending_spaces = 0;  // separators held back until a word yields output
};

// Bit j of `spaces` / `empties` tells whether s[j] (j < 64) is a space / a byte of empty text.
struct BlockMasks {
  std::uint64_t spaces;
  std::uint64_t empties;
};

// The masks of the 64 bytes at s, one kernel per level of the kernel registry.
BlockMasks MasksOf64Plain(const char* s) {
  BlockMasks m{0, 0};
  for (int j = 0; j < 64; ++j) {
    const auto c = static_cast<unsigned char>(s[j]);
    m.spaces |= std::uint64_t{c == ' '} << j;
    m.empties |= std::uint64_t{c == kSmallSoft || c == kCapitalSoft} << j;
  }
  return m;
}

#if defined(__SSE2__)
inline BlockMasks MasksOf64Sse2(const char* s) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i soft = _mm_set1_epi8(static_cast<char>(kSmallSoft));
  const __m128i capital_soft = _mm_set1_epi8(static_cast<char>(kCapitalSoft));
  BlockMasks m{0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    const auto sp = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    const auto em = static_cast<std::uint16_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, soft), _mm_cmpeq_epi8(v, capital_soft))));
    m.spaces |= std::uint64_t{sp} << (16 * k);
    m.empties |= std::uint64_t{em} << (16 * k);
  }
  return m;
}
#endif

using Masks64 = BlockMasks (*)(const char*);

// The masks of s[at, n), 0 < n - at <= 64, where s[0, n) is readable; bits from n - at on are
// clear. A short last block is read as the 64 bytes that end at n when there are that many.
template <Masks64 MasksOf64>
inline BlockMasks MasksOf(const char* s, std::size_t at, std::size_t n) {
  const std::size_t len = n - at;
  if (len == 64) return MasksOf64(s + at);
  BlockMasks m;
  if (n >= 64) {
    m = MasksOf64(s + n - 64);
    m.spaces >>= 64 - len;
    m.empties >>= 64 - len;
    return m;
  }
  char block[64];
  std::memset(block, 'x', sizeof block);
  std::memcpy(block, s + at, len);
  m = MasksOf64(block);
  const std::uint64_t keep = (std::uint64_t{1} << len) - 1;
  m.spaces &= keep;
  m.empties &= keep;
  return m;
}

inline int LowestBit(std::uint64_t x) { return std::countr_zero(x); }
inline int HighestBit(std::uint64_t x) { return 63 - std::countl_zero(x); }

// The plain stretch of s[i, n): the largest end k such that replacing every byte of s[i, k) by
// its text (a space by itself) gives exactly the line rule's output for it. Called inside a
// word that has already yielded text or is about to with s[i] (so s[i] has non-empty text, or
// the last byte before i that has non-empty text or is a space is not a space). The rule holds back a separator until text follows it; it differs
// from the plain replacement only where a space's nearest earlier byte of non-empty text is a
// space (two spaces, or a word of empty text between two spaces) and where the piece ends
// after a space with no text since. So k is the last space before the first such place, or n
// when there is none; s[k] is a space when k < n, and s[k - 1] is not when k > i.
//
// Works on 64-byte blocks of bit masks: a seed marks each byte right after a space; adding the
// seeds to the mask of empty-text bytes carries each seeded run of them to the byte after it,
// and a seed or a carry landing on a space is such a place.
template <Masks64 MasksOf64>
std::size_t PlainStretchEnd(const char* s, std::size_t i, std::size_t n) {
  std::uint64_t carry = 0;  // the block before ends in a space and empty text after it
  for (std::size_t at = i; at < n; at += 64) {
    const std::size_t len = n - at < 64 ? n - at : 64;
    const BlockMasks m = MasksOf<MasksOf64>(s, at, at + len);
    const std::uint64_t seeds = (m.spaces << 1) | carry;
    const std::uint64_t landed = ((m.empties + (seeds & m.empties)) & ~m.empties) | seeds;
    const std::uint64_t bad = landed & m.spaces;
    std::size_t stop;
    if (bad != 0) {
      stop = at + static_cast<std::size_t>(LowestBit(bad));
    } else {
      const std::uint64_t marked = ~m.empties & ((len == 64) ? ~std::uint64_t{0}
                                                              : (std::uint64_t{1} << len) - 1);
      if (marked != 0) carry = (m.spaces >> HighestBit(marked)) & 1;
      if (carry == 0 || at + len < n) continue;
      stop = n;  // the piece ends after a space with no text since
    }
    // Back to the space in front of the place: only empty-text bytes stand between them.
    while (stop > i && s[stop - 1] != ' ') --stop;
    return stop > i ? stop - 1 : i;
  }
  return n;
}

// The room TranslitInto may write for a piece of n bytes with nothing held back before it: the
// piece, with s spaces, gives at most 2(n - s) bytes of letter text plus s + 1 single
// separators, and the two-byte store of a one-byte text may run one byte further. Saturates at
// the largest size.
std::size_t RoomNeeded(std::size_t n) {
  const std::size_t max = static_cast<std::size_t>(-1);
  if (n > (max - 2) / 2) return max;
  return 2 * n + 2;
}

// Writes the output for `in`, the next piece of a line, from `p` on and returns its end; the
// room at `p` must be RoomNeeded(in.size()) bytes. Nothing may be held back at the start (see
// TakeHeldSpaces) unless `in` is empty: separators held back within the piece are at most one
// per word of it, so they fit in that room.
template <Masks64 MasksOf64>
char* TranslitInto(std::string_view in, LineState& st, char* p) {
  const char* s = in.data();
  const std::size_t n = in.size();
  bool emitted_any = st.emitted_any;
  bool in_word = st.in_word;
  std::uint64_t pending = st.pending_spaces;
  std::size_t i = 0;
  // Where the plain stretch is next looked for; pushed on after a short one, so that text full of
  // double spaces costs no block scan per word.
  std::size_t next_plain = 0;
  while (i < n) {
    if (!in_word) {
      while (i < n && s[i] == ' ') ++i;
      if (i == n) break;
      in_word = true;
      ++pending;  // the one separator in front of this word
    }
    if (pending != 0) {
      // Held-back separators go out in front of the word's first byte of text, if any.
      while (i < n && s[i] != ' ' && TextOf(s[i]).len == 0) ++i;
      if (i == n) break;
      if (s[i] == ' ') {
        in_word = false;
        continue;
      }
      if (emitted_any) {
        if (pending == 1) {
          *p++ = ' ';
        } else {
          std::memset(p, ' ', static_cast<std::size_t>(pending));
          p += pending;
        }
      }
      pending = 0;
      emitted_any = true;
    }
    // Inside a word that has yielded text: the plain stretch ahead is a table store per byte.
    if (i >= next_plain) {
      const std::size_t k = PlainStretchEnd<MasksOf64>(s, i, n);
      if (k < n) next_plain = k + 64;
      p = MapPlain(s + i, k - i, p);
      i = k;
    }
    // The rest of the word: a table store per byte, no other branch.
    for (; i < n && s[i] != ' '; ++i) {
      const Text& t = TextOf(s[i]);
      p[0] = t.bytes[0];
      p[1] = t.bytes[1];
      p += t.len;
    }
    if (i < n) in_word = false;
  }
  st = LineState{emitted_any, in_word, pending};
  return p;
}

using TranslitFn = char* (*)(std::string_view, LineState&, char*);
#if defined(__SSE2__)
constexpr simd::KernelTable<TranslitFn> kTranslitInto(TranslitInto<MasksOf64Plain>,
                                                      TranslitInto<MasksOf64Sse2>,
                                                      TranslitInto<MasksOf64Sse2>,
                                                      TranslitInto<MasksOf64Sse2>);
#else
constexpr simd::KernelTable<TranslitFn> kTranslitInto(TranslitInto<MasksOf64Plain>,
                                                      TranslitInto<MasksOf64Plain>,
                                                      TranslitInto<MasksOf64Plain>,
                                                      TranslitInto<MasksOf64Plain>);
#endif

// Settles separators held back before `in` (see LineTransliterator::TakeSpaces): the same steps
// as the start of TranslitInto, up to the first byte of text, writing nothing. Afterwards nothing
// is held back, or `in` is empty.
std::uint64_t TakeHeldSpaces(std::string_view& in, LineState& st) {
  if (st.pending_spaces == 0) return 0;
  const char* s = in.data();
  const std::size_t n = in.size();
  bool in_word = st.in_word;
  std::uint64_t pending = st.pending_spaces;
  std::size_t i = 0;
  for (;;) {
    if (!in_word) {
      while (i < n && s[i] == ' ') ++i;
      if (i == n) break;
      in_word = true;
      ++pending;
    }
    while (i < n && s[i] != ' ' && TextOf(s[i]).len == 0) ++i;
    if (i == n) break;
    if (s[i] == ' ') {
      in_word = false;
      continue;
    }
    // A byte of text: the separators go out in front of it, unless they lead the line.
    const std::uint64_t spaces = st.emitted_any ? pending : 0;
    st = LineState{true, true, 0};
    in.remove_prefix(i);
    return spaces;
  }
  st.in_word = in_word;
  st.pending_spaces = pending;
  in = {};
  return 0;
}

// TranslitInto appending to a string, held-back separators first.
void TranslitInto(std::string_view in, LineState& st, std::string& out) {
  out.append(static_cast<std::size_t>(TakeHeldSpaces(in, st)), ' ');
  const std::size_t base = out.size();
  out.resize(base + RoomNeeded(in.size()));
  char* end = kTranslitInto.Get()(in, st, out.data() + base);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

std::string TranslitChar(std::uint8_t c) {
  const Text& t = kTable[c];
  return std::string(t.bytes, t.len);
}

void TranslitWord(std::string& word) {
  TrimSpaces(word);
  if (word.empty()) return;
  std::string out;
  out.reserve(word.size() * 2);
  for (char c : word) AppendText(TextOf(c), out);
  word.swap(out);
}

// Builds the result in a per-thread scratch buffer and copies it back, so that a caller reusing
// one line buffer allocates nothing per line. A scratch grown by a huge line is given back.
void TranslitLine(std::string& line) {
  if (line.empty()) return;
  constexpr std::size_t kKeepScratch = std::size_t{1} << 20;
  thread_local std::string scratch;
  scratch.clear();
  LineState st;
  TranslitInto(line, st, scratch);
  line.assign(scratch);
  if (scratch.capacity() > kKeepScratch) std::string().swap(scratch);
}

void LineTransliterator::Feed(std::string_view piece, std::string& out) {
  LineState st{emitted_any_, in_word_, pending_spaces_};
  TranslitInto(piece, st, out);
  emitted_any_ = st.emitted_any;
  in_word_ = st.in_word;
  pending_spaces_ = st.pending_spaces;
}

std::size_t LineTransliterator::RoomFor(std::size_t piece_size) noexcept {
  return RoomNeeded(piece_size);
}

std::uint64_t LineTransliterator::TakeSpaces(std::string_view& piece) noexcept {
  LineState st{emitted_any_, in_word_, pending_spaces_};
  const std::uint64_t spaces = TakeHeldSpaces(piece, st);
  emitted_any_ = st.emitted_any;
  in_word_ = st.in_word;
  pending_spaces_ = st.pending_spaces;
  return spaces;
}

char* LineTransliterator::Feed(std::string_view piece, char* out) {
  assert(pending_spaces_ == 0 || piece.empty());  // TakeSpaces ran on this piece
  LineState st{emitted_any_, in_word_, pending_spaces_};
  char* end = kTranslitInto.Get()(piece, st, out);
  emitted_any_ = st.emitted_any;
  in_word_ = st.in_word;
  pending_spaces_ = st.pending_spaces;
  return end;
}

void LineTransliterator::Finish(std::string& /*out*/) {
  // Separators still held back trail the last visible word: the final trim drops them.
  Reset();
}

void LineTransliterator::Reset() {
  emitted_any_ = false;
  in_word_ = false;
  pending_spaces_ = 0;
}

}  // namespace perekod::str
