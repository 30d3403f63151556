// The counting kernels of counts.h. The vector forms count whole blocks of 16 (SSE2) or 32 (AVX2)
// bytes and leave the rest to the plain loop, so they cannot differ from it; the registry
// (simd/kernels.h) picks the level: SSE2 serves SSSE3 too, and AVX2 serves AVX-512.
#include "transcode/counts.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "simd/kernels.h"

namespace perekod::transcode {
namespace {

// ---- plain ----------------------------------------------------------------------------------

std::size_t CountBytePlain(const unsigned char* p, std::size_t n, unsigned char byte) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += p[i] == byte;
  return count;
}

std::size_t CountCrLfPlain(const unsigned char* p, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) count += p[i] == '\r' && p[i + 1] == '\n';
  return count;
}

std::size_t CountBreaksPlain(const unsigned char* p, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    count += p[i] == '\n' || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'));
  }
  return count;
}

std::size_t CountLeadsPlain(const unsigned char* p, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += (p[i] & 0xC0) != 0x80;
  return count;
}

#if defined(__x86_64__)
// ---- block counters -------------------------------------------------------------------------
//
// Count over p[0, n), in whole blocks, the bytes for which `match` gives all ones: the masks are
// subtracted from byte counters, which are folded into 64-bit sums before they can overflow. Set
// `counted` to the bytes looked at (the rest is the caller's).

template <typename Match>
std::size_t CountSse2(const unsigned char* p, std::size_t n, Match match, std::size_t& counted) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  std::size_t i = 0;
  while (i + 16 <= n) {
    __m128i counters = zero;
    const std::size_t end = i + std::min<std::size_t>(n - i, 255 * 16);
    for (; i + 16 <= end; i += 16) {
      counters = _mm_sub_epi8(counters, match.Sse2(p + i));
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(counters, zero));
  }
  counted = i;
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

template <typename Match>
PEREKOD_AVX2 std::size_t CountAvx2(const unsigned char* p, std::size_t n, Match match,
                                   std::size_t& counted) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  std::size_t i = 0;
  while (i + 32 <= n) {
    __m256i counters = zero;
    const std::size_t end = i + std::min<std::size_t>(n - i, 255 * 32);
    for (; i + 32 <= end; i += 32) {
      counters = _mm256_sub_epi8(counters, match.Avx2(p + i));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counters, zero));
  }
  counted = i;
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

// What the counters count: all ones in each byte of the block at `at` that matches.
struct ByteIs {
  unsigned char byte;
  __m128i Sse2(const unsigned char* at) const {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                          _mm_set1_epi8(static_cast<char>(byte)));
  }
  PEREKOD_AVX2 __m256i Avx2(const unsigned char* at) const {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                             _mm256_set1_epi8(static_cast<char>(byte)));
  }
};
struct IsLead {  // no continuation byte: above 0xbf as a signed byte
  __m128i Sse2(const unsigned char* at) const {
    return _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(-65));
  }
  PEREKOD_AVX2 __m256i Avx2(const unsigned char* at) const {
    return _mm256_cmpgt_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                             _mm256_set1_epi8(-65));
  }
};
struct IsCrLf {  // a CR with an LF after it (reads one byte past the block)
  __m128i Sse2(const unsigned char* at) const {
    return _mm_and_si128(ByteIs{'\r'}.Sse2(at), ByteIs{'\n'}.Sse2(at + 1));
  }
  PEREKOD_AVX2 __m256i Avx2(const unsigned char* at) const {
    return _mm256_and_si256(ByteIs{'\r'}.Avx2(at), ByteIs{'\n'}.Avx2(at + 1));
  }
};

struct IsBreak {  // an LF, or a CR without an LF after it (reads one byte past the block)
  __m128i Sse2(const unsigned char* at) const {
    return _mm_or_si128(ByteIs{'\n'}.Sse2(at),
                        _mm_andnot_si128(ByteIs{'\n'}.Sse2(at + 1), ByteIs{'\r'}.Sse2(at)));
  }
  PEREKOD_AVX2 __m256i Avx2(const unsigned char* at) const {
    return _mm256_or_si256(ByteIs{'\n'}.Avx2(at),
                           _mm256_andnot_si256(ByteIs{'\n'}.Avx2(at + 1), ByteIs{'\r'}.Avx2(at)));
  }
};

// ---- sse2 and avx2: whole blocks, then the plain loop -----------------------------------------

std::size_t CountByteSse2(const unsigned char* p, std::size_t n, unsigned char byte) {
  std::size_t i = 0;
  const std::size_t count = CountSse2(p, n, ByteIs{byte}, i);
  return count + CountBytePlain(p + i, n - i, byte);
}

PEREKOD_AVX2 std::size_t CountByteAvx2(const unsigned char* p, std::size_t n, unsigned char byte) {
  std::size_t i = 0;
  const std::size_t count = CountAvx2(p, n, ByteIs{byte}, i);
  return count + CountBytePlain(p + i, n - i, byte);
}

// The blocks cover p[0, n - 1), each block's last CR looking at the byte after it; the plain loop
// takes over from the first byte no block started a pair at.
std::size_t CountCrLfSse2(const unsigned char* p, std::size_t n) {
  if (n < 2) return 0;
  std::size_t i = 0;
  const std::size_t count = CountSse2(p, n - 1, IsCrLf{}, i);
  return count + CountCrLfPlain(p + i, n - i);
}

PEREKOD_AVX2 std::size_t CountCrLfAvx2(const unsigned char* p, std::size_t n) {
  if (n < 2) return 0;
  std::size_t i = 0;
  const std::size_t count = CountAvx2(p, n - 1, IsCrLf{}, i);
  return count + CountCrLfPlain(p + i, n - i);
}

// As CountCrLf: the blocks cover p[0, n - 1), so every byte after a block's last byte exists.
std::size_t CountBreaksSse2(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  const std::size_t count = n < 2 ? 0 : CountSse2(p, n - 1, IsBreak{}, i);
  return count + CountBreaksPlain(p + i, n - i);
}

PEREKOD_AVX2 std::size_t CountBreaksAvx2(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  const std::size_t count = n < 2 ? 0 : CountAvx2(p, n - 1, IsBreak{}, i);
  return count + CountBreaksPlain(p + i, n - i);
}

std::size_t CountLeadsSse2(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  const std::size_t count = CountSse2(p, n, IsLead{}, i);
  return count + CountLeadsPlain(p + i, n - i);
}

PEREKOD_AVX2 std::size_t CountLeadsAvx2(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  const std::size_t count = CountAvx2(p, n, IsLead{}, i);
  return count + CountLeadsPlain(p + i, n - i);
}

constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t, unsigned char)>
    kCountByte(CountBytePlain, CountByteSse2, CountByteSse2, CountByteAvx2);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kCountCrLf(
    CountCrLfPlain, CountCrLfSse2, CountCrLfSse2, CountCrLfAvx2);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kCountBreaks(
    CountBreaksPlain, CountBreaksSse2, CountBreaksSse2, CountBreaksAvx2);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kCountLeads(
    CountLeadsPlain, CountLeadsSse2, CountLeadsSse2, CountLeadsAvx2);
#else
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t, unsigned char)>
    kCountByte(CountBytePlain, CountBytePlain, CountBytePlain, CountBytePlain);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kCountCrLf(
    CountCrLfPlain, CountCrLfPlain, CountCrLfPlain, CountCrLfPlain);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kCountBreaks(
    CountBreaksPlain, CountBreaksPlain, CountBreaksPlain, CountBreaksPlain);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kCountLeads(
    CountLeadsPlain, CountLeadsPlain, CountLeadsPlain, CountLeadsPlain);
#endif

}  // namespace

std::size_t CountByte(const unsigned char* p, std::size_t n, unsigned char byte) {
  return kCountByte.Get()(p, n, byte);
}

std::size_t CountCrLf(const unsigned char* p, std::size_t n) { return kCountCrLf.Get()(p, n); }

std::size_t CountBreaks(const unsigned char* p, std::size_t n) {
  return kCountBreaks.Get()(p, n);
}

std::size_t CountLeads(const unsigned char* p, std::size_t n) { return kCountLeads.Get()(p, n); }

}  // namespace perekod::transcode
