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

// The index-th word of `source` (index 0: the whole trimmed working copy). The working copy is
// `source` after TrimSpaces, TrimChars(delims), TrimSpaces; runs of delimiters separate words and
// count as one. `pos` is the 1-based position of the word's first byte in the working copy (0 for
// index 0 and when not found; INT32_MAX if it lies beyond that). Status kWordFound,
// kWordMissing (fewer words than asked for) or kSourceEmpty (index >= 1, nothing left after
// trimming). The word is trimmed of spaces last, so a found word may be empty.
void ExtractWordPos(ByteSet delims, std::string source, std::uint8_t index, std::int32_t& pos,
                    std::string& word, std::uint16_t& status);
// False for a source of spaces only (any index, 0 included); otherwise ExtractWordPos's verdict.
bool ExtractWord(ByteSet delims, std::string source, std::uint8_t index, std::string& word);

}  // namespace perekod::str
