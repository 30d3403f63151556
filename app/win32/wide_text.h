// UTF-8 <-> UTF-16 for the window: captions, labels, messages and paths are UTF-8 inside the
// program and UTF-16 at the wide Win32 API.
#pragma once

#include <string>
#include <string_view>

namespace perekod::app::win32 {

// Malformed UTF-8 becomes U+FFFD; unpaired surrogates become U+FFFD the other way.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The Windows-1251 characters of `bytes`, whatever the system's code pages are. Every byte gives
// exactly one UTF-16 unit (0x98, unassigned, gives U+0098), so positions carry over one to one.
std::wstring FromCp1251(std::string_view bytes);
// The same, written into `out` (reused buffer; its old content is replaced).
void FromCp1251(std::string_view bytes, std::wstring& out);

}  // namespace perekod::app::win32
