// UTF-8 to UTF-16 for the window on the system's converter, Windows-1251 to UTF-16 on the
// transcoder's table of the code page.
#include "app/win32/wide_text.h"

#include <windows.h>

#include <climits>

#include "transcode/encoding.h"

namespace perekod::app::win32 {
namespace {

int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

std::wstring Wide(std::string_view utf8) {
  std::wstring out;
  if (utf8.empty()) return out;
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), out.data(), n);
  return out;
}

void FromCp1251(std::string_view bytes, std::wstring& out) {
  // The transcoder's table, not the system's converter: both windows show the same characters.
  const auto& page = transcode::CodePoints(transcode::Encoding::kWin1251);
  out.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = static_cast<wchar_t>(page[static_cast<unsigned char>(bytes[i])]);
  }
}

std::wstring FromCp1251(std::string_view bytes) {
  std::wstring out;
  FromCp1251(bytes, out);
  return out;
}

}  // namespace perekod::app::win32
