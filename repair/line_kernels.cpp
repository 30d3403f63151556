// The line decoder of the repair search. The plain form is the reference; the vector form
// (AVX-512 VBMI2) takes the line in windows of 64 bytes and hands the rest of a line to the plain
// form at the first four-byte sequence, so it cannot differ from it:
//   a window is cut before a sequence it does not hold whole; a byte that never occurs in UTF-8
//   (C0, C1, F5..FF) fails the line at once; otherwise the continuation bytes must be exactly those
//   that the two- and three-byte leads ask for, and the second byte after E0 and ED in their
//   narrower ranges, or the line fails. Then the start of every character is found by one
//   compress, its bytes gathered by one permute per 16 characters and the code points put
//   together in 32-bit lanes. With a byte map, each window is mapped by two permutes first.
#include "repair/line_kernels.h"

#include <algorithm>

#include "simd/kernels.h"
#include "transcode/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace perekod::repair {
namespace {

// The character of the three bytes a, b, c when they are a valid sequence led by E1..EC, EE or
// EF (the leads whose sequences need no check beyond their continuation bytes: no overlong form,
// no surrogate), else 0; the other sequences are left to the full decoder.
inline char32_t PlainThreeByte(unsigned a, unsigned b, unsigned c) {
  if (a < 0xE1 || a > 0xEF || a == 0xED || (b & 0xC0) != 0x80 || (c & 0xC0) != 0x80) return 0;
  return static_cast<char32_t>(((a & 0x0Fu) << 12) | ((b & 0x3Fu) << 6) | (c & 0x3Fu));
}

// The plain form, over the bytes that `byte_at(i)` gives (as they are, or through a byte map).
template <typename ByteAt>
std::size_t DecodeLinePlainOf(ByteAt byte_at, std::size_t n, char32_t* out) {
  char32_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = byte_at(i);
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (byte_at(i + 1) & 0xC0) == 0x80) {
      // The commonest sequence here (Cyrillic, Latin-1's letters): two bytes, always valid.
      cp = static_cast<char32_t>(((b & 0x1Fu) << 6) | (byte_at(i + 1) & 0x3Fu));
      i += 2;
    } else if (i + 2 < n && (cp = PlainThreeByte(b, byte_at(i + 1), byte_at(i + 2))) != 0) {
      // Punctuation, box drawing and the like.
      i += 3;
    } else {
      unsigned char seq[4] = {};
      for (std::size_t k = 0; k < 4 && i + k < n; ++k)
        seq[k] = static_cast<unsigned char>(byte_at(i + k));
      const int length = transcode::DecodeUtf8(seq, std::min<std::size_t>(4, n - i), cp);
      if (length <= 0) return kCannotUndo;
      i += static_cast<std::size_t>(length);
    }
    *o++ = cp;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t DecodeLinePlain(const unsigned char* p, std::size_t n, const std::uint8_t* map,
                            char32_t* out) {
  if (!map) return DecodeLinePlainOf([&](std::size_t i) -> unsigned { return p[i]; }, n, out);
  return DecodeLinePlainOf([&](std::size_t i) -> unsigned { return map[p[i]]; }, n, out);
}

#if defined(__x86_64__)

// g++ 12 at -O3 reports its own intrinsics' deliberately undefined sources as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The code points of 16 characters whose first bytes lie at the positions in bytes 16 * g ..
// 16 * g + 15 of `starts`, in the window `x`; `lanes` of them are stored at `out`.
PEREKOD_AVX512 inline void DecodeSixteen(__m512i x, __m512i starts, int g, unsigned lanes,
                                         char32_t* out) {
  // Lane j gets bytes starts[16g + j] + 0..3 of the window (the permute wraps past 63; such bytes
  // belong to no character that needs them).
  const __m512i spread = _mm512_add_epi8(
      _mm512_set1_epi32(0x01010101 * 16 * g),
      _mm512_set_epi32(0x0F0F0F0F, 0x0E0E0E0E, 0x0D0D0D0D, 0x0C0C0C0C, 0x0B0B0B0B, 0x0A0A0A0A,
                       0x09090909, 0x08080808, 0x07070707, 0x06060606, 0x05050505, 0x04040404,
                       0x03030303, 0x02020202, 0x01010101, 0x00000000));
  const __m512i index =
      _mm512_add_epi8(_mm512_permutexvar_epi8(spread, starts), _mm512_set1_epi32(0x03020100));
  const __m512i w = _mm512_permutexvar_epi8(index, x);
  // By the high four bits of the lead (0..7 one byte, C and D two, E three): the bits of the
  // character's bytes, and how far its bits put together as three bytes' worth lie too high.
  const __m512i nibble = _mm512_srli_epi32(w, 4);  // the lead's in the low four bits
  const __m512i bits = _mm512_permutexvar_epi32(
      nibble, _mm512_set_epi32(0, 0x3F3F0F, 0x3F1F, 0x3F1F, 0, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F,
                               0x7F, 0x7F, 0x7F, 0x7F));
  const __m512i excess = _mm512_permutexvar_epi32(
      nibble, _mm512_set_epi32(0, 0, 6, 6, 0, 0, 0, 0, 12, 12, 12, 12, 12, 12, 12, 12));
  // (b0 << 6 | b1) in the low half of each lane and b2 in the high, then (low << 6 | high).
  const __m512i pairs =
      _mm512_maddubs_epi16(_mm512_and_si512(w, bits), _mm512_set1_epi32(0x00010140));
  const __m512i joined = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010040));
  const __m512i cp = _mm512_srlv_epi32(joined, excess);
  const __mmask16 take = static_cast<__mmask16>(_bzhi_u32(0xFFFF, lanes));
  _mm512_mask_storeu_epi32(out, take, cp);
}

PEREKOD_AVX512 inline __m512i Bytes(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

template <bool kMap>
PEREKOD_AVX512 std::size_t DecodeLineAvx512(const unsigned char* in, std::size_t n,
                                            const std::uint8_t* map, char32_t* out) {
  const __m512i iota = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n) {
    const std::size_t left = n - i;
    // Bytes past the end read as zero (ASCII), so a sequence cut by the end misses its
    // continuation bytes.
    const __mmask64 present = left >= 64 ? ~0ULL : _bzhi_u64(~0ULL, static_cast<unsigned>(left));
    __m512i x = _mm512_maskz_loadu_epi8(present, in + i);
    if constexpr (kMap) {
      // Both permutes index by the low seven bits; the high bit picks one.
      const __m512i lower =
          _mm512_permutex2var_epi8(_mm512_loadu_si512(map), x, _mm512_loadu_si512(map + 64));
      const __m512i upper = _mm512_permutex2var_epi8(_mm512_loadu_si512(map + 128), x,
                                                     _mm512_loadu_si512(map + 192));
      x = _mm512_maskz_mov_epi8(present,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lower, upper));
    }
    const __mmask64 high = _mm512_movepi8_mask(x);
    const __mmask64 from_c0 = _mm512_cmpge_epu8_mask(x, Bytes(0xC0));
    const __mmask64 from_c2 = _mm512_cmpge_epu8_mask(x, Bytes(0xC2));
    const __mmask64 from_e0 = _mm512_cmpge_epu8_mask(x, Bytes(0xE0));
    const __mmask64 from_f0 = _mm512_cmpge_epu8_mask(x, Bytes(0xF0));
    const __mmask64 from_f5 = _mm512_cmpge_epu8_mask(x, Bytes(0xF5));
    if ((from_f0 | (from_c0 & ~from_c2)) != 0) {
      if ((from_f5 | (from_c0 & ~from_c2)) != 0) return kCannotUndo;  // C0, C1, F5..FF
      break;  // a four-byte sequence: the rest of the line goes to the plain form
    }
    const __mmask64 cont = high & ~from_c0;
    const __mmask64 lead3 = from_e0;
    const __mmask64 lead2 = from_c2 & ~from_e0;
    // The window ends before a sequence that it does not hold whole (only when more follows: a
    // shorter window ends at the end of the line).
    const unsigned take = left < 64                 ? static_cast<unsigned>(left)
                          : (lead3 >> 62) & 1       ? 62u
                          : ((lead2 | lead3) >> 63) ? 63u
                                                    : 64u;
    const std::uint64_t window = _bzhi_u64(~0ULL, take);
    const std::uint64_t leads = (lead2 | lead3) & window;
    const std::uint64_t need = (leads << 1) | ((lead3 & window) << 2);
    // E0 is followed by A0..BF (no overlong form), ED by 80..9F (no surrogate). (Most undoings
    // tried fail here, so the verdict comes before any decoding.)
    const __mmask64 low_second = _mm512_cmplt_epu8_mask(x, Bytes(0xA0));
    const __mmask64 e0 = _mm512_cmpeq_epi8_mask(x, Bytes(0xE0)) & window;
    const __mmask64 ed = _mm512_cmpeq_epi8_mask(x, Bytes(0xED)) & window;
    if (((need ^ (cont & window)) | ((e0 << 1) & low_second) | ((ed << 1) & ~low_second)) != 0) {
      return kCannotUndo;
    }
    const std::uint64_t firsts = window & ~cont;
    const __m512i starts = _mm512_maskz_compress_epi8(firsts, iota);
    const unsigned count = static_cast<unsigned>(_mm_popcnt_u64(firsts));
    DecodeSixteen(x, starts, 0, count, out + o);
    if (count > 16) DecodeSixteen(x, starts, 1, count - 16, out + o + 16);
    if (count > 32) DecodeSixteen(x, starts, 2, count - 32, out + o + 32);
    if (count > 48) DecodeSixteen(x, starts, 3, count - 48, out + o + 48);
    o += count;
    i += take;
  }
  if (i < n) {
    const std::size_t rest = DecodeLinePlain(in + i, n - i, map, out + o);
    if (rest == kCannotUndo) return kCannotUndo;
    o += rest;
  }
  return o;
}

PEREKOD_AVX512 std::size_t DecodeLineAvx512Of(const unsigned char* in, std::size_t n,
                                              const std::uint8_t* map, char32_t* out) {
  return map ? DecodeLineAvx512<true>(in, n, map, out) : DecodeLineAvx512<false>(in, n, map, out);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // __x86_64__

using LineDecoder = std::size_t (*)(const unsigned char*, std::size_t, const std::uint8_t*,
                                    char32_t*);
#if defined(__x86_64__)
constexpr simd::KernelTable<LineDecoder> kDecodeLine(DecodeLinePlain, DecodeLinePlain,
                                                     DecodeLinePlain, DecodeLinePlain,
                                                     DecodeLineAvx512Of);
constexpr simd::KernelTable<bool> kVector(false, false, false, false, true);
#else
constexpr simd::KernelTable<LineDecoder> kDecodeLine(DecodeLinePlain, DecodeLinePlain,
                                                     DecodeLinePlain, DecodeLinePlain,
                                                     DecodeLinePlain);
constexpr simd::KernelTable<bool> kVector(false, false, false, false, false);
#endif

}  // namespace

std::size_t DecodeUtf8Line(const unsigned char* in, std::size_t n, const std::uint8_t* map,
                           char32_t* out) {
  return kDecodeLine.Get()(in, n, map, out);
}

bool DecodeUtf8LineIsVector() { return kVector.Get(); }

}  // namespace perekod::repair
