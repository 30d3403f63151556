// Whole lines that line repair is sure to leave alone, found in bulk: lines of ASCII only, and
// (unless a fixed chain is in force) lines of plain Russian UTF-8, the commonest clean lines. One
// vector pass classifies the bytes of 64-byte blocks; only the line ends are then walked one by
// one, so a clean line costs no search of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace perekod::repair {

// What each byte of a 64-byte block is (bit i for byte i), judged with the byte after it. Left
// uninitialised by default: arrays of them are filled by the kernels.
struct PlainMasks {
  std::uint64_t lf;  // LF
  std::uint64_t high;  // above 127
  std::uint64_t fault;  // a lead byte (C0..FF) of anything but a Russian letter, Ё ё, or
                        // C2 A0 / C2 AB / C2 BB (no-break space, « »)
  std::uint64_t upper;  // the lead of a capital Russian letter (А..Я, Ё)
  std::uint64_t lower;  // the lead of a small Russian letter (а..я, ё)
};

// The masks of `blocks` blocks of 64 bytes at p; reads p[0, 64 * blocks + 1) (the byte after
// the last block too). Done by the vector kernel of the active level (simd/kernels.h).
void ScanPlainBlocks(const unsigned char* p, std::size_t blocks, PlainMasks* out);

// The length of the longest start of p[0, n) made of whole lines (each ending with LF) that need
// no repair: lines with no byte above 127 and, when `russian` is set, lines of plain Russian
// (no fault above, more small letters than capitals). Their count goes to `lines`. A line so
// passed is one the Repairer leaves unchanged and calls no suspect (a CR before its LF
// included); any other line stops the prefix, whatever follows it.
std::size_t PlainLinesPrefix(const unsigned char* p, std::size_t n, bool russian,
                             std::uint64_t& lines);

}  // namespace perekod::repair
