// TextPane: the read-only preview pane (Memo1, Memo2). It keeps the pane's bytes as they are and
// draws only the lines in view, each decoded as Windows-1251 when painted, so filling it with tens
// of megabytes costs one pass to find the line starts and memory close to the bytes themselves.
//
// Lines end at CR LF, as in the platform's edit control; a lone CR or LF is a character of its line
// (a whole load has every break made CR LF already, and a line appended line by line may hold a
// lone LF, which stays inside that one line). No wrapping: both scroll bars are always shown. The
// pane holds at most kMaxBytes; bytes beyond are not taken. The user can scroll (scroll bars,
// wheel, arrows, Page Up/Down, Ctrl+Home/End), select whole lines with the mouse or Shift+arrows,
// select all (Ctrl+A) and copy (Ctrl+C).
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace perekod::app {

class TextPane : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr std::size_t kMaxBytes = std::size_t{UINT32_MAX};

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
  std::size_t LineCount() const { return starts_.size(); }
  // One line without its break, decoded; "" beyond the end.
  QString LineText(std::size_t line) const;
  // The whole text decoded, CR LF breaks as '\n'.
  QString toPlainText() const;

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
  std::string_view LineBytes(std::size_t line) const;
  // Finds the line starts in text_ from `offset` on; with `known`, takes them instead from that
  // list (offsets relative to `known_base`, after a break at `known_base` itself).
  void IndexFrom(std::size_t offset, const std::vector<std::uint32_t>* known = nullptr,
                 std::size_t known_base = 0);
  void Reset(std::string bytes);
  void UpdateScrollBars();
  std::size_t LineAt(int y) const;
  void Select(std::size_t anchor, std::size_t to);
  void ScrollToLine(std::size_t line);

  std::string text_;
  bool has_text_ = false;               // something was set or appended since the last Clear
  std::vector<std::uint32_t> starts_{0};  // start offset of every line
  std::size_t longest_line_ = 0;         // index of the line with the most bytes
  int content_width_ = 0;                // widest line in pixels, as far as known
  std::size_t anchor_ = 0;
  std::size_t sel_first_ = 1;
  std::size_t sel_last_ = 0;
};

}  // namespace perekod::app
