// Byte maps between the Cyrillic code pages Windows-1251, KOI8-R (RFC 1489) and code page 866.
// Only the 64 basic Russian letters (А..я without Ё/ё) move; every other byte maps to itself,
// even where the target code page holds the same character at another code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace perekod::str {

std::uint8_t WinToKoiChar(std::uint8_t c);
std::uint8_t KoiToWinChar(std::uint8_t c);
void WinToDosChar(std::uint8_t& c);
void DosToWinChar(std::uint8_t& c);

// Rewrite every byte of `s` in place by the map; the length never changes.
void WinToKoi(std::string& s);
void KoiToWin(std::string& s);
void WinToDos(std::string& s);
void DosToWin(std::string& s);

// The same maps over a run of bytes: out[i] becomes the map of in[i] for i < n. `out` may equal
// `in` (in place) but must not otherwise overlap it. Vectorised where the processor allows; the
// result is always exactly that of the byte forms. Bytes below 0x80 (CR, LF, Ctrl-Z among them)
// never change.
void WinToKoiBytes(const char* in, char* out, std::size_t n);
void KoiToWinBytes(const char* in, char* out, std::size_t n);
void WinToDosBytes(const char* in, char* out, std::size_t n);
void DosToWinBytes(const char* in, char* out, std::size_t n);

// The Windows-1251 <-> code page 866 maps as 256-byte tables (entry b is what byte b becomes),
// for kernels that fuse a map with other work on the same bytes.
const std::array<std::uint8_t, 256>& WinToDosTable();
const std::array<std::uint8_t, 256>& DosToWinTable();

}  // namespace perekod::str
