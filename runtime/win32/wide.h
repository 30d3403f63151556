// UTF-8 and UTF-16 at the Win32 side of the operating-system seam: paths are UTF-8 inside the
// program and UTF-16 for the wide API.
#pragma once

#include <string>
#include <string_view>

namespace perekod::rt::win32 {

// `utf8` as UTF-16 for a wide path argument. False (and `wide` unspecified) for bytes that are no
// valid UTF-8 or that hold a NUL: no file has such a name.
bool WidePath(std::string_view utf8, std::wstring& wide);

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view wide);

}  // namespace perekod::rt::win32
