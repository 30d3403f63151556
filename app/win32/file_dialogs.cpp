// File dialogs OD1 and SD1.
#include "app/win32/file_dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/win32/message_boxes.h"
#include "app/win32/wide_text.h"

namespace perekod::app::win32 {
namespace {

// Pairs of description and pattern, each ending with NUL, the list with a second NUL.
constexpr wchar_t kFilter[] = L"Текстовые(ASCII) файлы\0*.TXT\0Все файлы\0*.*\0";
// Room for the longest path the wide API takes.
constexpr std::size_t kNameRoom = 32768;
// The id of a message box's text.
constexpr int kBoxText = 0xFFFF;

// The texts of the message boxes the system's dialog shows while it runs (its own questions), read
// by a thread hook when each box is activated.
std::vector<std::wstring>* g_box_texts = nullptr;
HWND g_dialog_owner = nullptr;

LRESULT CALLBACK WatchBoxes(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && g_box_texts != nullptr) {
    const auto window = reinterpret_cast<HWND>(wparam);
    // The dialog itself is owned by the main window; its boxes are owned by the dialog.
    if (::GetWindow(window, GW_OWNER) != g_dialog_owner) {
      if (HWND text = ::GetDlgItem(window, kBoxText)) {
        wchar_t buffer[1024];
        const int n = ::GetWindowTextW(text, buffer, 1024);
        g_box_texts->emplace_back(buffer, static_cast<std::size_t>(std::max(0, n)));
      }
    }
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool TextFileDialog::Run(HWND owner) {
  const bool open = which_ == Dialog::OD1;
  std::wstring offered = file_name_;
  for (;;) {
    std::vector<wchar_t> name(kNameRoom, L'\0');
    offered.copy(name.data(), std::min(offered.size(), kNameRoom - 1));

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrTitle = open ? L"Открыть файл" : L"Записать файл";
    ofn.lpstrDefExt = L"TXT";
    // The read-only check box is hidden (the program never writes what it reads), and the dialog
    // leaves the process's current directory alone (nothing here uses it, and it would keep the
    // chosen directory from being removed).
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                (open ? OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST : OFN_CREATEPROMPT);

    std::vector<std::wstring> box_texts;
    BOOL chosen = FALSE;
    if (open) {
      chosen = ::GetOpenFileNameW(&ofn);
    } else {
      g_box_texts = &box_texts;
      g_dialog_owner = owner;
      HHOOK hook = ::SetWindowsHookExW(WH_CBT, &WatchBoxes, nullptr, ::GetCurrentThreadId());
      chosen = ::GetSaveFileNameW(&ofn);
      if (hook != nullptr) ::UnhookWindowsHookEx(hook);
      g_box_texts = nullptr;
    }
    if (!chosen || name[0] == L'\0') return false;
    const std::wstring path(name.data());
    if (!open && !Exists(path)) {
      // Some systems' save dialogs do not ask before a new file (they take the create question
      // for open dialogs only). When none of the dialog's boxes named the file, the question is
      // asked here; "No" opens the dialog again.
      const std::wstring file = path.substr(ofn.nFileOffset);
      const bool asked =
          std::any_of(box_texts.begin(), box_texts.end(),
                      [&](const std::wstring& t) { return t.find(file) != std::wstring::npos; });
      if (!asked && !AskYesNo(owner, "Записать файл",
                              Utf8(file) + " does not exist.\nDo you want to create it?")) {
        offered = path;
        continue;
      }
    }
    file_name_ = path;
    return true;
  }
}

}  // namespace perekod::app::win32
