// The bulk pass over clean lines: a byte classifier per kernel level, and the walk over line ends.
#include "repair/plain_lines.h"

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

// The one-byte form, the model for the vector kernels.
void ScanPlainBlocksPlain(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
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
    out[b] = m;
  }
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

void ScanPlainBlocksSse2(const unsigned char* p, std::size_t blocks, PlainMasks* out) {
  for (std::size_t b = 0; b < blocks; ++b) {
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
      const __m128i lead =
          _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(0xC0))), x);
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
    out[b] = m;
  }
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i InRange256(__m256i x, unsigned char lo,
                                                          unsigned char hi) {
  const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(hi - lo))), d);
}
__attribute__((target("avx2"))) inline __m256i Is256(__m256i x, unsigned char c) {
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(c)));
}

__attribute__((target("avx2"))) inline std::uint64_t Bits256(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

__attribute__((target("avx2"))) void ScanPlainBlocksAvx2(const unsigned char* p, std::size_t blocks,
                                                         PlainMasks* out) {
  for (std::size_t b = 0; b < blocks; ++b) {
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
          Is256(x, 0xC2), _mm256_or_si256(_mm256_or_si256(Is256(next, 0xA0), Is256(next, 0xAB)),
                                          Is256(next, 0xBB)));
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
    out[b] = m;
  }
}
#endif

// The walk over the lines of p[0, n) with the classifier `scan`: the longest start of whole
// passing lines (see PlainLinesPrefix). Inlined into one function per kernel level, so that the
// bit counts use the level's own instruction where it has one.
template <void (*scan)(const unsigned char*, std::size_t, PlainMasks*)>
[[gnu::always_inline]] inline std::size_t Walk(const unsigned char* p, std::size_t n, bool russian,
                                               std::uint64_t& lines) {
  // Blocks are classified a batch at a time; the last one, which has no byte after it inside
  // p[0, n), is copied into a zeroed buffer first. The line being walked keeps its counts across
  // blocks; the prefix ends at the first line that fails (its first fault is enough to tell).
  // Batches start small and grow, since the prefix is often short (clean and broken lines in
  // turn).
  constexpr std::size_t kBatch = 16;
  std::size_t batch = 1;
  PlainMasks masks[kBatch];
  std::size_t passed = 0;  // the end of the last whole line passed
  std::uint64_t count = 0;
  bool high = false;
  std::int64_t balance = 0;  // small letters less capitals in the line so far
  std::size_t at = 0;
  while (at < n) {
    std::size_t blocks = (n - at - 1) / 64;  // blocks with their next byte inside
    if (blocks > batch) blocks = batch;
    if (batch < kBatch) batch *= 2;
    const unsigned char* base = p + at;
    unsigned char tail[129];
    if (blocks == 0) {
      const std::size_t rest = n - at;  // at most 64
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, base, rest);
      base = tail;
      blocks = 1;
    }
    scan(base, blocks, masks);
    for (std::size_t b = 0; b < blocks; ++b) {
      const PlainMasks& m = masks[b];
      const std::size_t block_at = at + 64 * b;
      std::uint64_t lf = m.lf;
      std::uint64_t done = 0;  // bits of the block already counted
      for (;;) {
        // The part of the current line in this block: up to its LF, or the whole rest.
        const std::uint64_t part = lf != 0 ? ((lf & (0 - lf)) << 1) - 1 - done : ~done;
        const bool fault = (m.fault & part) != 0;
        if (fault || (!russian && (m.high & part) != 0)) {
          lines += count;
          return passed;
        }
        high = high || (m.high & part) != 0;
        balance += __builtin_popcountll(m.lower & part) - __builtin_popcountll(m.upper & part);
        if (lf == 0) break;
        const std::size_t end = block_at + static_cast<std::size_t>(__builtin_ctzll(lf)) + 1;
        if (end > n) break;  // padding of the tail: no LF there
        if (high && balance <= 0) {
          lines += count;
          return passed;
        }
        passed = end;
        ++count;
        high = false;
        balance = 0;
        done |= part;
        lf &= lf - 1;
      }
    }
    at += 64 * blocks;
  }
  lines += count;
  return passed;
}

std::size_t PrefixPlain(const unsigned char* p, std::size_t n, bool russian, std::uint64_t& lines) {
  return Walk<ScanPlainBlocksPlain>(p, n, russian, lines);
}
#if defined(__SSE2__)
std::size_t PrefixSse2(const unsigned char* p, std::size_t n, bool russian, std::uint64_t& lines) {
  return Walk<ScanPlainBlocksSse2>(p, n, russian, lines);
}
#endif
#if defined(__x86_64__)
// Every processor with AVX2 counts bits in one instruction.
__attribute__((target("avx2,popcnt"))) std::size_t PrefixAvx2(const unsigned char* p, std::size_t n,
                                                              bool russian, std::uint64_t& lines) {
  return Walk<ScanPlainBlocksAvx2>(p, n, russian, lines);
}
#endif

using Scanner = void (*)(const unsigned char*, std::size_t, PlainMasks*);
using Prefixer = std::size_t (*)(const unsigned char*, std::size_t, bool, std::uint64_t&);
#if defined(__x86_64__)
constexpr simd::KernelTable<Scanner> kScan(ScanPlainBlocksPlain, ScanPlainBlocksSse2,
                                           ScanPlainBlocksSse2, ScanPlainBlocksAvx2);
constexpr simd::KernelTable<Prefixer> kPrefix(PrefixPlain, PrefixSse2, PrefixSse2, PrefixAvx2);
#elif defined(__SSE2__)
constexpr simd::KernelTable<Scanner> kScan(ScanPlainBlocksPlain, ScanPlainBlocksSse2,
                                           ScanPlainBlocksSse2, ScanPlainBlocksSse2);
constexpr simd::KernelTable<Prefixer> kPrefix(PrefixPlain, PrefixSse2, PrefixSse2, PrefixSse2);
#else
constexpr simd::KernelTable<Scanner> kScan(ScanPlainBlocksPlain, ScanPlainBlocksPlain,
                                           ScanPlainBlocksPlain, ScanPlainBlocksPlain);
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
