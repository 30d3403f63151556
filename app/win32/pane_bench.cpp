// Measures whether the system's multi-line edit control could serve as a preview pane: the time to
// hand it a generated text of 1, 8 and 64 MB (Windows-1251 bytes, CR LF lines of about 70 bytes)
// and to scroll to the end and paint, against TextPane doing the same in the same run. The edit
// control takes UTF-16, so its time includes turning the bytes into UTF-16; once one size takes
// longer than the limit, the larger sizes are not tried on it.
//
// Usage: pane_bench [SIZE_MB ...]     (default: 1 8 64)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/win32/text_pane.h"
#include "app/win32/wide_text.h"

namespace {

using perekod::app::win32::FromCp1251;
using perekod::app::win32::TextPane;
using Clock = std::chrono::steady_clock;

constexpr double kEditLimitSeconds = 60.0;

std::string MakeText(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 128);
  std::uint32_t seed = 12345;
  while (text.size() < bytes) {
    const std::size_t line = 40 + (seed >> 8) % 60;
    for (std::size_t i = 0; i < line; ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned pick = (seed >> 16) % 40;
      text.push_back(pick < 6 ? ' ' : static_cast<char>(0xE0 + pick % 32));
    }
    text.append("\r\n");
  }
  text.resize(bytes);
  return text;
}

void Pump(HWND window) {
  ::UpdateWindow(window);
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1, 8, 64};

  HWND frame =
      ::CreateWindowExW(0, L"STATIC", L"pane_bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                        600, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  std::printf("%8s %14s %14s %14s %14s %10s\n", "size", "pane open", "pane scroll", "edit open",
              "edit scroll", "edit/pane");
  bool edit_gave_up = false;
  for (const std::size_t mb : sizes) {
    const std::string text = MakeText(mb << 20);

    TextPane* pane = TextPane::Create(frame, 1, font);
    ::MoveWindow(pane->Handle(), 0, 0, 390, 560, TRUE);
    std::string bytes = text;  // the window hands the pane bytes it no longer needs
    auto start = Clock::now();
    pane->SetBytes(std::move(bytes));
    Pump(frame);
    const double pane_open = Seconds(start);
    start = Clock::now();
    ::SendMessageW(pane->Handle(), WM_KEYDOWN, VK_END, 0);
    ::SendMessageW(pane->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    Pump(frame);
    const double pane_scroll = Seconds(start);
    ::DestroyWindow(pane->Handle());

    double edit_open = -1;
    double edit_scroll = -1;
    if (!edit_gave_up) {
      HWND edit =
          ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                                ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                            400, 0, 390, 560, frame, nullptr, ::GetModuleHandleW(nullptr), nullptr);
      ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
      start = Clock::now();
      const std::wstring wide = FromCp1251(text);
      const BOOL taken = static_cast<BOOL>(
          ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str())));
      Pump(frame);
      edit_open = Seconds(start);
      start = Clock::now();
      const LRESULT lines = ::SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
      ::SendMessageW(edit, EM_LINESCROLL, 0, lines);
      Pump(frame);
      edit_scroll = Seconds(start);
      const LRESULT held = ::SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
      if (!taken || static_cast<std::size_t>(held) != wide.size()) {
        std::printf("edit control took %lld of %zu characters\n", static_cast<long long>(held),
                    wide.size());
      }
      ::DestroyWindow(edit);
      edit_gave_up = edit_open + edit_scroll > kEditLimitSeconds;
    }
    if (edit_open < 0) {
      std::printf("%5zu MB %12.3f s %12.3f s %14s %14s %10s\n", mb, pane_open, pane_scroll,
                  "not tried", "not tried", "-");
    } else {
      std::printf("%5zu MB %12.3f s %12.3f s %12.3f s %12.3f s %10.1f\n", mb, pane_open,
                  pane_scroll, edit_open, edit_scroll,
                  (edit_open + edit_scroll) / (pane_open + pane_scroll));
    }
    std::fflush(stdout);
  }
  ::DestroyWindow(frame);
  return 0;
}
