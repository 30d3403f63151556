// Counting kernels for the transcoder's positions: how many bytes of a stretch are a given byte,
// a CR LF pair, a line break or the first byte of a UTF-8 character. Each has a plain form and vector forms in
// one KernelTable of the registry (simd/kernels.h), so the level follows the process's choice and
// the tests run every level the machine has. Every form gives exactly the plain form's count.
#pragma once

#include <cstddef>

namespace perekod::transcode {

// How many bytes of p[0, n) equal `byte`.
std::size_t CountByte(const unsigned char* p, std::size_t n, unsigned char byte);

// How many CR LF pairs p[0, n) holds (a CR at p[n - 1] pairs with nothing).
std::size_t CountCrLf(const unsigned char* p, std::size_t n);

// How many line breaks p[0, n) holds: every LF, and every CR without an LF right after it inside
// p[0, n) (a CR LF pair is one break, a CR at p[n - 1] is one). CountByte for LF plus CountByte
// for CR less CountCrLf, in one pass.
std::size_t CountBreaks(const unsigned char* p, std::size_t n);

// How many bytes of p[0, n) begin a UTF-8 character (are no continuation byte 0x80..0xbf).
std::size_t CountLeads(const unsigned char* p, std::size_t n);

}  // namespace perekod::transcode
