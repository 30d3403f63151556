// The about box: fixed geometry at 96 dpi (scaled), fixed texts, a picture drawn with GDI.
#include "app/win32/about_box.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/about_text.h"
#include "app/win32/wide_text.h"

namespace perekod::app::win32 {
namespace {

constexpr int kClientWidth = 381;
constexpr int kClientHeight = 267;
constexpr RECT kPanel1 = {8, 8, 8 + 369, 8 + 217};  // the panel's bevels, drawn by the box

// Width and height of `text` in `font`.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{};
  HDC dc = ::GetDC(window);
  HGDIOBJ old = ::SelectObject(dc, font);
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size;
}

// A 16 by 16 icon: a green tick on a transparent square, the OK button's glyph.
HICON OkGlyph() {
  constexpr int kSize = 16;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old_bitmap = ::SelectObject(dc, colour);
  HPEN pen = ::CreatePen(PS_SOLID, 3, RGB(0, 128, 0));
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  const POINT tick[] = {{3, 8}, {6, 12}, {13, 3}};
  ::Polyline(dc, tick, 3);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(pen);
  ::SelectObject(dc, old_bitmap);
  ::DeleteDC(dc);
  ::GdiFlush();
  // Drawn pixels become opaque, the rest stays transparent.
  auto* pixels = static_cast<DWORD*>(bits);
  for (int i = 0; i < kSize * kSize; ++i) {
    if ((pixels[i] & 0xFFFFFFu) != 0) pixels[i] |= 0xFF000000u;
  }
  HBITMAP mask = ::CreateBitmap(kSize, kSize, 1, 1, nullptr);
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colour;
  icon.hbmMask = mask;
  HICON glyph = ::CreateIconIndirect(&icon);
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  return glyph;
}

}  // namespace

HBITMAP TAboutBox::ProgramPicture() {
  constexpr int kWidth = 47;
  constexpr int kHeight = 58;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture == nullptr) return nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old_bitmap = ::SelectObject(dc, picture);
  const RECT all = {0, 0, kWidth, kHeight};
  HBRUSH face = ::CreateSolidBrush(RGB(192, 192, 192));
  ::FillRect(dc, &all, face);
  ::DeleteObject(face);
  // A page with a folded corner.
  HGDIOBJ old_pen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  HGDIOBJ old_brush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
  const POINT page[] = {{4, 2}, {33, 2}, {42, 11}, {42, 55}, {4, 55}};
  ::Polygon(dc, page, 5);
  HBRUSH fold_brush = ::CreateSolidBrush(RGB(160, 160, 160));
  ::SelectObject(dc, fold_brush);
  const POINT fold[] = {{33, 2}, {33, 11}, {42, 11}};
  ::Polygon(dc, fold, 3);
  ::SelectObject(dc, old_brush);
  ::DeleteObject(fold_brush);
  // Two letters, one per code page, joined by an arrow. The font is the picture's own (13 pixels,
  // not scaled): the bitmap is scaled as a whole.
  LOGFONTW lf{};
  lf.lfHeight = -13;
  lf.lfWeight = FW_BOLD;
  lf.lfCharSet = DEFAULT_CHARSET;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    std::copy(std::begin(metrics.lfMessageFont.lfFaceName),
              std::end(metrics.lfMessageFont.lfFaceName), std::begin(lf.lfFaceName));
  }
  HFONT font = ::CreateFontIndirectW(&lf);
  HGDIOBJ old_font = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  RECT first = {6, 13, 22, 29};
  ::SetTextColor(dc, RGB(0, 0, 160));
  ::DrawTextW(dc, L"Я", 1, &first, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RECT second = {25, 13, 41, 29};
  ::SetTextColor(dc, RGB(176, 0, 0));
  ::DrawTextW(dc, L"A", 1, &second, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old_font);
  ::DeleteObject(font);
  const POINT arrow[][2] = {{{18, 21}, {26, 21}}, {{23, 18}, {26, 21}}, {{23, 24}, {26, 21}}};
  for (const auto& stroke : arrow) ::Polyline(dc, stroke, 2);
  // Lines of text.
  HPEN grey = ::CreatePen(PS_SOLID, 1, RGB(96, 96, 96));
  ::SelectObject(dc, grey);
  for (int y = 33; y <= 50; y += 4) {
    const POINT line[] = {{9, y}, {y % 8 == 1 ? 30 : 37, y}};
    ::Polyline(dc, line, 2);
  }
  ::SelectObject(dc, old_pen);
  ::DeleteObject(grey);
  ::SelectObject(dc, old_bitmap);
  ::DeleteDC(dc);
  return picture;
}

TAboutBox::TAboutBox(HWND owner) : owner_(owner) {
  const auto instance = reinterpret_cast<HINSTANCE>(::GetModuleHandleW(nullptr));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExW(instance, kClassName, &wc)) {
    wc.lpfnWndProc = &TAboutBox::Proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);
  }
  form_font_.Reset(MakeFont(13, false));
  bold11_.Reset(MakeFont(11, true));
  bold13_.Reset(MakeFont(13, true));
  picture_.Reset(ProgramPicture());
  ok_glyph_ = OkGlyph();

  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame = {0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  const std::wstring caption = Wide(about::kCaption);
  window_ = ::CreateWindowExW(kExStyle, kClassName, caption.c_str(), kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              owner, nullptr, instance, this);
  // The system menu keeps only what a fixed dialog offers: move and close.
  if (HMENU system = ::GetSystemMenu(window_, FALSE)) {
    for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
      ::DeleteMenu(system, command, MF_BYCOMMAND);
    }
  }
}

TAboutBox::~TAboutBox() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (ok_glyph_ != nullptr) ::DestroyIcon(ok_glyph_);
}

void TAboutBox::Build() {
  const auto instance = reinterpret_cast<HINSTANCE>(::GetModuleHandleW(nullptr));
  const auto make = [&](const wchar_t* cls, const std::wstring& text, DWORD style, int id, int x,
                        int y, int width, int height, HFONT font) {
    HWND control =
        ::CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, Scaled(x), Scaled(y),
                          Scaled(width), Scaled(height), window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };
  // Labels sized to their text are measured once their font is known.
  const auto fit = [&](HWND control, HFONT font, int height) {
    wchar_t text[256];
    ::GetWindowTextW(control, text, 256);
    const SIZE size = TextSize(control, font, text);
    ::SetWindowPos(control, nullptr, 0, 0, size.cx, height > 0 ? Scaled(height) : size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const int px = kPanel1.left;
  const int py = kPanel1.top;
  HWND icon = make(L"STATIC", L"", SS_BITMAP | SS_REALSIZECONTROL, kProgramIcon, px + 8, py + 8, 47,
                   58, form_font_.Get());
  ::SendMessageW(icon, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture_.Get()));
  ::SetWindowPos(icon, nullptr, 0, 0, Scaled(47), Scaled(58),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  fit(make(L"STATIC", Wide(about::kProductName), SS_LEFT | SS_NOPREFIX, kProductName, px + 88,
           py + 16, 10, 10, bold11_.Get()),
      bold11_.Get(), 0);
  fit(make(L"STATIC", Wide(about::kVersion), SS_LEFT | SS_NOPREFIX, kVersion, px + 88, py + 40, 10,
           10, bold11_.Get()),
      bold11_.Get(), 0);
  make(L"STATIC", Wide(about::kCopyright), SS_CENTER | SS_NOPREFIX, kCopyright, px + 8, py + 80,
       353, 13, bold11_.Get());
  HWND label1 = make(L"STATIC", Wide(about::kWebAddress), SS_LEFT | SS_NOPREFIX | WS_CLIPSIBLINGS,
                     kLabel1, px + 8, py + 96, 10, 16, form_font_.Get());
  fit(label1, form_font_.Get(), 16);
  // Label2 lies one pixel to the right of Label1 and over it; it draws both texts itself, Label1's
  // first, so the two appear on top of each other whatever order the system paints them in.
  HWND label2 = make(L"STATIC", Wide(about::kWebAddress), SS_OWNERDRAW, kLabel2, px + 9, py + 96,
                     10, 16, bold13_.Get());
  fit(label2, bold13_.Get(), 16);
  ::SetWindowPos(label2, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Docked along the panel's bottom across its inner width (the bevels take 2 pixels a side).
  make(L"STATIC", Wide(about::kComments), SS_CENTER | SS_NOPREFIX, kComments, px + 2,
       py + 217 - 2 - 87, 365, 87, bold11_.Get());
  HWND ok = make(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, kOKButton, 151, 234,
                 77, 27, bold11_.Get());
  ::SendMessageW(ok, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(ok_glyph_));
}

void TAboutBox::DrawOverlappedAddress(const DRAWITEMSTRUCT& item) {
  ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
  DrawWebAddress(item.hDC, item.rcItem.left, item.rcItem.top, true, true);
}

void TAboutBox::DrawWebAddress(HDC dc, int x, int y, bool regular, bool bold) const {
  const std::wstring text = Wide(about::kWebAddress);
  const int count = static_cast<int>(text.size());
  ::SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = ::SelectObject(dc, bold13_.Get());
  // Where each letter of the bold copy ends (kerning included): the regular copy puts each of its
  // letters in the middle of its bold twin's cell, so both copies have the same width and every
  // letter lies under its twin instead of drifting away from it along the line.
  std::vector<int> ends(text.size() + 1, 0);
  int fit = 0;
  SIZE whole{};
  ::GetTextExtentExPointW(dc, text.c_str(), count, INT_MAX, &fit, ends.data(), &whole);
  if (regular) {
    ::SelectObject(dc, form_font_.Get());
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    for (int i = 0; i < count; ++i) {
      const int start = i > 0 ? ends[static_cast<std::size_t>(i) - 1] : 0;
      const int end = ends[static_cast<std::size_t>(i)];
      SIZE letter{};
      ::GetTextExtentPoint32W(dc, &text[static_cast<std::size_t>(i)], 1, &letter);
      // Label1 lies one pixel to the left of Label2.
      ::TextOutW(dc, x - 1 + start + (end - start - letter.cx) / 2, y,
                 &text[static_cast<std::size_t>(i)], 1);
    }
  }
  if (bold) {
    ::SelectObject(dc, bold13_.Get());
    ::SetTextColor(dc, RGB(128, 128, 128));
    ::TextOutW(dc, x, y, text.c_str(), count);
  }
  ::SelectObject(dc, old);
}

int TAboutBox::ShowModal() {
  if (!placed_) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    if (::GetMonitorInfoW(::MonitorFromWindow(owner_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      const RECT& area = monitor.rcWork;
      ::SetWindowPos(window_, nullptr,
                     area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                     area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    placed_ = true;
  }
  running_ = true;
  const bool owner_enabled = owner_ != nullptr && !::EnableWindow(owner_, FALSE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  HWND ok = ::GetDlgItem(window_, kOKButton);
  ::SetFocus(ok);
  MSG message;
  bool quit = false;
  while (running_) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    if (!::IsDialogMessageW(window_, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  running_ = false;
  if (owner_enabled) ::EnableWindow(owner_, TRUE);
  ::ShowWindow(window_, SW_HIDE);  // the box keeps its place for the next showing
  if (owner_ != nullptr) ::SetActiveWindow(owner_);
  if (quit) ::PostQuitMessage(static_cast<int>(message.wParam));
  return IDOK;
}

LRESULT CALLBACK TAboutBox::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* box = static_cast<TAboutBox*>(create->lpCreateParams);
    box->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box));
  }
  auto* box = reinterpret_cast<TAboutBox*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (box == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    box->window_ = nullptr;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  return box->Handle(message, wparam, lparam);
}

LRESULT TAboutBox::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      Build();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(window_, &ps);
      RECT panel = {Scaled(kPanel1.left), Scaled(kPanel1.top), Scaled(kPanel1.right),
                    Scaled(kPanel1.bottom)};
      ::DrawEdge(dc, &panel, BDR_SUNKENOUTER | BDR_RAISEDINNER, BF_RECT);
      ::EndPaint(window_, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // The bold texts are black, the rest the window's text colour, all on the face colour.
      const auto dc = reinterpret_cast<HDC>(wparam);
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      ::SetTextColor(dc, id == kLabel1 ? ::GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID == static_cast<UINT>(kLabel2)) {
        DrawOverlappedAddress(*item);
        return TRUE;
      }
      return FALSE;
    }
    case DM_GETDEFID:
      return MAKELRESULT(kOKButton, DC_HASDEFID);
    case WM_COMMAND:
      // Enter and a click give IDOK; Esc gives IDCANCEL, which the box ignores.
      if (LOWORD(wparam) == IDOK) running_ = false;
      return 0;
    case WM_CLOSE:  // the title bar's close button, Alt+F4
      running_ = false;
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace perekod::app::win32
