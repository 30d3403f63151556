// Windows-1251 bytes as Qt text: how the panes show a file's bytes. The code page's characters
// are the transcoder's table (transcode::CodePoints): byte 0x98, unassigned in the code page, is
// U+0098 as the system's own conversion gives it; bytes below 0x80 are themselves.
#pragma once

#include <QString>

#include <string_view>

namespace perekod::app {

// Decodes `bytes` in one pass. Every CR directly before an LF is dropped, so CR LF line breaks
// become the single '\n' that a text widget takes as a line break; every other byte, NUL
// included, becomes its Windows-1251 character.
QString DecodeCp1251(std::string_view bytes);

}  // namespace perekod::app
