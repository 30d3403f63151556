// The repair search's inner loop over a line's UTF-8, in a plain form and a vector form chosen at
// run time by the kernel registry (simd/kernels.h). Every form gives exactly the plain form's
// result; the tests run each level the machine supports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "repair/chains.h"

namespace perekod::repair {

// The code points of the UTF-8 bytes in[0, n) into `out` (room for n characters, which are never
// read); their number, or kCannotUndo (with `out` unspecified) when the bytes are not valid UTF-8
// (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, nothing cut).
// With a `map` (256 bytes), each byte b of `in` stands for map[b] (a byte that must fail the line
// can map to 0xFF, which never occurs in UTF-8).
std::size_t DecodeUtf8Line(const unsigned char* in, std::size_t n, const std::uint8_t* map,
                           char32_t* out);

// Whether DecodeUtf8Line runs a vector form at the kernel registry's level; callers pick the
// shape of their loops by it (a vector decoder wants whole lines, the plain one is best fed a
// character at a time, stopping at the first that fails).
bool DecodeUtf8LineIsVector();

}  // namespace perekod::repair
