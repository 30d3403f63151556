// The open dialog OD1 and the save dialog SD1 on the system's common file dialogs. Each keeps the
// name chosen last: it is offered again the next time the dialog opens, and a cancelled run keeps
// it.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "app/window_ops.h"

namespace perekod::app::win32 {

class TextFileDialog {
 public:
  explicit TextFileDialog(Dialog which) : which_(which) {}

  // Runs the dialog modally over `owner`; true when the user chose a file. OD1: title "Открыть
  // файл", only an existing file in an existing directory. SD1: title "Записать файл", the
  // system's own questions before replacing an existing file and before creating a new one. Both:
  // filter "Текстовые(ASCII) файлы" (*.TXT, selected at start) and "Все файлы" (*.*), default
  // extension TXT added to a name typed without one.
  bool Run(HWND owner);
  // The name chosen last (UTF-16), "" before the first choice.
  const std::wstring& FileName() const { return file_name_; }
  // Takes `path` as the chosen file, as a run of the dialog that chose it would.
  void SetFileName(std::wstring path) { file_name_ = std::move(path); }

 private:
  Dialog which_;
  std::wstring file_name_;
};

}  // namespace perekod::app::win32
