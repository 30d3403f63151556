// The window operations: everything the main window's command handlers may do to the window.
// The real window (app/qt) and the tests' scripted fake both implement this interface.
//
// Texts (labels, messages, questions) are UTF-8; paths are the file system's bytes. Pane lines are
// raw bytes, shown as Windows-1251 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace perekod::app {

enum class Label { Label1, Label2, Label3, Label4 };
enum class MenuItem { KOI8R1, N8, N4, N5, N6, Win1, Dos1, N3 };
enum class Pane { Memo1, Memo2 };
enum class Cursor { Default, Busy };
enum class Dialog { OD1, SD1 };

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Replaces the whole text of the label; "" clears it.
  virtual void SetLabel(Label label, const std::string& text) = 0;
  // A disabled item cannot be chosen by menu or by shortcut, and choosing it has no effect.
  virtual void EnableItem(MenuItem item, bool enabled) = 0;
  virtual void ClearPane(Pane pane) = 0;
  // Adds one line (raw bytes; the shown text of the line ends at its first NUL) at the end of the
  // pane. Each line takes its shown bytes plus 2 (its CR LF) of the pane's kPaneCapacity
  // (pane_text.h), counted from the last ClearPane: the first line that would go beyond it is
  // dropped quietly, and so is every later line until the pane is cleared. The previews rely on
  // this rule to stop handing lines over once the pane is full.
  virtual void AppendLine(Pane pane, std::string_view bytes) = 0;
  // Replaces the pane's text with the whole content of `path`, line breaks made CR LF, shown up to
  // the first NUL. Throws PaneError("Cannot open file <path>") or PaneError("Text exceeds memo
  // capacity").
  virtual void LoadPaneFromFile(Pane pane, const std::string& path) = 0;
  // The plain message box (application title, no icon, "OK").
  virtual void ShowMessage(const std::string& text) = 0;
  // The confirmation box ("Confirm", question icon, "OK"/"Cancel"); true only for OK.
  virtual bool Confirm(const std::string& text) = 0;
  // Application-wide cursor, until set again.
  virtual void SetCursor(Cursor cursor) = 0;
  // Runs the dialog modally; true when the user chose a file. The chosen name stays readable.
  virtual bool RunDialog(Dialog dialog) = 0;
  virtual std::string DialogFileName(Dialog dialog) const = 0;
  // The dialog holds `path` as its chosen file name, as if the user had just chosen it there: the
  // dialog's next run starts at it, and DialogFileName returns it until then.
  virtual void SetDialogFileName(Dialog dialog, const std::string& path) = 0;
  // The item index of RG1.
  virtual int ItemIndex() const = 0;
  // Shows the about box modally; returns when it is closed.
  virtual void ShowAboutBox() = 0;
};

}  // namespace perekod::app
