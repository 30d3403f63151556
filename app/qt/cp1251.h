// Windows-1251 bytes as Qt text: how the panes show a file's bytes.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace perekod::app {

// The Unicode code point of each Windows-1251 byte. Byte 0x98, unassigned in the code page, maps to
// U+0098 as the system's own conversion does; bytes below 0x80 map to themselves.
extern const char16_t kCp1251ToUnicode[256];

// Decodes `bytes` in one pass. Every CR directly before an LF is dropped, so CR LF line breaks
// become the single '\n' that a text widget takes as a line break; every other byte, NUL
// included, maps through kCp1251ToUnicode.
QString DecodeCp1251(std::string_view bytes);

}  // namespace perekod::app
