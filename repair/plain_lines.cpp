// The bulk pass over clean lines: a byte classifier per kernel level, and the walk over line ends.
#include "repair/plain_lines.h"

#include <array>
#include <cstring>

#include "simd/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace perekod::repair {
namespace {

constexpr unsigned char kLf = '\n';

// Each classifier gives the masks of the 64-byte block at p, reading p[0, 65).

// The one-byte form, the model for the vector kernels.
PlainMasks ClassifyPlain(const unsigned char* p) {
  PlainMasks m{};
  for (int i = 0; i < 64; ++i) {
    const unsigned x = p[i];
    const unsigned next = p[i + 1];
    const std::uint64_t bit = std::uint64_t{1} << i;
    bool upper = false;
    bool lower = false;
    bool sign = false;
    if (x == 0xD0) {
      upper = next == 0x81 || (next >= 0x90 && next <= 0xAF);
      lower = next >= 0xB0 && next <= 0xBF;
    } else if (x == 0xD1) {
      lower = (next >= 0x80 && next <= 0x8F) || next == 0x91;
    } else if (x == 0xC2) {
      sign = next == 0xA0 || next == 0xAB || next == 0xBB;
    }
    if (x == kLf) m.lf |= bit;
    if (x >= 0x80) m.high |= bit;
    if (upper) m.upper |= bit;
    if (lower) m.lower |= bit;
    if (x >= 0xC0 && !upper && !lower && !sign) m.fault |= bit;
  }
  return m;
}

#if defined(__SSE2__)
// Unsigned lo <= x <= hi, per byte.
inline __m128i InRange(__m128i x, unsigned char lo, unsigned char hi) {
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(lo)));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(hi - lo))), d);
}
inline __m128i Is(__m128i x, unsigned char c) {
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(c)));
}

inline PlainMasks ClassifySse2(const unsigned char* p) {
  PlainMasks m{};
  for (int q = 0; q < 4; ++q, p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i d0 = Is(x, 0xD0);
    const __m128i upper =
        _mm_and_si128(d0, _mm_or_si128(Is(next, 0x81), InRange(next, 0x90, 0xAF)));
    const __m128i lower = _mm_or_si128(
        _mm_and_si128(d0, InRange(next, 0xB0, 0xBF)),
        _mm_and_si128(Is(x, 0xD1), _mm_or_si128(InRange(next, 0x80, 0x8F), Is(next, 0x91))));
    const __m128i sign = _mm_and_si128(
        Is(x, 0xC2), _mm_or_si128(_mm_or_si128(Is(next, 0xA0), Is(next, 0xAB)), Is(next, 0xBB)));
    const __m128i lead = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(0xC0))), x);
    const __m128i fault = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(upper, lower), sign), lead);
    const auto bits = [q](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFFu)
             << (16 * q);
    };
    m.lf |= bits(Is(x, kLf));
    m.high |= bits(x);
    m.fault |= bits(fault);
    m.upper |= bits(upper);
    m.lower |= bits(lower);
  }
  return m;
}
#endif

#if defined(__x86_64__)
PEREKOD_AVX2 inline __m256i InRange256(__m256i x, unsigned char lo, unsigned char hi) {
  const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(hi - lo))), d);
}
PEREKOD_AVX2 inline __m256i Is256(__m256i x, unsigned char c) {
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(c)));
}

PEREKOD_AVX2 inline std::uint64_t Bits256(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

PEREKOD_AVX2 inline PlainMasks ClassifyAvx2(const unsigned char* p) {
  PlainMasks m{};
  for (int h = 0; h < 2; ++h, p += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i d0 = Is256(x, 0xD0);
    const __m256i upper =
        _mm256_and_si256(d0, _mm256_or_si256(Is256(next, 0x81), InRange256(next, 0x90, 0xAF)));
    const __m256i lower = _mm256_or_si256(
        _mm256_and_si256(d0, InRange256(next, 0xB0, 0xBF)),
        _mm256_and_si256(Is256(x, 0xD1),
                         _mm256_or_si256(InRange256(next, 0x80, 0x8F), Is256(next, 0x91))));
    const __m256i sign = _mm256_and_si256(
        Is256(x, 0xC2),
        _mm256_or_si256(_mm256_or_si256(Is256(next, 0xA0), Is256(next, 0xAB)), Is256(next, 0xBB)));
    const __m256i lead =
        _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(0xC0))), x);
    const __m256i fault =
        _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(upper, lower), sign), lead);
    const int shift = 32 * h;
    m.lf |= Bits256(Is256(x, kLf)) << shift;
    m.high |= Bits256(x) << shift;
    m.fault |= Bits256(fault) << shift;
    m.upper |= Bits256(upper) << shift;
    m.lower |= Bits256(lower) << shift;
  }
  return m;
}

// g++ 12 at -O3 reports its own intrinsics' deliberately undefined sources (inside the byte
// permute) as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX-512 classifier, with its constants made once per call of the walk. The byte after a
// lead is judged through one table of the 64 continuation bytes 80..BF (a byte permute): which
// lead it completes to a capital, a small letter or a sign.
struct ClassifierAvx512 {
  static constexpr char kUpperAfterD0 = 1, kLowerAfterD0 = 2, kLowerAfterD1 = 4, kSignAfterC2 = 8;
  // What each of the bytes 80..BF is after a lead.
  alignas(64) static constexpr std::array<char, 64> kTable = [] {
    std::array<char, 64> t{};
    for (int i = 0; i < 64; ++i) {
      const int b = 0x80 + i;
      t[i] = static_cast<char>((b == 0x81 || (b >= 0x90 && b <= 0xAF) ? kUpperAfterD0 : 0) |
                               (b >= 0xB0 ? kLowerAfterD0 : 0) |
                               (b <= 0x8F || b == 0x91 ? kLowerAfterD1 : 0) |
                               (b == 0xA0 || b == 0xAB || b == 0xBB ? kSignAfterC2 : 0));
    }
    return t;
  }();

  PEREKOD_AVX512 ClassifierAvx512()
      : lf(_mm512_set1_epi8(kLf)),
        d0(_mm512_set1_epi8(static_cast<char>(0xD0))),
        d1(_mm512_set1_epi8(static_cast<char>(0xD1))),
        c2(_mm512_set1_epi8(static_cast<char>(0xC2))),
        c0(_mm512_set1_epi8(static_cast<char>(0xC0))),
        cont(_mm512_set1_epi8(static_cast<char>(0x80))) {
    table = _mm512_load_si512(kTable.data());
  }

  PEREKOD_AVX512 PlainMasks operator()(const unsigned char* p) const {
    const __m512i x = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    const __m512i what = _mm512_permutexvar_epi8(next, table);  // by next's low six bits
    const __mmask64 after = _mm512_cmpeq_epi8_mask(_mm512_and_si512(next, c0), cont);
    const __mmask64 at_d0 = _mm512_mask_cmpeq_epi8_mask(after, x, d0);
    const __mmask64 at_d1 = _mm512_mask_cmpeq_epi8_mask(after, x, d1);
    const __mmask64 at_c2 = _mm512_mask_cmpeq_epi8_mask(after, x, c2);
    const __mmask64 upper =
        _mm512_mask_test_epi8_mask(at_d0, what, _mm512_set1_epi8(kUpperAfterD0));
    const __mmask64 lower =
        _mm512_mask_test_epi8_mask(at_d0, what, _mm512_set1_epi8(kLowerAfterD0)) |
        _mm512_mask_test_epi8_mask(at_d1, what, _mm512_set1_epi8(kLowerAfterD1));
    const __mmask64 sign = _mm512_mask_test_epi8_mask(at_c2, what, _mm512_set1_epi8(kSignAfterC2));
    PlainMasks m;
    m.lf = _mm512_cmpeq_epi8_mask(x, lf);
    m.high = _mm512_movepi8_mask(x);
    m.fault = _mm512_cmpge_epu8_mask(x, c0) & ~(upper | lower | sign);
    m.upper = upper;
    m.lower = lower;
    return m;
  }

  __m512i lf, d0, d1, c2, c0, cont, table;
};
#endif

// The masks of `blocks` blocks with the classifier `classify`.
template <class Classify>
[[gnu::always_inline]] inline void Scan(const unsigned char* p, std::size_t blocks, PlainMasks* out,
                                        const Classify& classify) {
  for (std::size_t b = 0; b < blocks; ++b) out[b] = classify(p + 64 * b);
}

// The walk over the lines of p[0, n) with the classifier `classify`: the longest start of whole
// passing lines (see PlainLinesPrefix). Inlined into one function per kernel level, so that the
// classifier stays in registers and the bit counts use the level's own instructions.
template <class Classify>
[[gnu::always_inline]] inline std::size_t Walk(const unsigned char* p, std::size_t n, bool russian,
                                               std::uint64_t& lines, const Classify& classify) {
  // Blocks are classified one at a time, so that a short prefix (clean and broken lines in turn)
  // costs no more than its own blocks; the last one, which has no byte after it inside p[0, n),
  // is copied into a zeroed buffer first (zeros: no LF, nothing above 127). The line being
  // walked keeps its counts across blocks; the prefix ends at the first line that fails (its
  // first fault is enough to tell).
  std::size_t passed = 0;  // the end of the last whole line passed
  std::uint64_t count = 0;
  bool high = false;
  std::int64_t balance = 0;  // small letters less capitals in the line so far
  for (std::size_t at = 0; at < n; at += 64) {
    PlainMasks m;
    if (n - at > 64) {
      m = classify(p + at);
    } else {
      unsigned char tail[65] = {};
      std::memcpy(tail, p + at, n - at);
      m = classify(tail);
    }
    std::uint64_t lf = m.lf;
    if (m.high == 0) {
      // ASCII: the line in progress goes on, or ends here and every line after it in the block
      // passes.
      if (lf == 0) continue;
      if (high && balance <= 0) break;
      count += static_cast<std::uint64_t>(__builtin_popcountll(lf));
      passed = at + 64 - static_cast<std::size_t>(__builtin_clzll(lf));
      high = false;
      balance = 0;
      continue;
    }
    const std::uint64_t stop = m.fault | (russian ? 0 : m.high);
    std::uint64_t rest = ~std::uint64_t{0};  // bits of the block from the line start on
    for (;;) {
      // The part of the current line in this block: up to its LF, or the whole rest.
      const std::uint64_t through = lf != 0 ? lf ^ (lf - 1) : ~std::uint64_t{0};
      const std::uint64_t part = through & rest;
      if ((stop & part) != 0) {
        lines += count;
        return passed;
      }
      high = high || (m.high & part) != 0;
      balance += __builtin_popcountll(m.lower & part) - __builtin_popcountll(m.upper & part);
      if (lf == 0) break;
      if (high && balance <= 0) {
        lines += count;
        return passed;
      }
      passed = at + static_cast<std::size_t>(__builtin_ctzll(lf)) + 1;
      ++count;
      high = false;
      balance = 0;
      rest = ~through;
      lf &= lf - 1;
    }
  }
  lines += count;
  return passed;
}

void ScanPlain(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  Scan(p, blocks, out, ClassifyPlain);
}
std::size_t PrefixPlain(const unsigned char* p, std::size_t n, bool russian, std::uint64_t& lines) {
  return Walk(p, n, russian, lines, ClassifyPlain);
}
#if defined(__SSE2__)
void ScanSse2(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  Scan(p, blocks, out, ClassifySse2);
}
std::size_t PrefixSse2(const unsigned char* p, std::size_t n, bool russian, std::uint64_t& lines) {
  return Walk(p, n, russian, lines, ClassifySse2);
}
#endif
#if defined(__x86_64__)
// The AVX2 level has BMI1 and POPCNT (simd/kernels.h): the bit counts take one instruction each.
PEREKOD_AVX2 void ScanAvx2(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  Scan(p, blocks, out, ClassifyAvx2);
}
PEREKOD_AVX2 std::size_t PrefixAvx2(const unsigned char* p, std::size_t n, bool russian,
                                    std::uint64_t& lines) {
  return Walk(p, n, russian, lines, ClassifyAvx2);
}
PEREKOD_AVX512 void ScanAvx512(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  Scan(p, blocks, out, ClassifierAvx512());
}
PEREKOD_AVX512 std::size_t PrefixAvx512(const unsigned char* p, std::size_t n, bool russian,
                                        std::uint64_t& lines) {
  return Walk(p, n, russian, lines, ClassifierAvx512());
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using Scanner = void (*)(const unsigned char*, std::size_t, PlainMasks*);
using Prefixer = std::size_t (*)(const unsigned char*, std::size_t, bool, std::uint64_t&);
#if defined(__x86_64__)
constexpr simd::KernelTable<Scanner> kScan(ScanPlain, ScanSse2, ScanSse2, ScanAvx2, ScanAvx512);
constexpr simd::KernelTable<Prefixer> kPrefix(PrefixPlain, PrefixSse2, PrefixSse2, PrefixAvx2,
                                              PrefixAvx512);
#elif defined(__SSE2__)
constexpr simd::KernelTable<Scanner> kScan(ScanPlain, ScanSse2, ScanSse2, ScanSse2);
constexpr simd::KernelTable<Prefixer> kPrefix(PrefixPlain, PrefixSse2, PrefixSse2, PrefixSse2);
#else
constexpr simd::KernelTable<Scanner> kScan(ScanPlain, ScanPlain, ScanPlain, ScanPlain);
constexpr simd::KernelTable<Prefixer> kPrefix(PrefixPlain, PrefixPlain, PrefixPlain, PrefixPlain);
#endif

}  // namespace

void ScanPlainBlocks(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  kScan.Get()(p, blocks, out);
}

std::size_t PlainLinesPrefix(const unsigned char* p, std::size_t n, bool russian,
                             std::uint64_t& lines) {
  return kPrefix.Get()(p, n, russian, lines);
}

}  // namespace perekod::repair
