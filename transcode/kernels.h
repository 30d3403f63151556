// The transcoder's inner loops and the tables they run on, in a plain form and in vector forms
// chosen at run time by the kernel registry. Every form gives exactly the plain form's result;
// tests run each level the machine supports (testing/kernel_levels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "transcode/encoding.h"

namespace perekod::transcode {

// Room a decode kernel may write past its output, and an encode kernel past its output.
inline constexpr std::size_t kKernelSlack = 128;

// Single-byte page -> UTF-8.
struct DecodeTable {
  // The UTF-8 form of every byte: its bytes in the low three bytes (first byte lowest), its length
  // (1..3) in bits 24..31.
  std::array<std::uint32_t, 256> utf8{};
  // For bytes 0x80 + i: the first and second byte of a two-byte UTF-8 form, or 0 in `lead` when
  // the character takes three bytes.
  alignas(64) std::array<std::uint8_t, 128> lead{};
  alignas(64) std::array<std::uint8_t, 128> trail{};
};

// UTF-8 -> single-byte page.
struct EncodeTable {
  // Code points below kLimit (every character of the three pages is): the byte of the page, or 0
  // when the page lacks the character (U+0000 itself is byte 0, handled as ASCII).
  static constexpr char32_t kLimit = 0x2600;
  std::array<std::uint8_t, kLimit> byte{};
  // byte[0x400 + i], aligned for the vector kernels: the letters that take two UTF-8 bytes after
  // the lead bytes 0xd0 and 0xd1.
  alignas(64) std::array<std::uint8_t, 128> cyrillic{};
};

const DecodeTable& DecodeTableFor(Encoding single_byte);
const EncodeTable& EncodeTableFor(Encoding single_byte);

// How far an encode kernel got: bytes consumed and bytes written (one per character).
struct Progress {
  std::size_t in = 0;
  std::size_t out = 0;
};

// The kernels below run at the level of the process's kernel registry (simd/kernels.h): plain
// loops up to SSSE3, then AVX2 and AVX-512 forms.

// Writes the UTF-8 form of in[0, n) to `out` (room: 3 * n + kKernelSlack); returns its length.
std::size_t DecodeRun(const DecodeTable& table, const unsigned char* in, std::size_t n,
                      unsigned char* out);
// Converts the characters at the start of in[0, n) into the page's bytes (room: n + kKernelSlack)
// and stops before the first one that is not a complete, valid UTF-8 sequence of a character the
// page holds (or at n). The caller deals with that one and calls again after it.
Progress EncodeRun(const EncodeTable& table, const unsigned char* in, std::size_t n,
                   unsigned char* out);
// The length of the longest prefix of in[0, n) made of complete, valid UTF-8 sequences.
std::size_t ValidRun(const unsigned char* in, std::size_t n);

// One UTF-8 sequence at the start of p[0, n), by RFC 3629 (no overlong forms, no surrogates,
// nothing above U+10FFFF): its length (1..4) with `cp` set; 0 when p[0, n) is a valid beginning
// cut off by n; -1 when it is invalid (then `cp` is unset).
int DecodeUtf8(const unsigned char* p, std::size_t n, char32_t& cp);

// The length of the longest prefix of in[0, n) holding no byte above 0x7f.
std::size_t AsciiPrefix(const unsigned char* in, std::size_t n);

}  // namespace perekod::transcode
