// The program's message boxes on MessageBoxW: the plain message, the confirmation question and the
// error box. Each is modal to its owner and centred on the screen's work area; its buttons read
// "OK" and "Cancel" whatever the system's language.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace perekod::app::win32 {

// The application title: the caption of the plain message and of the error box.
inline constexpr const char* kApplicationTitle = "ПереКодировка(файлов)";

// Plain message: application title, no icon, one "OK" (Enter and Esc press it).
void ShowPlainMessage(HWND owner, const std::string& text);
// Confirmation: "Confirm", question icon, "OK" (default, Enter) and "Cancel" (Esc); true only for
// "OK".
bool AskConfirmation(HWND owner, const std::string& text);
// Error box: application title, stop icon, one "OK"; `message` is the failure's own message and
// the box shows it with the full stop rule applied (ErrorBoxText).
void ShowErrorBox(HWND owner, const std::string& message);
// A question of the program's dialogs: the given caption, question icon, "Yes" (default) and "No";
// true only for "Yes".
bool AskYesNo(HWND owner, const std::string& caption, const std::string& text);

}  // namespace perekod::app::win32
