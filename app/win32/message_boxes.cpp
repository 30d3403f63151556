// Message boxes: MessageBoxW with a thread hook that centres the box and names its buttons.
#include "app/win32/message_boxes.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "app/error_box_text.h"
#include "app/win32/wide_text.h"

namespace perekod::app::win32 {
namespace {

HHOOK g_hook = nullptr;

// Makes a box wide enough for its whole caption (a short message such as "Готово" would otherwise
// give a box too narrow for the application title on some systems); its parts move along so they
// stay centred.
void WidenToCaption(HWND box) {
  wchar_t caption[256];
  const int length = ::GetWindowTextW(box, caption, 256);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (length <= 0 ||
      !::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return;
  }
  HFONT font = ::CreateFontIndirectW(&metrics.lfCaptionFont);
  HDC dc = ::GetDC(box);
  HGDIOBJ old = ::SelectObject(dc, font);
  SIZE text{};
  ::GetTextExtentPoint32W(dc, caption, length, &text);
  ::SelectObject(dc, old);
  ::ReleaseDC(box, dc);
  ::DeleteObject(font);
  // Room for the caption, the icon on its left, the title bar's buttons on its right and a margin.
  const int needed = text.cx + 3 * ::GetSystemMetrics(SM_CXSIZE) + ::GetSystemMetrics(SM_CXSMICON) +
                     4 * ::GetSystemMetrics(SM_CXFRAME) + 32;
  RECT frame{};
  ::GetWindowRect(box, &frame);
  const int shift = (needed - (frame.right - frame.left)) / 2;
  if (shift <= 0) return;
  ::SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left + 2 * shift, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The text and the icon move by half the growth; the row of buttons is centred anew.
  std::vector<std::pair<HWND, RECT>> buttons;
  LONG row_left = LONG_MAX;
  LONG row_right = LONG_MIN;
  for (HWND part = ::GetWindow(box, GW_CHILD); part != nullptr;
       part = ::GetWindow(part, GW_HWNDNEXT)) {
    RECT place{};
    ::GetWindowRect(part, &place);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
    wchar_t cls[16];
    ::GetClassNameW(part, cls, 16);
    if (::lstrcmpiW(cls, L"Button") == 0) {
      buttons.emplace_back(part, place);
      row_left = std::min(row_left, place.left);
      row_right = std::max(row_right, place.right);
      continue;
    }
    ::SetWindowPos(part, nullptr, place.left + shift, place.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT client{};
  ::GetClientRect(box, &client);
  const LONG row_shift = (client.right - (row_right - row_left)) / 2 - row_left;
  for (const auto& [button, place] : buttons) {
    ::SetWindowPos(button, nullptr, place.left + row_shift, place.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Runs once, when the box is activated: its controls exist and it is not yet shown.
LRESULT CALLBACK CentreBox(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    const auto box = reinterpret_cast<HWND>(wparam);
    const HHOOK hook = g_hook;
    ::UnhookWindowsHookEx(hook);
    g_hook = nullptr;
    if (HWND ok = ::GetDlgItem(box, IDOK)) ::SetWindowTextW(ok, L"OK");
    if (HWND cancel = ::GetDlgItem(box, IDCANCEL)) ::SetWindowTextW(cancel, L"Cancel");
    WidenToCaption(box);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT frame{};
    if (::GetWindowRect(box, &frame) &&
        ::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      const RECT& area = monitor.rcWork;
      const LONG width = frame.right - frame.left;
      const LONG height = frame.bottom - frame.top;
      ::SetWindowPos(box, nullptr, area.left + (area.right - area.left - width) / 2,
                     area.top + (area.bottom - area.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

int Box(HWND owner, const std::string& text, const char* caption, UINT type) {
  const std::wstring wide_text = Wide(text);
  const std::wstring wide_caption = Wide(caption);
  if (g_hook == nullptr) {
    g_hook = ::SetWindowsHookExW(WH_CBT, &CentreBox, nullptr, ::GetCurrentThreadId());
  }
  const int answer = ::MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), type);
  if (g_hook != nullptr) {  // the box never came up
    ::UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
  }
  return answer;
}

}  // namespace

void ShowPlainMessage(HWND owner, const std::string& text) {
  Box(owner, text, kApplicationTitle, MB_OK);
}

bool AskConfirmation(HWND owner, const std::string& text) {
  return Box(owner, text, "Confirm", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1) == IDOK;
}

void ShowErrorBox(HWND owner, const std::string& message) {
  Box(owner, ErrorBoxText(message), kApplicationTitle, MB_OK | MB_ICONSTOP);
}

bool AskYesNo(HWND owner, const std::string& caption, const std::string& text) {
  return Box(owner, text, caption.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

}  // namespace perekod::app::win32
