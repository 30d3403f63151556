// UTF-8 to UTF-16 and Windows-1251 to UTF-16 for the window, on the system's own converters.
#include "app/win32/wide_text.h"

#include <windows.h>

#include <climits>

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
  out.resize(bytes.size());
  if (bytes.empty()) return;
  // Code page 1251 maps every byte to one unit, so the result is exactly as long as the input.
  const int n = ::MultiByteToWideChar(1251, 0, bytes.data(), Length(bytes.size()), out.data(),
                                      Length(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring FromCp1251(std::string_view bytes) {
  std::wstring out;
  FromCp1251(bytes, out);
  return out;
}

}  // namespace perekod::app::win32
