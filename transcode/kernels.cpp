// The transcoder's inner loops. The scalar forms are the reference; the vector forms take whole
// blocks they can do at once and hand any other block to the scalar form, so they cannot differ
// from it (the kernel registry, simd/kernels.h, picks the level):
//   avx2    blocks of 32 ASCII bytes are copied as they are (the rest is scalar);
//   avx512  (AVX-512 VBMI2) blocks of 64 bytes: ASCII copied; in a single-byte page, every byte
//           whose character takes two UTF-8 bytes (the Cyrillic letters) is looked up in 128-entry
//           lead/trail tables by one permute each and the pairs squeezed together by a compress;
//           in UTF-8, ASCII mixed with the two-byte letters after 0xd0/0xd1 is checked (every lead
//           followed by exactly one continuation byte), looked up in a 128-entry table and the
//           continuation bytes squeezed out. Blocks with anything else (three-byte forms, other
//           lead bytes, invalid bytes, characters the page lacks) go to the scalar form.
#include "transcode/kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "simd/kernels.h"

namespace perekod::transcode {
namespace {

DecodeTable MakeDecodeTable(Encoding encoding) {
  DecodeTable t;
  const std::array<char16_t, 256>& cps = CodePoints(encoding);
  for (int b = 0; b < 256; ++b) {
    const std::uint32_t cp = cps[b];
    std::uint32_t bytes = 0;
    std::uint32_t length = 0;
    if (cp < 0x80) {
      bytes = cp;
      length = 1;
    } else if (cp < 0x800) {
      bytes = (0xC0 | (cp >> 6)) | ((0x80 | (cp & 0x3F)) << 8);
      length = 2;
    } else {
      bytes = (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | ((0x80 | (cp & 0x3F)) << 16);
      length = 3;
    }
    t.utf8[b] = bytes | (length << 24);
    if (b >= 0x80 && length == 2) {
      t.lead[b - 0x80] = static_cast<std::uint8_t>(bytes & 0xFF);
      t.trail[b - 0x80] = static_cast<std::uint8_t>(bytes >> 8);
    }
  }
  return t;
}

EncodeTable MakeEncodeTable(Encoding encoding) {
  EncodeTable t;
  const std::array<char16_t, 256>& cps = CodePoints(encoding);
  for (int b = 1; b < 256; ++b) t.byte[cps[b]] = static_cast<std::uint8_t>(b);
  for (int i = 0; i < 128; ++i) t.cyrillic[i] = t.byte[0x400 + i];
  return t;
}

// ---- scalar -------------------------------------------------------------------------------

std::size_t DecodeScalar(const DecodeTable& t, const unsigned char* in, std::size_t n,
                         unsigned char* out) {
  unsigned char* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t e = t.utf8[in[i]];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(o, &e, 4);  // the fourth byte is overwritten next or lies past the result
    } else {
      o[0] = static_cast<unsigned char>(e);
      o[1] = static_cast<unsigned char>(e >> 8);
      o[2] = static_cast<unsigned char>(e >> 16);
    }
    o += e >> 24;
  }
  return static_cast<std::size_t>(o - out);
}

Progress EncodeScalar(const EncodeTable& t, const unsigned char* in, std::size_t n,
                      unsigned char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      out[o++] = b;
      ++i;
      continue;
    }
    char32_t cp;
    const int length = DecodeUtf8(in + i, n - i, cp);
    if (length <= 0 || cp >= EncodeTable::kLimit || t.byte[cp] == 0) break;
    out[o++] = t.byte[cp];
    i += static_cast<std::size_t>(length);
  }
  return {i, o};
}

std::size_t ValidateScalar(const unsigned char* in, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (in[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const int length = DecodeUtf8(in + i, n - i, cp);
    if (length <= 0) break;
    i += static_cast<std::size_t>(length);
  }
  return i;
}

// A vector kernel's way out for a block it cannot take: the scalar form over the `block` bytes at
// `i` and up to three more, so that a sequence starting inside the block is seen whole. Returns
// false when the scalar form stopped inside the block (on a character the caller must see, or at
// the end of the input).
bool EncodeBlockScalar(const EncodeTable& t, const unsigned char* in, std::size_t n,
                       unsigned char* out, std::size_t block, std::size_t& i, std::size_t& o) {
  const Progress p = EncodeScalar(t, in + i, std::min(n - i, block + 3), out + o);
  i += p.in;
  o += p.out;
  return p.in >= block;
}

bool ValidateBlockScalar(const unsigned char* in, std::size_t n, std::size_t block,
                         std::size_t& i) {
  const std::size_t done = ValidateScalar(in + i, std::min(n - i, block + 3));
  i += done;
  return done >= block;
}

#if defined(__x86_64__)

// ---- avx2: ASCII blocks -------------------------------------------------------------------

PEREKOD_AVX2 std::size_t DecodeAvx2(const DecodeTable& t, const unsigned char* in,
                                    std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    if (_mm256_movemask_epi8(x) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), x);
      o += 32;
    } else {
      o += DecodeScalar(t, in + i, 32, out + o);
    }
  }
  return o + DecodeScalar(t, in + i, n - i, out + o);
}

PEREKOD_AVX2 Progress EncodeAvx2(const EncodeTable& t, const unsigned char* in, std::size_t n,
                                 unsigned char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i + 32 <= n) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    if (_mm256_movemask_epi8(x) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), x);
      i += 32;
      o += 32;
    } else if (!EncodeBlockScalar(t, in, n, out, 32, i, o)) {
      return {i, o};
    }
  }
  const Progress p = EncodeScalar(t, in + i, n - i, out + o);
  return {i + p.in, o + p.out};
}

PEREKOD_AVX2 std::size_t ValidateAvx2(const unsigned char* in, std::size_t n) {
  std::size_t i = 0;
  while (i + 32 <= n) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    if (_mm256_movemask_epi8(x) == 0) {
      i += 32;
    } else if (!ValidateBlockScalar(in, n, 32, i)) {
      return i;
    }
  }
  return i + ValidateScalar(in + i, n - i);
}

// ---- avx512: ASCII and two-byte letters ---------------------------------------------------

// g++ 12 at -O3 reports its own intrinsics' deliberately undefined sources (_mm256_undefined_*
// inside the 512-to-256-bit extracts) as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Writes the UTF-8 of 32 bytes whose characters take one or two bytes: `first` holds each
// character's only or first byte, `trail` the second, `two` marks the two-byte ones. Returns the
// length written (a whole 64-byte store).
PEREKOD_AVX512 inline std::size_t StorePairs(__m256i first, __m256i trail, std::uint32_t two,
                                             unsigned char* out) {
  const __m512i words = _mm512_or_si512(_mm512_cvtepu8_epi16(first),
                                        _mm512_slli_epi16(_mm512_cvtepu8_epi16(trail), 8));
  const std::uint64_t keep = 0x5555555555555555ULL | _pdep_u64(two, 0xAAAAAAAAAAAAAAAAULL);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, words));
  return 32 + static_cast<std::size_t>(_mm_popcnt_u32(two));
}

PEREKOD_AVX512 std::size_t DecodeAvx512(const DecodeTable& t, const unsigned char* in,
                                        std::size_t n, unsigned char* out) {
  const __m512i lead_lo = _mm512_load_si512(t.lead.data());
  const __m512i lead_hi = _mm512_load_si512(t.lead.data() + 64);
  const __m512i trail_lo = _mm512_load_si512(t.trail.data());
  const __m512i trail_hi = _mm512_load_si512(t.trail.data() + 64);
  std::size_t i = 0;
  std::size_t o = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __mmask64 high = _mm512_movepi8_mask(x);
    if (high == 0) {
      _mm512_storeu_si512(out + o, x);
      o += 64;
      continue;
    }
    // The permutes index by the low seven bits: byte 0x80 + k finds entry k.
    const __m512i lead = _mm512_permutex2var_epi8(lead_lo, x, lead_hi);
    if ((high & ~_mm512_test_epi8_mask(lead, lead)) != 0) {  // a three-byte character
      o += DecodeScalar(t, in + i, 64, out + o);
      continue;
    }
    const __m512i trail = _mm512_permutex2var_epi8(trail_lo, x, trail_hi);
    const __m512i first = _mm512_mask_blend_epi8(high, x, lead);
    o += StorePairs(_mm512_castsi512_si256(first), _mm512_castsi512_si256(trail),
                    static_cast<std::uint32_t>(high), out + o);
    o += StorePairs(_mm512_extracti64x4_epi64(first, 1), _mm512_extracti64x4_epi64(trail, 1),
                    static_cast<std::uint32_t>(high >> 32), out + o);
  }
  return o + DecodeScalar(t, in + i, n - i, out + o);
}

// Classifies the 64 bytes at `in` (with in[64] readable) as ASCII and two-byte letters after
// 0xd0/0xd1. Returns false when the block holds anything else or a lead without its continuation
// byte; otherwise sets `lead` (the leads taken), `take` (the bytes taken: all 64, or 63 when the
// last byte is a lead whose continuation lies past the block) and `index` (for each lead, its
// code point less 0x400).
PEREKOD_AVX512 inline bool ClassifyPairs(const unsigned char* in, __mmask64 high, __mmask64& lead,
                                         std::uint64_t& take, __m512i& index) {
  const __m512i x = _mm512_loadu_si512(in);
  lead = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xFE))),
                                _mm512_set1_epi8(static_cast<char>(0xD0)));
  const __mmask64 cont =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xC0))),
                             _mm512_set1_epi8(static_cast<char>(0x80)));
  if ((lead | cont) != high) return false;
  take = ~0ULL >> (lead >> 63);  // without a branch: a lead ends every other block or so
  lead &= take;
  if ((lead << 1) != cont) return false;
  const __m512i next = _mm512_loadu_si512(in + 1);
  index = _mm512_or_si512(
      _mm512_slli_epi16(_mm512_and_si512(x, _mm512_set1_epi8(1)), 6),
      _mm512_and_si512(next, _mm512_set1_epi8(0x3F)));
  return true;
}

PEREKOD_AVX512 Progress EncodeAvx512(const EncodeTable& t, const unsigned char* in, std::size_t n,
                                     unsigned char* out) {
  const __m512i cyr_lo = _mm512_load_si512(t.cyrillic.data());
  const __m512i cyr_hi = _mm512_load_si512(t.cyrillic.data() + 64);
  std::size_t i = 0;
  std::size_t o = 0;
  while (i + 65 <= n) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __mmask64 high = _mm512_movepi8_mask(x);
    if (high == 0) {
      _mm512_storeu_si512(out + o, x);
      i += 64;
      o += 64;
      continue;
    }
    __mmask64 lead;
    std::uint64_t take;
    __m512i index;
    if (ClassifyPairs(in + i, high, lead, take, index)) {
      const __m512i bytes = _mm512_permutex2var_epi8(cyr_lo, index, cyr_hi);
      if ((lead & ~_mm512_test_epi8_mask(bytes, bytes)) == 0) {  // the page has every letter
        const std::uint64_t keep = (~high | lead) & take;
        _mm512_storeu_si512(out + o,
                            _mm512_maskz_compress_epi8(keep, _mm512_mask_blend_epi8(lead, x, bytes)));
        i += static_cast<std::size_t>(_mm_popcnt_u64(take));
        o += static_cast<std::size_t>(_mm_popcnt_u64(keep));
        continue;
      }
    }
    if (!EncodeBlockScalar(t, in, n, out, 64, i, o)) return {i, o};
  }
  const Progress p = EncodeScalar(t, in + i, n - i, out + o);
  return {i + p.in, o + p.out};
}

// Takes blocks of 64 bytes of ASCII and two-byte characters of any lead (0xc2..0xdf: Latin letters
// with diacritics, modifier letters, Greek, Cyrillic and the like) at a fixed stride, a lead at a
// block's end carried into the next one as the continuation its first byte must be, so that no
// block waits for the one before; the scalar form takes any other block (a longer character, an
// overlong lead, a stray or missing continuation) from the start of the character it begins in.
PEREKOD_AVX512 std::size_t ValidateAvx512(const unsigned char* in, std::size_t n) {
  const __m512i lead_min = _mm512_set1_epi8(static_cast<char>(0xC2));
  const __m512i lead_max = _mm512_set1_epi8(static_cast<char>(0xDF));
  const __m512i cont_bits = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i cont_mark = _mm512_set1_epi8(static_cast<char>(0x80));
  std::size_t i = 0;
  std::uint64_t carry = 0;  // 1: in[i - 1] is a lead whose continuation is in[i]
  while (i + 64 <= n) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __mmask64 high = _mm512_movepi8_mask(x);
    const __mmask64 lead =
        _mm512_cmpge_epu8_mask(x, lead_min) & _mm512_cmple_epu8_mask(x, lead_max);
    const __mmask64 cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, cont_bits), cont_mark);
    if ((lead | cont) == high && ((lead << 1) | carry) == cont) {
      carry = lead >> 63;
      i += 64;
      continue;
    }
    i -= carry;
    carry = 0;
    if (!ValidateBlockScalar(in, n, 64, i)) return i;
  }
  i -= carry;
  return i + ValidateScalar(in + i, n - i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // __x86_64__

#if defined(__x86_64__)
constexpr simd::KernelTable<std::size_t (*)(const DecodeTable&, const unsigned char*, std::size_t,
                                            unsigned char*)>
    kDecode(DecodeScalar, DecodeScalar, DecodeScalar, DecodeAvx2, DecodeAvx512);
constexpr simd::KernelTable<Progress (*)(const EncodeTable&, const unsigned char*, std::size_t,
                                         unsigned char*)>
    kEncode(EncodeScalar, EncodeScalar, EncodeScalar, EncodeAvx2, EncodeAvx512);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kValidate(
    ValidateScalar, ValidateScalar, ValidateScalar, ValidateAvx2, ValidateAvx512);
#else
constexpr simd::KernelTable<std::size_t (*)(const DecodeTable&, const unsigned char*, std::size_t,
                                            unsigned char*)>
    kDecode(DecodeScalar, DecodeScalar, DecodeScalar, DecodeScalar, DecodeScalar);
constexpr simd::KernelTable<Progress (*)(const EncodeTable&, const unsigned char*, std::size_t,
                                         unsigned char*)>
    kEncode(EncodeScalar, EncodeScalar, EncodeScalar, EncodeScalar, EncodeScalar);
constexpr simd::KernelTable<std::size_t (*)(const unsigned char*, std::size_t)> kValidate(
    ValidateScalar, ValidateScalar, ValidateScalar, ValidateScalar, ValidateScalar);
#endif

}  // namespace

const DecodeTable& DecodeTableFor(Encoding single_byte) {
  static const DecodeTable koi = MakeDecodeTable(Encoding::kKoi8r);
  static const DecodeTable win = MakeDecodeTable(Encoding::kWin1251);
  static const DecodeTable dos = MakeDecodeTable(Encoding::kCp866);
  return single_byte == Encoding::kKoi8r ? koi : single_byte == Encoding::kCp866 ? dos : win;
}

const EncodeTable& EncodeTableFor(Encoding single_byte) {
  static const EncodeTable koi = MakeEncodeTable(Encoding::kKoi8r);
  static const EncodeTable win = MakeEncodeTable(Encoding::kWin1251);
  static const EncodeTable dos = MakeEncodeTable(Encoding::kCp866);
  return single_byte == Encoding::kKoi8r ? koi : single_byte == Encoding::kCp866 ? dos : win;
}

std::size_t DecodeRun(const DecodeTable& table, const unsigned char* in, std::size_t n,
                      unsigned char* out) {
  return kDecode.Get()(table, in, n, out);
}

Progress EncodeRun(const EncodeTable& table, const unsigned char* in, std::size_t n,
                   unsigned char* out) {
  return kEncode.Get()(table, in, n, out);
}

std::size_t ValidRun(const unsigned char* in, std::size_t n) { return kValidate.Get()(in, n); }

int DecodeUtf8(const unsigned char* p, std::size_t n, char32_t& cp) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  int length;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t value;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    value = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    value = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= n) return 0;
    const unsigned char c = p[k];
    if (c < lo || c > hi) return -1;
    lo = 0x80;
    hi = 0xBF;
    value = (value << 6) | (c & 0x3F);
  }
  cp = value;
  return length;
}

std::size_t AsciiPrefix(const unsigned char* in, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

}  // namespace perekod::transcode
