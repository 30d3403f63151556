// The read-only preview pane.
#include "app/win32/text_pane.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "app/win32/wide_text.h"
#include "transcode/encoding.h"

namespace perekod::app::win32 {
namespace {

constexpr int kMargin = 4;
// Characters the arrow keys and the scroll bar's arrows move sideways.
constexpr std::size_t kColumnStep = 2;

int Clamp(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

}  // namespace

void TextPane::Register(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (::GetClassInfoExW(instance, kClassName, &wc)) return;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &TextPane::Proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_IBEAM);
  wc.hbrBackground = nullptr;  // painted whole in WM_PAINT
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);
}

TextPane* TextPane::Create(HWND parent, int id, HFONT font) {
  const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  Register(instance);
  HWND window = ::CreateWindowExW(
      WS_EX_CLIENTEDGE, kClassName, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | WS_CLIPSIBLINGS, 0, 0, 10, 10,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, font);
  return From(window);
}

TextPane* TextPane::From(HWND window) {
  if (window == nullptr) return nullptr;
  return reinterpret_cast<TextPane*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

TextPane::TextPane(HWND window, HFONT font) : window_(window), font_(font) { MeasureFont(); }

LRESULT CALLBACK TextPane::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* pane = new (std::nothrow) TextPane(window, static_cast<HFONT>(create->lpCreateParams));
    if (pane == nullptr) return FALSE;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
  }
  TextPane* pane = From(window);
  if (pane == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete pane;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  return pane->Handle(message, wparam, lparam);
}

LRESULT TextPane::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      UpdateScrollBars();
      return 0;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wparam);
      MeasureFont();
      Indexed();
      if (LOWORD(lparam) != 0) ::InvalidateRect(window_, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE:
      UpdateScrollBars();
      ScrollTo(first_, column_);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_VSCROLL:
      OnScroll(SB_VERT, wparam);
      return 0;
    case WM_HSCROLL:
      OnScroll(SB_HORZ, wparam);
      return 0;
    case WM_MOUSEWHEEL: {
      UINT lines = 3;
      ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      wheel_rest_ += GET_WHEEL_DELTA_WPARAM(wparam);
      const int notches = wheel_rest_ / WHEEL_DELTA;
      wheel_rest_ -= notches * WHEEL_DELTA;
      const long long step = lines == WHEEL_PAGESCROLL ? VisibleRows() : static_cast<int>(lines);
      const long long target = static_cast<long long>(first_) - notches * step;
      ScrollTo(static_cast<std::size_t>(std::max<long long>(0, target)), column_);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      ::SetFocus(window_);
      ::SetCapture(window_);
      const std::size_t line = LineAt(GET_Y_LPARAM(lparam));
      if ((wparam & MK_SHIFT) != 0 && sel_first_ <= sel_last_) {
        Select(anchor_, line);
      } else {
        Select(line, line);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (::GetCapture() == window_ && (wparam & MK_LBUTTON) != 0) {
        // Dragging past the top or the bottom scrolls on.
        RECT client{};
        ::GetClientRect(window_, &client);
        const int y = GET_Y_LPARAM(lparam);
        if (y < 0 && first_ > 0) ScrollTo(first_ - 1, column_);
        if (y >= client.bottom) ScrollTo(first_ + 1, column_);
        Select(anchor_, LineAt(std::clamp(y, 0, std::max(0, static_cast<int>(client.bottom) - 1))));
      }
      return 0;
    case WM_LBUTTONUP:
      if (::GetCapture() == window_) ::ReleaseCapture();
      return 0;
    case WM_KEYDOWN:
      OnKey(wparam);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(window_, nullptr, FALSE);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

void TextPane::MeasureFont() {
  HDC dc = ::GetDC(window_);
  HGDIOBJ old = ::SelectObject(dc, font_ != nullptr ? font_ : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  line_height_ = std::max(1, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
  average_width_ = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
  // The widest character the pane can show (the font's own widest glyph may be far wider). Tabs
  // are left out: where a line's tabs expand to tab stops, its end may lie a little beyond the
  // last position.
  const auto& page = transcode::CodePoints(transcode::Encoding::kWin1251);
  widest_char_ = average_width_;
  for (std::size_t byte = 1; byte < page.size(); ++byte) {
    if (byte == '\r' || byte == '\n' || byte == '\t') continue;
    const wchar_t ch = static_cast<wchar_t>(page[byte]);
    SIZE size{};
    if (::GetTextExtentPoint32W(dc, &ch, 1, &size)) {
      widest_char_ = std::max(widest_char_, static_cast<int>(size.cx));
    }
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
}

void TextPane::SetBytes(std::string bytes) {
  text_ = std::move(bytes);
  if (text_.size() > LineIndex::kMaxText) text_.resize(LineIndex::kMaxText);
  has_text_ = !text_.empty();
  index_.Reset();
  first_ = 0;
  column_ = 0;
  anchor_ = 0;
  sel_first_ = 1;
  sel_last_ = 0;
  index_.Extend(text_);
  Indexed();
}

void TextPane::AppendLines(std::string bytes) {
  if (!has_text_) {
    SetBytes(std::move(bytes));
    has_text_ = true;
    return;
  }
  const std::size_t from = text_.size();
  if (from + 2 > LineIndex::kMaxText) return;
  text_.reserve(from + 2 + bytes.size());
  text_.append("\r\n", 2);
  text_.append(bytes, 0, std::min(bytes.size(), LineIndex::kMaxText - from - 2));
  index_.Extend(text_);
  Indexed();
}

void TextPane::AppendLines(std::string bytes, const std::vector<std::uint32_t>& starts) {
  const std::size_t from = has_text_ ? text_.size() + 2 : 0;
  if (from + bytes.size() > LineIndex::kMaxText) {
    // Cut at the pane's limit: the breaks left are found by searching.
    AppendLines(std::move(bytes));
    return;
  }
  if (!has_text_) {
    SetBytes(std::string());
    text_ = std::move(bytes);
    has_text_ = true;
    index_.ExtendKnown(text_, 0, starts);
    Indexed();
    return;
  }
  text_.reserve(from + bytes.size());
  text_.append("\r\n", 2);
  text_.append(bytes);
  index_.ExtendKnown(text_, from, starts);
  Indexed();
}

std::string TextPane::TakeBytes() {
  std::string bytes = std::exchange(text_, std::string());
  Clear();
  return bytes;
}

void TextPane::Indexed() {
  UpdateScrollBars();
  ::InvalidateRect(window_, nullptr, FALSE);
}

std::wstring TextPane::LineText(std::size_t line) const { return FromCp1251(LineBytes(line)); }

int TextPane::VisibleRows() const {
  RECT client{};
  ::GetClientRect(window_, &client);
  return std::max(1, static_cast<int>(client.bottom - client.top) / line_height_);
}

void TextPane::UpdateScrollBars() {
  RECT client{};
  ::GetClientRect(window_, &client);
  SCROLLINFO vertical{};
  vertical.cbSize = sizeof vertical;
  vertical.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  vertical.nMin = 0;
  vertical.nMax = Clamp(index_.LineCount() - 1);
  vertical.nPage = static_cast<UINT>(VisibleRows());
  vertical.nPos = Clamp(first_);
  ::SetScrollInfo(window_, SB_VERT, &vertical, TRUE);
  // In characters: a page is what fits at the average width, and the range ends a page beyond
  // the last position, so the thumb reaches MaxColumn() exactly.
  const std::size_t page = static_cast<std::size_t>(
      std::max(1, static_cast<int>(client.right - client.left) / average_width_));
  SCROLLINFO horizontal{};
  horizontal.cbSize = sizeof horizontal;
  horizontal.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  horizontal.nMin = 0;
  horizontal.nMax = Clamp(MaxColumn() + page - 1);
  horizontal.nPage = static_cast<UINT>(page);
  horizontal.nPos = Clamp(column_);
  ::SetScrollInfo(window_, SB_HORZ, &horizontal, TRUE);
}

std::size_t TextPane::MaxColumn() const {
  RECT client{};
  ::GetClientRect(window_, &client);
  return LastColumn(index_.Longest(), static_cast<int>(client.right) - 2 * kMargin, widest_char_);
}

std::size_t TextPane::ShownColumns(std::size_t line) const {
  const std::string_view bytes = LineBytes(line);
  const std::size_t first = std::min(column_, bytes.size());
  RECT client{};
  ::GetClientRect(window_, &client);
  const int room = std::max(0, static_cast<int>(client.right) - kMargin);
  const std::wstring shown = FromCp1251(bytes.substr(first, static_cast<std::size_t>(room)));
  HDC dc = ::GetDC(window_);
  HGDIOBJ old = ::SelectObject(dc, font_);
  int fit = 0;
  SIZE size{};
  ::GetTextExtentExPointW(dc, shown.data(), Clamp(shown.size()), room, &fit, nullptr, &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
  return static_cast<std::size_t>(std::max(0, fit));
}

void TextPane::ScrollTo(std::size_t first, std::size_t column) {
  const std::size_t rows = static_cast<std::size_t>(VisibleRows());
  const std::size_t lines = index_.LineCount();
  const std::size_t max_first = lines > rows ? lines - rows : 0;
  first = std::min(first, max_first);
  column = std::min(column, MaxColumn());
  if (first == first_ && column == column_) return;
  first_ = first;
  column_ = column;
  ::SetScrollPos(window_, SB_VERT, Clamp(first_), TRUE);
  ::SetScrollPos(window_, SB_HORZ, Clamp(column_), TRUE);
  ::InvalidateRect(window_, nullptr, FALSE);
}

void TextPane::OnScroll(int bar, WPARAM request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ::GetScrollInfo(window_, bar, &info);
  const long long line = bar == SB_VERT ? 1 : static_cast<long long>(kColumnStep);
  const long long page = bar == SB_VERT ? VisibleRows() : static_cast<long long>(info.nPage);
  long long pos = static_cast<long long>(bar == SB_VERT ? first_ : column_);
  switch (LOWORD(request)) {
    case SB_LINEUP:
      pos -= line;
      break;
    case SB_LINEDOWN:
      pos += line;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = info.nTrackPos;
      break;  // 32 bits, unlike the message's word
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      pos = LLONG_MAX / 2;
      break;
    default:
      return;
  }
  pos = std::max<long long>(0, pos);
  if (bar == SB_VERT) {
    ScrollTo(static_cast<std::size_t>(pos), column_);
  } else {
    ScrollTo(first_, static_cast<std::size_t>(pos));
  }
}

std::size_t TextPane::LineAt(int y) const {
  const std::size_t line = first_ + static_cast<std::size_t>(std::max(0, y) / line_height_);
  return std::min(line, index_.LineCount() - 1);
}

void TextPane::Select(std::size_t anchor, std::size_t to) {
  anchor_ = anchor;
  sel_first_ = std::min(anchor, to);
  sel_last_ = std::max(anchor, to);
  ::InvalidateRect(window_, nullptr, FALSE);
}

void TextPane::ScrollToLine(std::size_t line) {
  const std::size_t page = static_cast<std::size_t>(VisibleRows());
  if (line < first_) ScrollTo(line, column_);
  if (line >= first_ + page) ScrollTo(line - page + 1, column_);
}

void TextPane::OnKey(WPARAM key) {
  const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const std::size_t last = index_.LineCount() - 1;
  const std::size_t page = static_cast<std::size_t>(VisibleRows());
  // The line the keys move from: the moving end of the selection, or the first line in view.
  const std::size_t current =
      sel_first_ <= sel_last_ ? (anchor_ == sel_first_ ? sel_last_ : sel_first_) : first_;
  std::size_t target = current;
  switch (key) {
    case VK_UP:
      target = current > 0 ? current - 1 : 0;
      break;
    case VK_DOWN:
      target = std::min(current + 1, last);
      break;
    case VK_PRIOR:
      target = current > page ? current - page : 0;
      break;
    case VK_NEXT:
      target = std::min(current + page, last);
      break;
    case VK_HOME:
      if (!control) {
        ScrollTo(first_, 0);
        return;
      }
      target = 0;
      break;
    case VK_END:
      if (!control) {
        ScrollTo(first_, MaxColumn());
        return;
      }
      target = last;
      break;
    case VK_LEFT:
      ScrollTo(first_, column_ > kColumnStep ? column_ - kColumnStep : 0);
      return;
    case VK_RIGHT:
      ScrollTo(first_, column_ + kColumnStep);
      return;
    case 'A':
      if (control) SelectAll();
      return;
    case 'C':
      if (control) CopySelection();
      return;
    default:
      return;
  }
  if (shift) {
    Select(sel_first_ <= sel_last_ ? anchor_ : current, target);
  } else {
    Select(target, target);
  }
  ScrollToLine(target);
}

void TextPane::CopySelection() const {
  if (sel_first_ > sel_last_) return;
  // CR LF breaks stay CR LF: the clipboard's text format uses them too.
  const std::wstring text = FromCp1251(index_.Lines(text_, sel_first_, sel_last_));
  if (!::OpenClipboard(window_)) return;
  ::EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = ::GlobalLock(memory)) {
      std::memcpy(target, text.c_str(), bytes);
      ::GlobalUnlock(memory);
      if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
    } else {
      ::GlobalFree(memory);
    }
  }
  ::CloseClipboard();
}

void TextPane::Paint() {
  PAINTSTRUCT ps;
  HDC target = ::BeginPaint(window_, &ps);
  RECT client{};
  ::GetClientRect(window_, &client);
  // Drawn off screen first, so scrolling does not flicker.
  HDC dc = ::CreateCompatibleDC(target);
  HBITMAP bitmap =
      ::CreateCompatibleBitmap(target, std::max(1L, client.right), std::max(1L, client.bottom));
  HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
  HGDIOBJ old_font = ::SelectObject(dc, font_);
  ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  ::SetBkMode(dc, TRANSPARENT);
  std::wstring shown;
  // No character is narrower than a pixel: this many fill the pane's width, whatever the line.
  const auto drawn = static_cast<std::size_t>(std::max(1L, client.right));
  const int rows = static_cast<int>(client.bottom) / line_height_ + 1;
  for (int row = 0; row < rows; ++row) {
    const std::size_t line = first_ + static_cast<std::size_t>(row);
    if (line >= index_.LineCount()) break;
    const bool selected = line >= sel_first_ && line <= sel_last_;
    if (selected) {
      const RECT band = {0, row * line_height_, client.right, (row + 1) * line_height_};
      ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::string_view bytes = LineBytes(line);
    if (column_ >= bytes.size()) continue;
    FromCp1251(bytes.substr(column_, drawn), shown);
    ::TabbedTextOutW(dc, kMargin, row * line_height_, shown.data(), Clamp(shown.size()), 0, nullptr,
                     kMargin);
  }
  if (::GetFocus() == window_) ::DrawFocusRect(dc, &client);  // the pane with the keyboard focus
  ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, old_font);
  ::SelectObject(dc, old_bitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::EndPaint(window_, &ps);
}

}  // namespace perekod::app::win32
