// Sizes and fonts of the window. The window is designed in pixels at 96 dots per inch; the program
// declares itself aware of the system's dpi, so every designed size goes through Scaled.
#pragma once

#include <windows.h>

namespace perekod::app::win32 {

// The system's dots per inch (96 when it cannot be read); read once.
int SystemDpi();
// `pixels` at 96 dpi, scaled to the system's dpi.
int Scaled(int pixels);

// A font of the system's message-box family at the designed pixel height (scaled), regular or
// bold, with the given colour left to the caller. The designed fonts ("System", "MS Sans Serif")
// are bitmap fonts without Cyrillic on most systems, so the family is the system's own. The
// caller owns the font (DeleteObject).
HFONT MakeFont(int pixels, bool bold);

// RAII owner of a GDI object.
template <typename Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : handle_(handle) {}
  ~GdiObject() {
    if (handle_ != nullptr) ::DeleteObject(handle_);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  void Reset(Handle handle) {
    if (handle_ != nullptr) ::DeleteObject(handle_);
    handle_ = handle;
  }
  Handle Get() const { return handle_; }

 private:
  Handle handle_ = nullptr;
};

}  // namespace perekod::app::win32
