// Trimming and word extraction over byte strings. A space is byte 0x20 alone.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace perekod::str {

using ByteSet = std::bitset<256>;

void TrimSpacesRight(std::string& s);
void TrimSpacesLeft(std::string& s);
void TrimSpaces(std::string& s);
void TrimCharsRight(ByteSet delims, std::string& s);
void TrimCharsLeft(ByteSet delims, std::string& s);
void TrimChars(ByteSet delims, std::string& s);

inline constexpr std::uint16_t kWordFound = 0;
inline constexpr std::uint16_t kWordMissing = 4;
inline constexpr std::uint16_t kSourceEmpty = 6;

// The index-th word of `source` (index 0: the whole trimmed working copy). `pos` is the 1-based
// position of the word's first byte in the trimmed working copy, or 0.
void ExtractWordPos(ByteSet delims, std::string source, std::uint8_t index, std::int32_t& pos,
                    std::string& word, std::uint16_t& status);
bool ExtractWord(ByteSet delims, std::string source, std::uint8_t index, std::string& word);

}  // namespace perekod::str
