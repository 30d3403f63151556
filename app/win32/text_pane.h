// TextPane: the read-only preview pane (Memo1, Memo2), a window class of our own. It keeps the
// pane's bytes as they are and draws only the lines in view, each turned into Windows-1251
// characters when painted, so tens of megabytes cost one pass to find the line starts and memory
// close to the bytes themselves, whatever the system's code page.
//
// Lines end at CR LF, as in the system's edit control; a lone CR or LF is a character of its line.
// No wrapping; both scroll bars are always shown. The user scrolls with the scroll bars, the wheel,
// the arrows, Page Up/Down, Home/End and Ctrl+Home/End; Ctrl+A selects the whole text and Ctrl+C
// copies it (as Unicode text).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  void Clear() { SetBytes(std::string()); }
  // Clears the pane and hands back its former bytes, buffer and all, for a refill.
  std::string TakeBytes();

  const std::string& Bytes() const { return text_; }
  // Number of lines, as an editor counts them: "" is one line, "a\r\n" two.
  std::size_t LineCount() const { return starts_.size(); }
  // One line without its break, as Windows-1251 characters; "" beyond the end.
  std::wstring LineText(std::size_t line) const;
  // The first line in view and the horizontal scroll position in pixels.
  std::size_t FirstLine() const { return first_; }
  int ScrollX() const { return x_; }
  bool AllSelected() const { return all_selected_; }

 private:
  explicit TextPane(HWND window, HFONT font);
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  std::string_view LineBytes(std::size_t line) const;
  void IndexFrom(std::size_t offset);
  void MeasureFont();
  void UpdateScrollBars();
  int VisibleRows() const;
  void ScrollTo(std::size_t first, int x);
  void Paint();
  void OnKey(WPARAM key);
  void OnScroll(int bar, WPARAM request);
  void CopyAll() const;

  HWND window_;
  HFONT font_;
  std::string text_;
  bool has_text_ = false;  // something was set or appended since the last clear
  std::vector<std::uint32_t> starts_{0};  // start offset of every line
  std::size_t longest_line_ = 0;  // index of the line with the most bytes
  int content_width_ = 0;  // widest line in pixels, as far as known
  std::size_t first_ = 0;
  int x_ = 0;
  int line_height_ = 16;
  int average_width_ = 7;
  int wheel_rest_ = 0;
  bool all_selected_ = false;
};

}  // namespace perekod::app::win32
