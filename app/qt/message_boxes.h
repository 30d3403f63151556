// The program's message boxes: the plain message, the confirmation question and the error box.
// Each is modal and centred on the screen; its text is plain text (no markup), word-wrapped by the
// box to at most half the screen's width. With the dialog seams on (ui_seams.h) none of them opens.
#pragma once

#include <QMessageBox>

#include <memory>
#include <string>
#include <string_view>

#include "app/error_box_text.h"  // ErrorBoxText, the error box's text

namespace perekod::app {

// The application title: caption of the plain message and of the error box.
inline constexpr const char* kApplicationTitle = "ПереКодировка(файлов)";

// Names the running application with the application title (QCoreApplication::applicationName).
// The display name is deliberately left unset: the platform would append it to every window's
// caption ("caption — name" on X11), while the main window, the dialogs and the about box carry
// captions of their own. The message boxes set the title as their caption themselves.
void SetApplicationTitle();

// The width a window manager's title bar may need to show `caption` whole: the caption in a bold
// font a quarter larger than the application's (title fonts are bold and often larger than the
// text's), and room for the frame, the window's icon and three buttons. Every message box is at
// least this wide.
int TitleBarWidth(const QString& caption);

// The boxes themselves, built but not shown (tests inspect them).
// Plain message: application title, no icon, one "OK" pressed by Enter and by Esc.
std::unique_ptr<QMessageBox> MakePlainMessageBox(QWidget* parent, const QString& text);
// Confirmation: "Confirm", question icon, "OK" (default) and "Cancel" (Esc, title-bar close).
std::unique_ptr<QMessageBox> MakeConfirmBox(QWidget* parent, const QString& text);
// Error box: application title, stop icon, one "OK".
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text);

// Shows the box modally (or records it with the seams on). Texts are UTF-8.
void ShowPlainMessage(QWidget* parent, const std::string& text);
// True only when the "OK" button was chosen.
bool AskConfirmation(QWidget* parent, const std::string& text);
// `message` is the failure's own message; the box shows ErrorBoxText(message).
void ShowErrorBox(QWidget* parent, const std::string& message);

}  // namespace perekod::app
