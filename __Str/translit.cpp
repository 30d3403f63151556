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
#if defined(__x86_64__)
#include <immintrin.h>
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

// MapPlain: replaces each of the n bytes at s by its text (a space by itself), writing from p on;
// returns the end. May write past the end, but never more than 2n + 2 bytes from p. One kernel
// per level of the kernel registry; all give the plain loop's bytes.
using MapFn = char* (*)(const char* s, std::size_t n, char* p);

// The plain loop: one table entry per byte.
char* MapPlainBytes(const char* s, std::size_t n, char* p) {
  for (std::size_t i = 0; i < n; ++i) {
    const Text& t = kTable[static_cast<unsigned char>(s[i])];
    p[0] = t.bytes[0];
    p[1] = t.bytes[1];
    p += t.len;
  }
  return p;
}

// Two bytes per table entry.
char* MapPlainPairs(const char* s, std::size_t n, char* p) {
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

#if defined(__x86_64__)
// Vector form of the letter table. A letter's text is at most two bytes: a first byte F and a
// second byte S (0 when there is none). Over the letters 0xc0..0xff both depend on the low five
// bits only, but for the case of F: a small letter's F is its capital's with bit 0x20 set (the
// grave accent of ъ and Ъ has it already; ь and Ь give nothing at all). Ё and ё give "E", "e";
// every other byte gives itself.
struct LetterHalves {
  alignas(16) std::uint8_t first[32];  // F of the capitals 0xc0..0xdf
  alignas(16) std::uint8_t second[32];  // S of the same, 0 for a one-byte text
};

constexpr LetterHalves MakeLetterHalves() {
  LetterHalves h{};
  for (int i = 0; i < 32; ++i) {
    const Text& t = kTable[0xc0 + i];
    h.first[i] = static_cast<std::uint8_t>(t.len > 0 ? t.bytes[0] : 0);
    h.second[i] = static_cast<std::uint8_t>(t.len > 1 ? t.bytes[1] : 0);
  }
  return h;
}
constexpr LetterHalves kHalves = MakeLetterHalves();

constexpr bool HalvesDescribeTable() {
  for (int b = 0xc0; b < 0x100; ++b) {
    const Text& t = kTable[b];
    const int i = b & 0x1f;
    if (t.len == 0) {
      if (i != 0x1c) return false;  // only ь and Ь are empty
      continue;
    }
    if (t.bytes[0] != static_cast<char>(kHalves.first[i] | (b & 0x20))) return false;
    if ((t.len == 2) != (kHalves.second[i] != 0)) return false;
    if (t.len == 2 && t.bytes[1] != static_cast<char>(kHalves.second[i])) return false;
  }
  return true;
}
static_assert(HalvesDescribeTable());

// For each 8-bit mask of kept bytes among 8, the shuffle that packs them to the front, and how
// many there are.
struct PackTable {
  alignas(8) std::uint8_t shuffle[256][8];
  std::uint8_t count[256];
};

constexpr PackTable MakePackTable() {
  PackTable t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      if ((m >> j) & 1) t.shuffle[m][k++] = static_cast<std::uint8_t>(j);
    }
    t.count[m] = static_cast<std::uint8_t>(k);
    for (; k < 8; ++k) t.shuffle[m][k] = 0x80;
  }
  return t;
}
constexpr PackTable kPack = MakePackTable();

// Writes the bytes of `pairs` whose bits are set in `keep` (16 bits) from p on, packed, 8 at a
// time; returns the end. Each 8-byte store may run ahead of the end by up to 8 bytes.
PEREKOD_SSSE3 inline char* PackSsse3(__m128i pairs, unsigned keep, char* p) {
  const unsigned a = keep & 0xff;
  const unsigned b = keep >> 8;
  const __m128i shuffle = _mm_add_epi8(
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.shuffle[a])),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.shuffle[b]))),
      _mm_set_epi8(8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i packed = _mm_shuffle_epi8(pairs, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  p += kPack.count[a];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_srli_si128(packed, 8));
  return p + kPack.count[b];
}

// 16 bytes at a time: F and S by byte shuffles over the two 16-entry halves of each table, the
// pairs (F, S) interleaved, and the bytes kept (F unless the text is empty, S when there is one)
// packed down 8 at a time. The store of each 8 may run up to 8 bytes ahead of the output, but
// never beyond 2n bytes from p.
PEREKOD_SSSE3 char* MapPlainSsse3(const char* s, std::size_t n, char* p) {
  const __m128i f_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(kHalves.first));
  const __m128i f_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(kHalves.first + 16));
  const __m128i s_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(kHalves.second));
  const __m128i s_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(kHalves.second + 16));
  const __m128i low5 = _mm_set1_epi8(0x1f);
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i bit5 = _mm_set1_epi8(0x20);
  const __m128i bit7 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i first_letter = _mm_set1_epi8(static_cast<char>(0xc0));
  const __m128i soft = _mm_set1_epi8(0x1c);
  const __m128i capital_yo = _mm_set1_epi8(static_cast<char>(kCapitalYo));
  const __m128i small_yo = _mm_set1_epi8(static_cast<char>(kSmallYo));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i letter = _mm_cmpeq_epi8(_mm_max_epu8(c, first_letter), c);
    const __m128i index = _mm_and_si128(c, low5);
    // Bit 7 of the shuffle index zeroes the byte: each half answers only for its own indexes.
    const __m128i in_lo =
        _mm_or_si128(index, _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(c, bit4), bit4), bit7));
    const __m128i in_hi = _mm_xor_si128(in_lo, bit7);
    const __m128i f =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(f_lo, in_lo), _mm_shuffle_epi8(f_hi, in_hi)),
                     _mm_and_si128(c, bit5));
    const __m128i second = _mm_and_si128(
        letter, _mm_or_si128(_mm_shuffle_epi8(s_lo, in_lo), _mm_shuffle_epi8(s_hi, in_hi)));
    const __m128i is_capital_yo = _mm_cmpeq_epi8(c, capital_yo);
    const __m128i is_small_yo = _mm_cmpeq_epi8(c, small_yo);
    const __m128i yo = _mm_or_si128(_mm_and_si128(is_capital_yo, _mm_set1_epi8('E')),
                                    _mm_and_si128(is_small_yo, _mm_set1_epi8('e')));
    const __m128i other = _mm_andnot_si128(_mm_or_si128(is_capital_yo, is_small_yo), c);
    const __m128i first =
        _mm_or_si128(_mm_and_si128(letter, f), _mm_andnot_si128(letter, _mm_or_si128(other, yo)));
    // Kept: F unless the byte is ь or Ь, S where there is one.
    const __m128i keep_first =
        _mm_andnot_si128(_mm_and_si128(letter, _mm_cmpeq_epi8(index, soft)), _mm_set1_epi8(-1));
    const __m128i keep_second =
        _mm_xor_si128(_mm_cmpeq_epi8(second, _mm_setzero_si128()), _mm_set1_epi8(-1));
    p = PackSsse3(
        _mm_unpacklo_epi8(first, second),
        static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi8(keep_first, keep_second))), p);
    p = PackSsse3(
        _mm_unpackhi_epi8(first, second),
        static_cast<unsigned>(_mm_movemask_epi8(_mm_unpackhi_epi8(keep_first, keep_second))), p);
  }
  return MapPlainBytes(s + i, n - i, p);
}
#endif

// 64 bytes at a time with byte permutes: F and S from the 32-entry halves, the pairs (F, S)
// interleaved in order by two-table permutes, and the bytes kept packed by a compress. Each store
// is 64 bytes, but never beyond 2n bytes from p.
struct Interleave {
  alignas(64) std::uint8_t first[64];  // the 32 entries of kHalves.first, twice
  alignas(64) std::uint8_t second[64];  // those of kHalves.second, twice
  alignas(64) std::uint8_t low[64];  // F0 S0 F1 S1 ... F31 S31
  alignas(64) std::uint8_t high[64];  // F32 S32 ... F63 S63
};
constexpr Interleave MakeInterleave() {
  Interleave t{};
  for (int i = 0; i < 64; ++i) {
    t.first[i] = kHalves.first[i & 31];
    t.second[i] = kHalves.second[i & 31];
  }
  for (int j = 0; j < 32; ++j) {
    t.low[2 * j] = static_cast<std::uint8_t>(j);
    t.low[2 * j + 1] = static_cast<std::uint8_t>(64 + j);
    t.high[2 * j] = static_cast<std::uint8_t>(32 + j);
    t.high[2 * j + 1] = static_cast<std::uint8_t>(96 + j);
  }
  return t;
}
constexpr Interleave kInterleave = MakeInterleave();

PEREKOD_AVX512 char* MapPlainAvx512(const char* s, std::size_t n, char* p) {
  const __m512i f_table = _mm512_load_si512(kInterleave.first);
  const __m512i s_table = _mm512_load_si512(kInterleave.second);
  const __m512i to_low = _mm512_load_si512(kInterleave.low);
  const __m512i to_high = _mm512_load_si512(kInterleave.high);
  const __m512i low5 = _mm512_set1_epi8(0x1f);
  const __m512i bit5 = _mm512_set1_epi8(0x20);
  constexpr std::uint64_t kEven = 0x5555555555555555;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i c = _mm512_loadu_si512(s + i);
    const __mmask64 letter = _mm512_cmpge_epu8_mask(c, _mm512_set1_epi8(static_cast<char>(0xc0)));
    const __m512i index = _mm512_and_si512(c, low5);
    const __m512i f = _mm512_or_si512(_mm512_maskz_permutexvar_epi8(letter, index, f_table),
                                      _mm512_and_si512(c, bit5));
    const __m512i second = _mm512_maskz_permutexvar_epi8(letter, index, s_table);
    const __mmask64 capital_yo =
        _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(static_cast<char>(kCapitalYo)));
    const __mmask64 small_yo =
        _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(static_cast<char>(kSmallYo)));
    __m512i first = _mm512_mask_mov_epi8(c, letter, f);
    first = _mm512_mask_mov_epi8(first, capital_yo, _mm512_set1_epi8('E'));
    first = _mm512_mask_mov_epi8(first, small_yo, _mm512_set1_epi8('e'));
    const std::uint64_t keep_first =
        ~(letter & _mm512_cmpeq_epi8_mask(index, _mm512_set1_epi8(0x1c)));
    const std::uint64_t keep_second = _mm512_test_epi8_mask(second, second);
    const __m512i pairs_low = _mm512_permutex2var_epi8(first, to_low, second);
    const __m512i pairs_high = _mm512_permutex2var_epi8(first, to_high, second);
    const std::uint64_t keep_low = _pdep_u64(keep_first, kEven) | _pdep_u64(keep_second, ~kEven);
    const std::uint64_t keep_high =
        _pdep_u64(keep_first >> 32, kEven) | _pdep_u64(keep_second >> 32, ~kEven);
    _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep_low, pairs_low));
    p += _mm_popcnt_u64(keep_low);
    _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep_high, pairs_high));
    p += _mm_popcnt_u64(keep_high);
  }
  return MapPlainSsse3(s + i, n - i, p);
}

#if defined(__x86_64__)
constexpr simd::KernelTable<MapFn> kMapPlain(MapPlainBytes, MapPlainPairs, MapPlainSsse3,
                                             MapPlainSsse3, MapPlainAvx512);
#else
constexpr simd::KernelTable<MapFn> kMapPlain(MapPlainBytes, MapPlainPairs, MapPlainPairs,
                                             MapPlainPairs);
#endif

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
      p = kMapPlain.Get()(s + i, k - i, p);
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

// The first irregular space of whole lines: one that may start or end a line, stand in a run, or
// border a word of empty text. That is a space whose neighbour on either side is a space, CR or
// LF (or the end of the bytes), or is ь or Ь with, one further, another such byte or ь or Ь.
// Its position, or n when there is none. One kernel per level of the kernel registry.
inline bool Separating(unsigned char c) { return c == ' ' || c == '\r' || c == '\n'; }
inline bool Soft(unsigned char c) { return c == kSmallSoft || c == kCapitalSoft; }

// Whether s[i] is an irregular space.
bool IrregularAt(const char* s, std::size_t n, std::size_t i) {
  if (s[i] != ' ') return false;
  const auto at = [s, n](std::size_t k, int d) -> int {  // s[k + d], or -1 outside
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(k) + d;
    return j < 0 || j >= static_cast<std::ptrdiff_t>(n) ? -1 : static_cast<unsigned char>(s[j]);
  };
  const auto blocks = [](int next, int beyond) {
    const auto no_text = [](int c) {
      return c < 0 || Separating(static_cast<unsigned char>(c)) ||
             Soft(static_cast<unsigned char>(c));
    };
    return next < 0 || Separating(static_cast<unsigned char>(next)) ||
           (Soft(static_cast<unsigned char>(next)) && no_text(beyond));
  };
  return blocks(at(i, -1), at(i, -2)) || blocks(at(i, 1), at(i, 2));
}

std::size_t IrregularSpacePlain(const char* s, std::size_t n, std::size_t from) {
  for (std::size_t i = from; i < n; ++i) {
    if (IrregularAt(s, n, i)) return i;
  }
  return n;
}

#if defined(__SSE2__)
inline __m128i SeparatingSse2(__m128i v) {
  return _mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}
inline __m128i SoftSse2(__m128i v) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kSmallSoft))),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCapitalSoft))));
}
// The neighbour `next` (and `beyond` it) keeps the space from being regular.
inline __m128i BlocksSse2(__m128i next, __m128i beyond) {
  return _mm_or_si128(
      SeparatingSse2(next),
      _mm_and_si128(SoftSse2(next), _mm_or_si128(SeparatingSse2(beyond), SoftSse2(beyond))));
}

std::size_t IrregularSpaceSse2(const char* s, std::size_t n, std::size_t from) {
  std::size_t i = from;
  for (; i < 2 && i < n; ++i) {
    if (IrregularAt(s, n, i)) return i;
  }
  const auto load = [s](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
  };
  for (; i + 18 <= n; i += 16) {  // the block and two bytes on either side
    const __m128i bad = _mm_and_si128(
        _mm_cmpeq_epi8(load(i), _mm_set1_epi8(' ')),
        _mm_or_si128(BlocksSse2(load(i - 1), load(i - 2)), BlocksSse2(load(i + 1), load(i + 2))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return IrregularSpacePlain(s, n, i);
}
#endif

#if defined(__x86_64__)
PEREKOD_AVX2 inline __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PEREKOD_AVX2 inline __m256i SeparatingAvx2(__m256i v) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                         _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
}
PEREKOD_AVX2 inline __m256i SoftAvx2(__m256i v) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kSmallSoft))),
                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kCapitalSoft))));
}
PEREKOD_AVX2 inline __m256i BlocksAvx2(__m256i next, __m256i beyond) {
  return _mm256_or_si256(
      SeparatingAvx2(next),
      _mm256_and_si256(SoftAvx2(next), _mm256_or_si256(SeparatingAvx2(beyond), SoftAvx2(beyond))));
}

PEREKOD_AVX2 std::size_t IrregularSpaceAvx2(const char* s, std::size_t n, std::size_t from) {
  std::size_t i = from;
  for (; i < 2 && i < n; ++i) {
    if (IrregularAt(s, n, i)) return i;
  }
  for (; i + 34 <= n; i += 32) {
    const __m256i bad =
        _mm256_and_si256(_mm256_cmpeq_epi8(Load32(s + i), _mm256_set1_epi8(' ')),
                         _mm256_or_si256(BlocksAvx2(Load32(s + i - 1), Load32(s + i - 2)),
                                         BlocksAvx2(Load32(s + i + 1), Load32(s + i + 2))));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(bad));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return IrregularSpaceSse2(s, n, i);
}
#endif

#if defined(__x86_64__)
// One load per 60 bytes: the masks of spaces, separators and soft signs of the 64 bytes from
// i - 2, shifted by one and two for the neighbours, judge the 60 bytes from i.
PEREKOD_AVX512 std::size_t IrregularSpaceAvx512(const char* s, std::size_t n, std::size_t from) {
  std::size_t i = from;
  for (; i < 2 && i < n; ++i) {
    if (IrregularAt(s, n, i)) return i;
  }
  constexpr std::uint64_t kJudged = ((std::uint64_t{1} << 60) - 1) << 2;  // bytes i .. i + 59
  for (; i + 62 <= n; i += 60) {
    const __m512i v = _mm512_loadu_si512(s + i - 2);
    const std::uint64_t space = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
    const std::uint64_t sep = space | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) |
                              _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    const std::uint64_t soft =
        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(kSmallSoft))) |
        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(kCapitalSoft)));
    const std::uint64_t no_text = sep | soft;
    // Bit j of `x >> 1` is the byte after byte j, of `x << 1` the byte before it.
    const std::uint64_t after = (sep >> 1) | ((soft >> 1) & (no_text >> 2));
    const std::uint64_t before = (sep << 1) | ((soft << 1) & (no_text << 2));
    const std::uint64_t bad = space & (after | before) & kJudged;
    if (bad != 0) return i - 2 + static_cast<std::size_t>(std::countr_zero(bad));
  }
  return IrregularSpaceAvx2(s, n, i);
}
#endif

using IrregularFn = std::size_t (*)(const char*, std::size_t, std::size_t);
#if defined(__x86_64__)
constexpr simd::KernelTable<IrregularFn> kIrregularSpace(IrregularSpacePlain, IrregularSpaceSse2,
                                                         IrregularSpaceSse2, IrregularSpaceAvx2,
                                                         IrregularSpaceAvx512);
#elif defined(__SSE2__)
constexpr simd::KernelTable<IrregularFn> kIrregularSpace(IrregularSpacePlain, IrregularSpaceSse2,
                                                         IrregularSpaceSse2, IrregularSpaceSse2);
#else
constexpr simd::KernelTable<IrregularFn> kIrregularSpace(IrregularSpacePlain, IrregularSpacePlain,
                                                         IrregularSpacePlain, IrregularSpacePlain);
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

std::size_t RegularLinesEnd(std::string_view lines) noexcept {
  const char* s = lines.data();
  const std::size_t n = lines.size();
  std::size_t k = kIrregularSpace.Get()(s, n, 0);
  if (k == n) return n;
  // Back to the start of the line that holds it: just after the CR LF before it (every CR here
  // is followed by its LF, and a space never directly).
  while (k > 0 && s[k - 1] != '\r') --k;
  return k > 0 ? k + 1 : 0;
}

char* TranslitBytes(std::string_view bytes, char* out) noexcept {
  return kMapPlain.Get()(bytes.data(), bytes.size(), out);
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
