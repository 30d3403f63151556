// The about box AboutBox: a fixed dialog window with the program's name, version, author line, web
// address, picture and description, and one OK button. Created hidden at start-up and kept for the
// whole run; ShowModal shows it modally, centred on the screen the first time and afterwards where
// it was when it was last closed. Enter presses OK; Esc does nothing (the box has no cancel
// button); OK and the title bar's close button close it.
#pragma once

#include <windows.h>

#include "app/win32/metrics.h"

namespace perekod::app::win32 {

class TAboutBox {
 public:
  // Control identifiers of the box's parts.
  enum : int {
    kProgramIcon = 201,
    kProductName,
    kVersion,
    kCopyright,
    kLabel1,
    kLabel2,
    kComments,
    kOKButton = IDOK,
  };

  static constexpr const wchar_t* kClassName = L"PerekodAboutBox";

  explicit TAboutBox(HWND owner);
  ~TAboutBox();
  TAboutBox(const TAboutBox&) = delete;
  TAboutBox& operator=(const TAboutBox&) = delete;

  HWND Handle() const { return window_; }
  // Shows the box modally over its owner and returns when it has been closed (1, the OK result).
  int ShowModal();
  bool Showing() const { return running_; }

  // The picture: a 24-bit colour bitmap of 47 by 58 pixels, drawn by the program (a page with a
  // folded corner, a Cyrillic and a Latin letter joined by an arrow, lines of text). The caller
  // owns it.
  static HBITMAP ProgramPicture();

  // Draws the two copies of the web address with their left edge at x, y (Label2's place): the
  // regular copy of Label1 one pixel to the left, letter by letter where the bold grey copy puts
  // each letter, and the bold copy over it; either may be left out (for tests of each copy's ink).
  void DrawWebAddress(HDC dc, int x, int y, bool regular, bool bold) const;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Build();
  void DrawOverlappedAddress(const DRAWITEMSTRUCT& item);

  HWND owner_;
  HWND window_ = nullptr;
  bool running_ = false;
  bool placed_ = false;  // shown before: it keeps its place
  GdiObject<HFONT> form_font_;
  GdiObject<HFONT> bold11_;
  GdiObject<HFONT> bold13_;
  GdiObject<HBITMAP> picture_;
  HICON ok_glyph_ = nullptr;
};

}  // namespace perekod::app::win32
