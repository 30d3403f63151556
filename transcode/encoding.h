// The encodings perekod-cli converts between: the three single-byte Cyrillic code pages, as the
// WHATWG Encoding Standard defines them (every byte is a character), and UTF-8.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace perekod::transcode {

enum class Encoding { kKoi8r, kWin1251, kCp866, kUtf8 };

// "koi8-r", "cp1251" or "windows-1251", "cp866" or "ibm866", "utf-8" or "utf8", in any case
// ("KOI8-R" too); nothing for any other text.
std::optional<Encoding> ParseEncoding(std::string_view text);

// "KOI8-R", "Windows-1251", "CP866", "UTF-8": the names messages use.
const char* EncodingName(Encoding encoding);

// "U+XXXX" (at least four hex digits, capitals), as messages name a character.
std::string CodePointName(char32_t cp);

// The code point of every byte of a single-byte page (`encoding` is not kUtf8): bytes below 0x80
// are ASCII, the upper half follows the page's WHATWG index, which defines all 128 of them
// (Windows-1251's 0x98, unassigned in the vendor table, is U+0098).
const std::array<char16_t, 256>& CodePoints(Encoding encoding);

}  // namespace perekod::transcode
