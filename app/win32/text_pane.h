// TextPane: the read-only preview pane (Memo1, Memo2), a window class of our own. It keeps the
// pane's bytes as they are and draws only the lines in view, each turned into Windows-1251
// characters when painted, so tens of megabytes cost one pass to find the line starts and memory
// close to the bytes themselves, whatever the system's code page.
//
// Lines follow LineIndex: they end at CR LF, as in the system's edit control; a lone CR or LF is a
// character of its line. No wrapping; both scroll bars are always shown, and the horizontal one
// moves by characters (LastColumn), so the end of every line can be reached, however long. The user
// scrolls with the scroll bars and the wheel, selects whole lines with the mouse (Shift+click
// extends) or the arrows and Page Up/Down (Shift extends), moves to the first or last line with
// Ctrl+Home/End, scrolls sideways with Left/Right and Home/End, selects all with Ctrl+A and copies
// the selected lines with Ctrl+C (as Unicode text).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/line_index.h"

namespace perekod::app::win32 {

class TextPane {
 public:
  static constexpr const wchar_t* kClassName = L"PerekodTextPane";

  // Registers the window class once per process.
  static void Register(HINSTANCE instance);
  // Creates the pane as a child of `parent`; the pane belongs to its window and is deleted with it.
  static TextPane* Create(HWND parent, int id, HFONT font);
  // The pane behind a window of this class, or nullptr.
  static TextPane* From(HWND window);

  HWND Handle() const { return window_; }

  // Replaces the whole text with `bytes` and scrolls to the top.
  void SetBytes(std::string bytes);
  // Adds `bytes` as further lines after the last one (a CR LF is put between), as appending a
  // paragraph does; on a pane that holds no text yet the same as SetBytes.
  void AppendLines(std::string bytes);
  // The same as AppendLines(bytes) when `starts` lists, ascending, the offset in `bytes` just
  // after every CR LF in it and nothing else, without searching the bytes for the breaks again.
  void AppendLines(std::string bytes, const std::vector<std::uint32_t>& starts);
  void Clear() { SetBytes(std::string()); }
  // Clears the pane and hands back its former bytes, buffer and all, for a refill.
  std::string TakeBytes();

  const std::string& Bytes() const { return text_; }
  // Number of lines, as an editor counts them: "" is one line, "a\r\n" two.
  std::size_t LineCount() const { return index_.LineCount(); }
  // One line without its break, as Windows-1251 characters; "" beyond the end.
  std::wstring LineText(std::size_t line) const;
  // The first line in view, and the character from which every line is drawn (the horizontal
  // scroll position).
  std::size_t FirstLine() const { return first_; }
  std::size_t FirstColumn() const { return column_; }
  // How many characters of `line` from FirstColumn() on fit in the pane's width.
  std::size_t ShownColumns(std::size_t line) const;
  // The selected lines [first, last]; none when first > last.
  std::size_t SelectionFirst() const { return sel_first_; }
  std::size_t SelectionLast() const { return sel_last_; }
  void SelectAll() { Select(0, index_.LineCount() - 1); }
  // Puts the selected lines, CR LF between them, on the clipboard as Unicode text.
  void CopySelection() const;

 private:
  explicit TextPane(HWND window, HFONT font);
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  std::string_view LineBytes(std::size_t line) const { return index_.Line(text_, line); }
  // Brings the scroll bars and the view up to date after lines were indexed.
  void Indexed();
  std::size_t MaxColumn() const;
  void MeasureFont();
  void UpdateScrollBars();
  int VisibleRows() const;
  void ScrollTo(std::size_t first, std::size_t column);
  void Paint();
  void OnKey(WPARAM key);
  void Select(std::size_t anchor, std::size_t to);
  std::size_t LineAt(int y) const;
  void ScrollToLine(std::size_t line);
  void OnScroll(int bar, WPARAM request);

  HWND window_;
  HFONT font_;
  std::string text_;
  bool has_text_ = false;  // something was set or appended since the last clear
  LineIndex index_;
  std::size_t first_ = 0;
  std::size_t column_ = 0;
  int line_height_ = 16;
  int average_width_ = 7;
  int widest_char_ = 14;
  int wheel_rest_ = 0;
  std::size_t anchor_ = 0;
  std::size_t sel_first_ = 1;
  std::size_t sel_last_ = 0;
};

}  // namespace perekod::app::win32
