// The keyless line cipher: every byte above the space is shifted by an entry of a fixed table
// chosen by the line's place in a cycle of four and the byte's position in its line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace perekod::files {

// ShiftTable[row][pos]: rows 1..4, positions 1..255 (row 0 and position 0 unused). Identical on
// every machine and build.
using ShiftTableType = std::array<std::array<std::uint8_t, 256>, 5>;
const ShiftTableType& ShiftTable();

// The shift for a row 1..4 and a position >= 1; positions beyond 255 cycle through 1..255.
std::uint8_t ShiftAt(int row, std::size_t pos);

// Shifts one line in place (row 1..4), the byte rule of the cipher; no code-page step.
void ShiftLine(std::string& line, int row, bool decrypt);

// Encrypts or decrypts InputName line by line into OutputName; returns the lines written.
std::int32_t CryptTextFile(bool Decrypt, bool DosWrap, bool InPlace, const std::string& InputName,
                           const std::string& OutputName);

}  // namespace perekod::files
