// The open dialog OD1 and the save dialog SD1: Qt's own (non-native) file dialog with the text-file
// filter, the default extension "TXT" and a remembered last name.
#pragma once

#include <QFileDialog>
#include <QString>

#include "app/window_ops.h"

namespace perekod::app {

class TextFileDialog : public QFileDialog {
 public:
  // OD1: title "Открыть файл", only an existing file can be chosen.
  // SD1: title "Записать файл", asks before replacing an existing file (Qt's own question) and
  // before creating a new one (the question of accept()).
  TextFileDialog(QWidget* parent, Dialog which);

  // Runs the dialog modally, starting at the last chosen name. True when a file was chosen; its
  // full path is then FileName(). A cancelled run keeps the earlier name. With the dialog seams on,
  // the queued answer stands in for the user.
  bool Run();
  // The last chosen full path; empty before the first choice.
  const QString& FileName() const { return file_name_; }
  // Takes `path` as the chosen file, as a run of the dialog that chose it would.
  void SetFileName(const QString& path) { file_name_ = path; }

  // OD1: a name typed without an extension gets "TXT" (NAME.TXT); when no such file exists and
  // exactly one file NAME.txt in another case of "txt" does, that one is chosen.
  // SD1: a name that does not exist as a file is chosen only after the user agrees to create it;
  // on no the dialog stays open (and keeps adding "TXT" as typed).
  void accept() override;

  // For `chosen`, a path ending in ".TXT" that does not exist: the one existing file whose name is
  // the same but for the case of "txt" (".txt", ".Txt", ...); empty when there is none or more
  // than one.
  static QString ExistingTextFileOtherCase(const QString& chosen);
  // Closing the dialog also closes the file-name completer's list. The list is a window of its
  // own that takes every key while it is open; left open, it would swallow the keys meant for the
  // main window (F5 right after an open).
  void done(int result) override;

 protected:
  // The file-name field starts with its whole text selected, so typing replaces the last name.
  void showEvent(QShowEvent* event) override;

 private:
  Dialog which_;
  QString file_name_;
};

}  // namespace perekod::app
