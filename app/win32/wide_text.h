// Texts for the window: captions, labels, messages and paths are UTF-8 inside the program and
// UTF-16 at the wide Win32 API (the way back is the runtime's Utf8); pane bytes are Windows-1251.
#pragma once

#include <string>
#include <string_view>

#include "runtime/win32/wide.h"

namespace perekod::app::win32 {

using rt::win32::Utf8;

// `utf8` as UTF-16 for display; malformed UTF-8 becomes U+FFFD (a label still shows the rest).
std::wstring Wide(std::string_view utf8);

// The Windows-1251 characters of `bytes`, whatever the system's code pages are. Every byte gives
// exactly one UTF-16 unit (0x98, unassigned, gives U+0098), so positions carry over one to one.
std::wstring FromCp1251(std::string_view bytes);
// The same, written into `out` (reused buffer; its old content is replaced).
void FromCp1251(std::string_view bytes, std::wstring& out);

}  // namespace perekod::app::win32
