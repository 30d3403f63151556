// TextPane: the read-only preview pane (Memo1, Memo2). It keeps the pane's bytes as they are and
// draws only the lines in view, each decoded as Windows-1251 when painted, so filling it with tens
// of megabytes costs one pass to find the line starts and memory close to the bytes themselves.
//
// Lines follow LineIndex: they end at CR LF, as in the platform's edit control; a lone CR or LF is
// a character of its line (a whole load has every break made CR LF already, and a line appended
// line by line may hold a lone LF, which stays inside that one line). No wrapping: both scroll
// bars are always shown, and the horizontal one moves by characters (LastColumn), so the end of
// every line can be reached, however long. The pane holds at most kMaxBytes; bytes beyond are not
// taken. The user can scroll (scroll bars, wheel, arrows, Home/End, Page Up/Down, Ctrl+Home/End),
// select whole lines with the mouse or Shift+arrows, select all (Ctrl+A) and copy (Ctrl+C).
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/line_index.h"

namespace perekod::app {

class TextPane : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr std::size_t kMaxBytes = LineIndex::kMaxText;

  explicit TextPane(QWidget* parent = nullptr);

  // Replaces the whole text with `bytes` and scrolls to the top.
  void SetBytes(std::string bytes);
  // Adds `bytes` as further lines after the last one (a CR LF is put between), as appending
  // a paragraph does; on a pane that holds no text yet the same as SetBytes. Appending "" adds an
  // empty line.
  void AppendLines(std::string bytes);
  // The same as AppendLines(bytes) when `starts` lists, ascending, the offset in `bytes` just
  // after every CR LF in it and nothing else (the caller that built `bytes` line by line knows
  // them), without searching the bytes for the breaks again.
  void AppendLines(std::string bytes, const std::vector<std::uint32_t>& starts);
  void Clear();
  // Clears the pane as Clear does and hands back its former bytes, buffer and all, so a caller
  // that refills the pane can write into memory that is already mapped.
  std::string TakeBytes();

  bool IsEmpty() const { return text_.empty(); }
  std::size_t ByteCount() const { return text_.size(); }
  // Number of lines, as a text editor counts them: "" is one line, "a\n" two.
  std::size_t LineCount() const { return index_.LineCount(); }
  // One line without its break, decoded; "" beyond the end.
  QString LineText(std::size_t line) const;
  // The whole text decoded, CR LF breaks as '\n'.
  QString toPlainText() const;
  // The character from which every line is drawn (the horizontal scroll position), and how many
  // characters of `line` from there on fit in the pane's width.
  std::size_t FirstColumn() const;
  std::size_t ShownColumns(std::size_t line) const;

  // The selected lines [first, last]; none when first > last.
  std::size_t SelectionFirst() const { return sel_first_; }
  std::size_t SelectionLast() const { return sel_last_; }
  void SelectAll();
  void Copy() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The pane with the keyboard focus shows it with a frame, so a person moving with Tab sees
  // where the keys go.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::string_view LineBytes(std::size_t line) const { return index_.Line(text_, line); }
  // Brings the scroll bars and the view up to date after lines were indexed.
  void Indexed();
  // The widest character of the pane's code page in the pane's font, in pixels.
  int WidestChar() const;
  void Reset(std::string bytes);
  void UpdateScrollBars();
  std::size_t LineAt(int y) const;
  void Select(std::size_t anchor, std::size_t to);
  void ScrollToLine(std::size_t line);

  std::string text_;
  bool has_text_ = false;               // something was set or appended since the last Clear
  LineIndex index_;
  mutable int widest_char_ = 0;  // WidestChar(), 0 until measured for the font
  std::size_t anchor_ = 0;
  std::size_t sel_first_ = 1;
  std::size_t sel_last_ = 0;
};

}  // namespace perekod::app
