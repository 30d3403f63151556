// The keyless line cipher: every byte above the space is moved up (encrypting) or down
// (decrypting) by a shift from a fixed table, chosen by the line's place in a cycle of four lines
// and the byte's position in its line. Spaces and control bytes never change, and encryption never
// produces one, so cipher text keeps the line and spacing structure of the plain text.
//
// The byte rule runs as a vector kernel from the kernel registry (a saturating add or subtract of
// the shifts, kept only where the byte is above 32), over shifts laid out so that any run of up
// to 255 positions reads them contiguously. Lines go from the reader's buffer straight into the
// writer's: whole lines many at a time through a stretch kernel that applies the code-page wrap
// and each line's shifts in one pass (with AVX-512, in blocks of 64 bytes that find their CRs as
// they go, with no call per line).
#include "__Files/line_cipher.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "__Files/file_helpers.h"
#include "__Str/codepages.h"
#include "runtime/io_error.h"
#include "runtime/os.h"
#include "runtime/text_file.h"
#include "simd/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace perekod::files {
namespace {

// The shift table, generated once by the rule below and kept here as constants so that it is the
// same on every machine and build (it is the only link between a cipher text and its decryption).
//
// Rule: a signed counter starts at 3. For each row r = 1..4 and, within it, each position
// c = 1..255 in this order: advance the counter by 1, back to 1 when it passes 7 (it is never reset
// between rows); v = |trunc(sin(r * c) * 13.0) + counter| with sin taken in double on the integer
// r * c in radians; then, in turn, v > 18 becomes 3, v > 17 becomes 8, v > 16 becomes 13; finally
// v < 1 gets 5 added. Every entry lies in 1..16. No product sin(r * c) * 13.0 over this range comes
// within 1e-4 of an integer, so the truncation is immune to the last-bit differences between math
// libraries; line_cipher_test.cpp regenerates the table by this rule and compares.
//
// Row 0 and position 0 of every row are unused and hold 0.
// clang-format off
constexpr ShiftTableType kShiftTable = {{
    // Row 0: unused.
    {{}},
    // Row 1.
    {{
        /* 0x00 */  0, 14, 16,  7,  2, 11,  1, 11, 16, 10,  1,  5,  5,  7, 15, 12,
        /* 0x10 */  2,  6,  2,  2, 13, 13,  4,  6,  5,  6, 10, 14,  6,  4,  7,  1,
        /* 0x20 */ 14, 13,  8,  2,  8,  3,  9,  3, 10,  5,  8,  6,  5, 13,  8,  2,
        /* 0x30 */  7,  9,  1, 13,  8, 12,  6, 10,  3,  9, 13, 14,  4, 11,  7,  5,
        /* 0x40 */ 15, 15,  6,  4, 10,  1, 13, 16,  8,  2,  5,  4,  9, 15, 10,  5,
        /* 0x50 */  6,  1,  5, 14, 12,  2,  7,  4,  7, 12, 13,  4,  6,  7,  3, 15,
        /* 0x60 */ 13,  6,  4,  8,  1, 11,  3,  9,  2,  9,  5,  7,  8, 13,  1,  9,
        /* 0x70 */  8,  3, 15,  8, 10,  7, 10,  1, 11, 13, 12,  2, 11,  6,  7, 16,
        /* 0x80 */ 14,  4,  5,  9,  2, 14, 15,  6,  4,  5,  1, 11, 15,  8,  2,  6,
        /* 0x90 */  1,  7, 14, 10,  5,  7,  3,  9, 13, 12,  3,  7,  6,  5, 13, 13,
        /* 0xa0 */  4,  6,  8,  1, 13,  3,  7,  4,  9,  3,  9,  8, 16,  1, 10,  7,
        /* 0xb0 */  4, 16, 13,  7,  9, 10,  1, 13, 13, 10,  5, 11,  4,  9, 16, 12,
        /* 0xc0 */  2,  5,  8,  4, 15, 14,  4,  5,  4,  1, 12, 15,  6,  4,  6,  3,
        /* 0xd0 */  8, 14,  9,  2,  7,  1, 11, 13, 11,  1,  8,  5,  7,  8, 12,  2,
        /* 0xe0 */  7,  8,  3, 15,  3,  5,  6,  9,  1, 11,  8, 14,  3, 10,  5,  7,
        /* 0xf0 */ 13, 16,  6, 10,  9,  3, 14, 13,  8,  2, 11,  2, 11, 16, 10,  5,
    }},
    // Row 2.
    {{
        /* 0x00 */  0,  8,  8,  1, 15,  3,  1,  8,  4,  8, 13,  3,  7, 14,  9,  5,
        /* 0x10 */  8,  8,  9,  7, 14,  5,  7, 12,  7,  5, 16,  2,  5,  3,  2,  7,
        /* 0x20 */ 14,  4,  6, 16, 10, 11,  9,  9,  8,  9, 15,  5,  1, 13,  7,  1,
        /* 0x30 */ 13,  1,  1, 13,  2,  6, 16,  5,  5, 13,  4, 10, 10, 10,  7, 10,
        /* 0x40 */ 16, 11,  2, 14,  6,  3,  8,  5,  5, 14,  1,  5, 13,  6,  4, 11,
        /* 0x50 */  4,  9, 11, 11,  6, 11, 10, 10,  3, 15,  5,  4,  3,  6,  4, 15,
        /* 0x60 */  5,  4,  8,  6, 10, 12,  5,  8, 12, 12,  5,  5, 11,  9,  5, 16,
        /* 0x70 */  4,  5, 13,  6,  2, 16,  1,  2,  3,  5,  9, 13,  6,  7, 14, 12,
        /* 0x80 */ 11,  6, 11,  8,  6, 13,  3,  1, 14,  5,  1, 13,  1,  1, 13,  1,
        /* 0x90 */  8, 14,  7,  6, 15,  6, 10,  8, 12,  7,  7,  8,  9,  5, 15,  4,
        /* 0xa0 */  5,  8,  2,  7, 14,  2,  7, 15,  7,  5,  9,  7,  9,  9, 13,  6,
        /* 0xb0 */  8, 11,  8,  2, 16,  3,  1,  3,  4,  6, 15,  3,  5, 13,  8, 11,
        /* 0xc0 */ 10,  8,  8, 10, 14,  5,  3, 12,  8,  3, 13,  2,  2, 13,  3,  5,
        /* 0xd0 */ 16,  3,  4,  8,  2, 10, 11,  9,  7, 11, 15, 11,  4, 13,  7,  4,
        /* 0xe0 */  8,  1,  3, 14,  2,  4, 13,  4,  3, 12,  3,  9, 12,  9,  6, 12,
        /* 0xf0 */  9, 10,  5, 14,  6,  5,  3,  8,  2, 15,  2,  2,  8,  5,  9, 13,
    }},
    // Row 3.
    {{
        /* 0x00 */  0,  4,  1, 10,  5, 15,  8, 12,  8, 16,  7,  8,  5, 13,  9, 14,
        /* 0x10 */  5, 13,  1, 12,  2,  4,  3,  3,  8,  1, 13,  7, 11,  7, 15,  7,
        /* 0x20 */  8,  5, 13, 10, 15,  7, 15,  2, 14,  4,  6,  1,  4,  6,  4, 11,
        /* 0x30 */  5,  9,  6, 14,  6,  8,  5, 13, 10, 15,  8, 16,  4, 16,  6,  8,
        /* 0x40 */  1,  6,  4,  6,  9,  3,  8,  4, 13,  5, 13,  5, 13, 10, 15,  8,
        /* 0x50 */ 13,  5, 13,  8, 10,  3,  8,  2,  7,  7,  1,  6,  2, 11,  3, 16,
        /* 0x60 */  4, 12, 10, 15,  8, 13,  6,  8,  9, 11,  5, 10,  5,  9,  6,  1,
        /* 0x70 */  3,  5,  9,  2, 14,  2, 11,  9, 15,  8, 13,  6,  3, 10, 13,  6,
        /* 0x80 */ 12,  2, 11,  4,  3,  2,  2,  7,  5, 12,  1, 10,  8, 14,  8, 13,
        /* 0x90 */  6,  3, 11, 14,  8, 14,  3, 13,  2,  5,  5,  3,  5,  2, 10,  1,
        /* 0xa0 */  9,  7, 13,  7, 13,  6,  3, 11, 14,  9, 15,  5, 15,  5,  7,  2,
        /* 0xb0 */  5,  4,  5,  8,  3,  7,  5, 12,  6, 16,  6,  3, 11, 14,  9, 16,
        /* 0xc0 */  6, 16,  2,  9,  4,  7,  1,  6,  6,  5,  5,  3, 10,  4, 15,  5,
        /* 0xd0 */  3, 11, 14,  9, 16,  7, 13,  3, 10,  6,  9,  1,  8,  5,  7,  3,
        /* 0xe0 */  1,  8,  3, 13,  3,  8, 10, 14,  9, 16,  7,  8,  4, 11,  7, 11,
        /* 0xf0 */  3, 10,  3,  8,  1,  1,  6,  1, 11,  2, 16,  9, 13,  9, 16,  7,
    }},
    // Row 4.
    {{
        /* 0x00 */  0,  3,  3,  5,  1, 14,  7,  8, 13,  5, 10,  2,  6, 16,  1,  3,
        /* 0x10 */  8, 10,  5, 10,  8, 14,  6,  3, 13,  4,  1, 16,  6,  9, 14, 11,
        /* 0x20 */ 11,  3,  6, 13,  5,  3, 13,  9,  5, 11,  7, 15,  7,  9, 14,  3,
        /* 0x30 */  5, 13,  5,  9,  8, 10, 12,  5,  5,  8,  2,  3, 14,  8,  6, 13,
        /* 0x40 */  6, 15,  2,  8, 15,  1,  5,  8,  4,  3, 10,  9, 12,  6,  4,  3,
        /* 0x50 */  4,  3, 15,  7,  6, 14,  5,  9,  3,  7, 16,  5,  1,  3,  9,  3,
        /* 0x60 */ 11,  8, 13,  8,  4, 13,  3,  2, 16,  5,  7, 15, 11, 10,  5,  7,
        /* 0x70 */ 13,  2,  2, 13,  8,  4, 12,  7, 14,  9, 10, 14,  1,  2, 13,  4,
        /* 0x80 */  8, 10, 10, 10,  6,  6,  8,  3,  5, 14,  7,  4, 14,  6, 14,  3,
        /* 0x90 */  9, 15,  5,  1,  8,  3,  1, 11,  9, 11,  8,  5,  3,  3,  4, 15,
        /* 0xa0 */  6,  5, 15,  5,  8,  5,  8, 15,  2,  5,  3,  8,  2, 12,  8, 12,
        /* 0xb0 */  9,  4, 12,  1,  4, 16,  4,  6, 16, 11,  8,  6,  7, 16,  3,  5,
        /* 0xc0 */ 13,  7,  3, 14,  7, 12, 11, 11, 13,  5,  3, 13,  3,  7, 11, 10,
        /* 0xd0 */  9,  8,  7, 13,  5,  6, 14,  6,  4, 15,  6, 13,  5, 10, 14,  2,
        /* 0xe0 */  2,  8,  2,  5, 12,  9, 10,  9,  6,  8,  1,  6, 15,  4,  4, 16,
        /* 0xf0 */  5,  6,  6,  9, 15,  3,  2,  3,  7,  1, 13,  8, 10, 11,  5, 12,
    }},
}};
// clang-format on

constexpr std::size_t kPositions = 255;  // positions served by one row of the table

// Normalises a row number to 1..4 (callers pass 1..4; anything else is taken modulo 4).
int RowIndex(int row) { return ((row - 1) % 4 + 4) % 4 + 1; }

// Each row's shifts for positions 1, 2, ..., 255, 1, 2, ..., 254 in a row: entry j serves the
// position (j % 255) + 1, so the shifts of up to 255 consecutive positions starting anywhere in
// the cycle lie side by side.
constexpr std::size_t kCycled = 2 * kPositions;
using CycledRows = std::array<std::array<std::uint8_t, kCycled>, 5>;

constexpr CycledRows MakeCycledRows() {
  CycledRows rows{};
  for (std::size_t r = 1; r <= 4; ++r) {
    for (std::size_t j = 0; j < kCycled; ++j) rows[r][j] = kShiftTable[r][j % kPositions + 1];
  }
  return rows;
}
constexpr CycledRows kCycledRows = MakeCycledRows();

// The byte rule over n bytes: out[j] = in[j] when in[j] <= 32, else in[j] + k[j] capped at 255
// (encrypting) or in[j] - k[j] floored at 0 (decrypting). `out` may be `in`. One kernel per
// level of the kernel registry; all give the plain loop's bytes.
using ShiftRunFn = void (*)(const unsigned char* in, unsigned char* out, const std::uint8_t* k,
                            std::size_t n);

void EncryptRunPlain(const unsigned char* in, unsigned char* out, const std::uint8_t* k,
                     std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    const int b = in[j];
    const int v = b + k[j];
    out[j] = static_cast<unsigned char>(b <= 32 ? b : (v < 255 ? v : 255));
  }
}

void DecryptRunPlain(const unsigned char* in, unsigned char* out, const std::uint8_t* k,
                     std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    const int b = in[j];
    const int v = b - k[j];
    out[j] = static_cast<unsigned char>(b <= 32 ? b : (v > 0 ? v : 0));
  }
}

#if defined(__SSE2__)
// Saturating byte arithmetic is exactly the rule's cap at 255 and floor at 0; a byte above 32 is
// one that max(b, 33) leaves alone.
template <bool kDecrypt>
void ShiftRunSse2(const unsigned char* in, unsigned char* out, const std::uint8_t* k,
                  std::size_t n) {
  const __m128i above = _mm_set1_epi8(33);
  std::size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + j));
    const __m128i moved = kDecrypt ? _mm_subs_epu8(b, s) : _mm_adds_epu8(b, s);
    const __m128i shifts = _mm_cmpeq_epi8(_mm_max_epu8(b, above), b);
    const __m128i r = _mm_or_si128(_mm_and_si128(shifts, moved), _mm_andnot_si128(shifts, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), r);
  }
  if (kDecrypt) {
    DecryptRunPlain(in + j, out + j, k + j, n - j);
  } else {
    EncryptRunPlain(in + j, out + j, k + j, n - j);
  }
}
#endif

#if defined(__x86_64__)
template <bool kDecrypt>
PEREKOD_AVX2 void ShiftRunAvx2(const unsigned char* in, unsigned char* out, const std::uint8_t* k,
                               std::size_t n) {
  const __m256i above = _mm256_set1_epi8(33);
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + j));
    const __m256i moved = kDecrypt ? _mm256_subs_epu8(b, s) : _mm256_adds_epu8(b, s);
    const __m256i shifts = _mm256_cmpeq_epi8(_mm256_max_epu8(b, above), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blendv_epi8(b, moved, shifts));
  }
  ShiftRunSse2<kDecrypt>(in + j, out + j, k + j, n - j);
}

// A masked load and store take the tail too, so a short line costs one step.
template <bool kDecrypt>
PEREKOD_AVX512 void ShiftRunAvx512(const unsigned char* in, unsigned char* out,
                                   const std::uint8_t* k, std::size_t n) {
  const __m512i above = _mm512_set1_epi8(32);
  for (std::size_t j = 0; j < n; j += 64) {
    const std::size_t left = n - j;
    const __mmask64 take =
        left >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left));
    const __m512i b = _mm512_maskz_loadu_epi8(take, in + j);
    const __m512i s = _mm512_maskz_loadu_epi8(take, k + j);
    const __mmask64 shifts = _mm512_cmpgt_epu8_mask(b, above) & take;
    const __m512i moved = kDecrypt ? _mm512_subs_epu8(b, s) : _mm512_adds_epu8(b, s);
    _mm512_mask_storeu_epi8(out + j, take, _mm512_mask_mov_epi8(b, shifts, moved));
  }
}
#endif

#if defined(__x86_64__)
constexpr simd::KernelTable<ShiftRunFn> kEncryptRun(EncryptRunPlain, ShiftRunSse2<false>,
                                                    ShiftRunSse2<false>, ShiftRunAvx2<false>,
                                                    ShiftRunAvx512<false>);
constexpr simd::KernelTable<ShiftRunFn> kDecryptRun(DecryptRunPlain, ShiftRunSse2<true>,
                                                    ShiftRunSse2<true>, ShiftRunAvx2<true>,
                                                    ShiftRunAvx512<true>);
#elif defined(__SSE2__)
constexpr simd::KernelTable<ShiftRunFn> kEncryptRun(EncryptRunPlain, ShiftRunSse2<false>,
                                                    ShiftRunSse2<false>, ShiftRunSse2<false>);
constexpr simd::KernelTable<ShiftRunFn> kDecryptRun(DecryptRunPlain, ShiftRunSse2<true>,
                                                    ShiftRunSse2<true>, ShiftRunSse2<true>);
#else
constexpr simd::KernelTable<ShiftRunFn> kEncryptRun(EncryptRunPlain, EncryptRunPlain,
                                                    EncryptRunPlain, EncryptRunPlain);
constexpr simd::KernelTable<ShiftRunFn> kDecryptRun(DecryptRunPlain, DecryptRunPlain,
                                                    DecryptRunPlain, DecryptRunPlain);
#endif

// Applies the byte rule to the `n` bytes at `in`, whose first byte stands at position
// `first_pos` (>= 1) of its line, with the shifts of table row `row` (1..4), writing them to
// `out` (which may be `in`). Positions beyond 255 cycle through 1..255.
void ShiftBytes(const unsigned char* in, unsigned char* out, std::size_t n, std::size_t row,
                std::size_t first_pos, bool decrypt) {
  const ShiftRunFn run_fn = decrypt ? kDecryptRun.Get() : kEncryptRun.Get();
  std::size_t at = (first_pos - 1) % kPositions;  // index of the first shift in the cycled row
  while (n > 0) {
    const std::size_t run = std::min(n, kPositions);
    run_fn(in, out, kCycledRows[row].data() + at, run);
    in += run;
    out += run;
    n -= run;
    at = (at + run) % kPositions;
  }
}

// A line is streamed in pieces of at most this many bytes, so memory stays flat however long a
// line is. A line that fits in one piece is written whole or not at all.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

// Converts the n bytes of a piece of a line of row `row` whose first byte stands at position
// `first_pos`, from `in` to `out` (which may be `in`). Both code-page maps work byte by byte, so
// applying them per piece equals applying them to the whole line.
void CryptBytes(const char* in, char* out, std::size_t n, std::size_t row, std::size_t first_pos,
                bool decrypt, bool dos_wrap) {
  if (n == 0) return;
  if (dos_wrap && !decrypt) {
    str::WinToDosBytes(in, out, n);
    in = out;
  }
  ShiftBytes(reinterpret_cast<const unsigned char*>(in), reinterpret_cast<unsigned char*>(out), n,
             row, first_pos, decrypt);
  if (dos_wrap && decrypt) str::DosToWinBytes(out, out, n);
}

void CryptPiece(std::string& piece, std::size_t row, std::size_t first_pos, bool decrypt,
                bool dos_wrap) {
  CryptBytes(piece.data(), piece.data(), piece.size(), row, first_pos, decrypt, dos_wrap);
}

enum class LineResult { kWritten, kFailed, kLossy };

// Reads, converts and writes the current line of `input` (table row `row`), piece by piece, with
// a check of each piece: a piece whose conversion the opposite direction would not undo gives
// kLossy before that piece is written. A read or write failure gives kFailed and its code in
// `error` (`reading` set for a read). A line longer than one piece that fails part-way leaves its
// first pieces in the output without a line break; it is not counted as written. `piece`,
// `original` and `back` are scratch strings.
LineResult CryptLineChecked(rt::TextReader& input, rt::TextWriter& output, std::size_t row,
                            bool decrypt, bool dos_wrap, std::string& piece, std::string& original,
                            std::string& back, rt::IoCode& error, bool& reading) {
  std::size_t done_bytes = 0;  // bytes of this line already handled: positions continue
  bool line_done = false;
  do {
    try {
      line_done = input.ReadLinePiece(piece, kPieceBytes);
    } catch (const rt::IoError& e) {
      error = e.code();
      reading = true;
      return LineResult::kFailed;
    }
    original = piece;
    CryptPiece(piece, row, done_bytes + 1, decrypt, dos_wrap);
    back = piece;
    CryptPiece(back, row, done_bytes + 1, !decrypt, dos_wrap);
    if (back != original) return LineResult::kLossy;
    try {
      if (line_done && done_bytes == 0) {
        output.WriteLine(piece);
      } else {
        output.Write(piece);
        if (line_done) output.WriteLineBreak();
      }
    } catch (const rt::IoError& e) {
      error = e.code();
      return LineResult::kFailed;
    }
    done_bytes += piece.size();
  } while (!line_done);
  return LineResult::kWritten;
}

// The same without the check: each piece goes from the reader's buffer through the code-page map
// and the kernel straight into the writer's buffer, as much at a time as the room there takes.
// A failure part-way leaves the first bytes of the line in the output without a line break; the
// line is not counted as written.
LineResult CryptLine(rt::TextReader& input, rt::TextWriter& output, std::size_t row, bool decrypt,
                     bool dos_wrap, rt::IoCode& error, bool& reading) {
  std::size_t done_bytes = 0;
  bool line_done = false;
  std::string_view piece;
  do {
    try {
      line_done = input.ReadLinePieceView(piece);
    } catch (const rt::IoError& e) {
      error = e.code();
      reading = true;
      return LineResult::kFailed;
    }
    try {
      while (!piece.empty()) {
        std::size_t room = 0;
        char* at = output.Reserve(room);
        const std::size_t n = std::min(room, piece.size());
        CryptBytes(piece.data(), at, n, row, done_bytes + 1, decrypt, dos_wrap);
        output.Commit(n);
        done_bytes += n;
        piece.remove_prefix(n);
      }
      if (line_done) output.WriteLineBreak();
    } catch (const rt::IoError& e) {
      error = e.code();
      return LineResult::kFailed;
    }
  } while (!line_done);
  return LineResult::kWritten;
}

// Where a run of whole lines stands: the row of the current line, the position of its next byte
// (1..255: positions beyond 255 cycle), whether the next byte is the LF of a CR LF just handled,
// and the lines ended so far.
struct LineCursor {
  std::size_t row = 1;
  std::size_t pos = 1;
  bool lf_next = false;
  std::uint64_t ended = 0;
};

// The cipher over a stretch of whole lines ended by CR LF, cut anywhere (the cursor carries on to
// the next stretch): the n bytes at `in` go to `out` (not overlapping) with the code-page wrap
// (WinToDos before the shift when encrypting, DosToWin after it when decrypting) and the shifts
// of each line's row and positions. CR and LF are below 33 and below 128, so neither the shift
// nor the maps touch them. One kernel per level of the kernel registry; all give the plain
// loop's bytes and cursor.
using CryptStretchFn = void (*)(const char* in, char* out, std::size_t n, LineCursor& c,
                                bool decrypt, bool dos_wrap);

// The plain loop: byte by byte.
void CryptStretchPlain(const char* in_chars, char* out_chars, std::size_t n, LineCursor& c,
                       bool decrypt, bool dos_wrap) {
  const auto* in = reinterpret_cast<const unsigned char*>(in_chars);
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  const std::array<std::uint8_t, 256>& to_dos = str::WinToDosTable();
  const std::array<std::uint8_t, 256>& to_win = str::DosToWinTable();
  std::size_t at = (c.pos - 1) % kPositions;  // the shift's index in the cycled row
  for (std::size_t i = 0; i < n; ++i) {
    int b = in[i];
    if (c.lf_next) {  // the LF of a pair: no position of any line
      c.lf_next = false;
    } else if (b == '\r') {
      c.lf_next = true;
      ++c.ended;
      c.row = c.row % 4 + 1;
      at = 0;
    } else {
      if (dos_wrap && !decrypt) b = to_dos[b];
      if (b > 32) {
        const int k = kCycledRows[c.row][at];
        b = decrypt ? std::max(b - k, 0) : std::min(b + k, 255);
      }
      if (dos_wrap && decrypt) b = to_win[b];
      at = at + 1 == kPositions ? 0 : at + 1;
    }
    out[i] = static_cast<unsigned char>(b);
  }
  c.pos = at + 1;
}

// The older levels: the map (or a copy) over the whole stretch, the run kernel line by line, each
// line's end found by memchr, and the map back.
void CryptStretchByLines(const char* in, char* out, std::size_t n, LineCursor& c, bool decrypt,
                         bool dos_wrap) {
  if (dos_wrap && !decrypt) {
    str::WinToDosBytes(in, out, n);
  } else {
    std::memcpy(out, in, n);
  }
  std::size_t i = 0;
  if (c.lf_next && n > 0) {
    c.lf_next = false;
    i = 1;
  }
  while (i < n) {
    const void* cr = std::memchr(out + i, '\r', n - i);
    const std::size_t end =
        cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - out) : n;
    auto* bytes = reinterpret_cast<unsigned char*>(out + i);
    ShiftBytes(bytes, bytes, end - i, c.row, c.pos, decrypt);
    c.pos = (c.pos - 1 + (end - i)) % kPositions + 1;
    if (cr == nullptr) break;
    ++c.ended;
    c.row = c.row % 4 + 1;
    c.pos = 1;
    i = end + 1;
    if (i < n) {
      ++i;  // the LF of the pair
    } else {
      c.lf_next = true;
    }
  }
  if (dos_wrap && decrypt) str::DosToWinBytes(out, out, n);
}

#if defined(__x86_64__)
// A 256-byte map as four 64-byte permutes: two for each half, chosen by the byte's top bit.
struct Map512 {
  __m512i t0, t1, t2, t3;
};

PEREKOD_AVX512 Map512 LoadMap512(const std::array<std::uint8_t, 256>& map) {
  return {_mm512_loadu_si512(map.data()), _mm512_loadu_si512(map.data() + 64),
          _mm512_loadu_si512(map.data() + 128), _mm512_loadu_si512(map.data() + 192)};
}

PEREKOD_AVX512 inline __m512i ApplyMap512(const Map512& m, __m512i b) {
  const __m512i low = _mm512_permutex2var_epi8(m.t0, b, m.t1);
  const __m512i high = _mm512_permutex2var_epi8(m.t2, b, m.t3);
  return _mm512_mask_mov_epi8(low, _mm512_movepi8_mask(b), high);
}

// Each row's cycled shifts behind 72 bytes of padding, so that a load may start up to 65 bytes
// before a row: the shifts of a line that begins at byte o of a 64-byte block are the 64 bytes
// from its row's start - o. The padding's bytes only ever meet a line's LF (below 33, kept).
constexpr std::size_t kPad = 72;
struct PaddedRows {
  alignas(64) std::array<std::array<std::uint8_t, kPad + kCycled>, 5> rows;
  const std::uint8_t* Row(std::size_t r) const noexcept { return rows[r].data() + kPad; }
};

constexpr PaddedRows MakePaddedRows() {
  PaddedRows p{};
  for (std::size_t r = 1; r <= 4; ++r) {
    for (std::size_t j = 0; j < kCycled; ++j) p.rows[r][kPad + j] = kCycledRows[r][j];
  }
  return p;
}
constexpr PaddedRows kPaddedRows = MakePaddedRows();

// One pass over the stretch in blocks of 64 bytes, whatever the lines: the block's shifts start as
// the current line's and, from each line start (two bytes after a CR) on, are the new line's. The
// block's CRs come from the same load as its bytes; its first CR is taken without a branch, so
// the usual block (no CR or one) costs the same, and only a block with more CRs loops.
//
// `base` points at the current line's shift for the block's first byte: shifts of that line for
// bytes 0..63 are base[0..63]. Its distance from the row start (-1 when the block begins with the
// LF of a pair, else 0..254) is the cursor's position.
template <bool kDecrypt, bool kWrap>
PEREKOD_AVX512 void CryptStretchAvx512(const unsigned char* in, unsigned char* out, std::size_t n,
                                       LineCursor& c) {
  const __m512i above = _mm512_set1_epi8(32);
  const __m512i cr = _mm512_set1_epi8('\r');
  Map512 map{};
  if (kWrap) map = LoadMap512(kDecrypt ? str::DosToWinTable() : str::WinToDosTable());
  std::size_t row = c.row;
  const std::uint8_t* base =
      kPaddedRows.Row(row) +
      (c.lf_next ? -1 : static_cast<std::ptrdiff_t>((c.pos - 1) % kPositions));
  std::uint64_t ended = c.ended;
  for (std::size_t i = 0; i < n; i += 64) {
    const std::size_t left = n - i;
    const unsigned len = left < 64 ? static_cast<unsigned>(left) : 64;
    const __mmask64 take = _bzhi_u64(~std::uint64_t{0}, len);
    const __m512i raw = _mm512_maskz_loadu_epi8(take, in + i);
    const std::uint64_t crs = _mm512_cmpeq_epi8_mask(raw, cr) & take;
    __m512i s = _mm512_loadu_si512(base);
    // The first CR: the line from o = t + 2 on takes the next row from its position 1. No CR
    // gives o = 66, which takes no byte and keeps row and base.
    const unsigned o = static_cast<unsigned>(crs != 0 ? __builtin_ctzll(crs) : 64) + 2;
    const bool has = crs != 0;
    row = has ? row % 4 + 1 : row;
    base = has ? kPaddedRows.Row(row) - o : base;
    ended += has ? 1 : 0;
    s = _mm512_mask_loadu_epi8(s, ~_bzhi_u64(~std::uint64_t{0}, o), base);
    for (std::uint64_t more = crs & (crs - 1); more != 0; more &= more - 1) {
      const unsigned next = static_cast<unsigned>(__builtin_ctzll(more)) + 2;
      row = row % 4 + 1;
      base = kPaddedRows.Row(row) - next;
      ++ended;
      s = _mm512_mask_loadu_epi8(s, ~_bzhi_u64(~std::uint64_t{0}, next), base);
    }
    const __m512i b = kWrap && !kDecrypt ? ApplyMap512(map, raw) : raw;
    const __m512i moved = kDecrypt ? _mm512_subs_epu8(b, s) : _mm512_adds_epu8(b, s);
    __m512i r = _mm512_mask_mov_epi8(b, _mm512_cmpgt_epu8_mask(b, above), moved);
    if (kWrap && kDecrypt) r = ApplyMap512(map, r);
    _mm512_mask_storeu_epi8(out + i, take, r);
    // The next block's shifts; positions beyond 255 cycle (base stays below row start + 319).
    base += len;
    if (base >= kPaddedRows.Row(row) + kPositions) base -= kPositions;
  }
  const std::ptrdiff_t at = base - kPaddedRows.Row(row);
  c.row = row;
  c.lf_next = at < 0;
  c.pos = at < 0 ? 1 : static_cast<std::size_t>(at) + 1;
  c.ended = ended;
}

PEREKOD_AVX512 void CryptStretchAvx512Any(const char* in, char* out, std::size_t n, LineCursor& c,
                                          bool decrypt, bool dos_wrap) {
  const auto* from = reinterpret_cast<const unsigned char*>(in);
  auto* to = reinterpret_cast<unsigned char*>(out);
  if (decrypt) {
    dos_wrap ? CryptStretchAvx512<true, true>(from, to, n, c)
             : CryptStretchAvx512<true, false>(from, to, n, c);
  } else {
    dos_wrap ? CryptStretchAvx512<false, true>(from, to, n, c)
             : CryptStretchAvx512<false, false>(from, to, n, c);
  }
}

constexpr simd::KernelTable<CryptStretchFn> kCryptStretch(CryptStretchPlain, CryptStretchByLines,
                                                          CryptStretchByLines, CryptStretchByLines,
                                                          CryptStretchAvx512Any);
#else
constexpr simd::KernelTable<CryptStretchFn> kCryptStretch(CryptStretchPlain, CryptStretchByLines,
                                                          CryptStretchByLines, CryptStretchByLines);
#endif

// Whole lines from TextReader::ReadLinesView into the writer's buffer, as much at a time as its
// room takes, through the stretch kernel, and committed. A write failure raises rt::IoError with
// the lines of the committed stretches counted.
void CryptWholeLines(std::string_view lines, rt::TextWriter& output, LineCursor& c, bool decrypt,
                     bool dos_wrap) {
  const CryptStretchFn stretch = kCryptStretch.Get();
  while (!lines.empty()) {
    std::size_t room = 0;
    char* at = output.Reserve(room);
    const std::size_t n = std::min(room, lines.size());
    stretch(lines.data(), at, n, c, decrypt, dos_wrap);
    output.Commit(n);
    lines.remove_prefix(n);
  }
}

}  // namespace

const ShiftTableType& ShiftTable() { return kShiftTable; }

std::uint8_t ShiftAt(int row, std::size_t pos) {
  return kShiftTable[static_cast<std::size_t>(RowIndex(row))][(pos - 1) % kPositions + 1];
}

void ShiftLine(std::string& line, int row, bool decrypt) {
  auto* bytes = reinterpret_cast<unsigned char*>(line.data());
  ShiftBytes(bytes, bytes, line.size(), static_cast<std::size_t>(RowIndex(row)), 1, decrypt);
}

CryptRun CryptLines(const CryptSettings& settings, rt::TextReader& input, rt::TextWriter& output) {
  CryptRun run;
  LineCursor cursor;  // cursor.row: the row of the next line
  std::string piece, original, back;  // scratch of the checked form
  for (;;) {
    if (input.Eof()) {
      run.complete = true;
      return run;
    }
    if (!settings.stop_when_lossy) {
      // Whole lines in the reader's buffer go many at a time.
      std::string_view lines;
      try {
        lines = input.ReadLinesView();
      } catch (const rt::IoError& e) {
        run.error = e.code();
        run.error_reading = true;
        return run;
      }
      if (!lines.empty()) {
        const std::uint64_t before = cursor.ended;
        try {
          CryptWholeLines(lines, output, cursor, settings.decrypt, settings.dos_wrap);
        } catch (const rt::IoError& e) {
          run.lines += cursor.ended - before;
          run.error = e.code();
          return run;
        }
        run.lines += cursor.ended - before;
        continue;
      }
    }
    // Every line takes a row, empty lines included.
    const std::size_t row = cursor.row;
    cursor.row = cursor.row % 4 + 1;
    const LineResult result =
        settings.stop_when_lossy
            ? CryptLineChecked(input, output, row, settings.decrypt, settings.dos_wrap, piece,
                               original, back, run.error, run.error_reading)
            : CryptLine(input, output, row, settings.decrypt, settings.dos_wrap, run.error,
                        run.error_reading);
    switch (result) {
      case LineResult::kWritten:
        ++run.lines;
        break;
      case LineResult::kFailed:
        return run;
      case LineResult::kLossy:
        run.lossy = true;
        return run;
    }
  }
}

std::int32_t CryptTextFile(bool Decrypt, bool DosWrap, bool InPlace, const std::string& InputName,
                           const std::string& OutputName) {
  rt::TextReader input;
  if (input.Open(InputName) != rt::kOk) return 0;  // silent: nothing created, written or deleted

  rt::TextWriter output;
  // The share rule makes this fail with code 32 when OutputName is InputName (the reader holds
  // it open), so a file is never encrypted onto itself and keeps its contents.
  if (const rt::IoCode code = output.Create(OutputName); code != rt::kOk) {
    input.Close();
    rt::ThrowIoError(code);
  }

  CryptRun run;
  try {
    run = CryptLines({.decrypt = Decrypt, .dos_wrap = DosWrap, .stop_when_lossy = false}, input,
                     output);
  } catch (...) {  // testing for the end failed
    output.CloseQuietly();
    input.Close();
    throw;
  }

  // Close failures are not reported. A failed close of the output (its final flush) does mean the
  // output is incomplete, though, so it must not be copied over the input.
  bool output_closed = true;
  try {
    output.Close();
  } catch (const rt::IoError&) {
    output_closed = false;
  }
  input.Close();

  if (run.complete && output_closed && InPlace) {
    if (CopyFileByBlocks(OutputName, InputName)) rt::os::DeleteFileQuietly(OutputName);
  }
  // Saturates rather than overflowing on inputs of more than 2^31 - 1 lines.
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(run.lines, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace perekod::files
