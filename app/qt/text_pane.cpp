// The read-only preview pane.
#include "app/qt/text_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "app/qt/cp1251.h"
#include "transcode/encoding.h"

namespace perekod::app {
namespace {

constexpr int kMargin = 4;
// Characters the arrow keys and the scroll bar's arrows move sideways.
constexpr int kColumnStep = 2;

}  // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  UpdateScrollBars();
}

void TextPane::Reset(std::string bytes) {
  text_ = std::move(bytes);
  if (text_.size() > kMaxBytes) text_.resize(kMaxBytes);
  has_text_ = !text_.empty();
  index_.Reset();
  sel_first_ = 1;
  sel_last_ = 0;
}

void TextPane::SetBytes(std::string bytes) {
  Reset(std::move(bytes));
  index_.Extend(text_);
  Indexed();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

void TextPane::AppendLines(std::string bytes) {
  if (!has_text_) {
    SetBytes(std::move(bytes));
    has_text_ = true;
    return;
  }
  const std::size_t from = text_.size();
  if (from + 2 > kMaxBytes) return;
  text_.reserve(from + 2 + bytes.size());
  text_.append("\r\n", 2);
  text_.append(bytes, 0, std::min(bytes.size(), kMaxBytes - from - 2));
  index_.Extend(text_);
  Indexed();
}

void TextPane::AppendLines(std::string bytes, const std::vector<std::uint32_t>& starts) {
  const std::size_t from = has_text_ ? text_.size() + 2 : 0;
  if (from + bytes.size() > kMaxBytes) {
    // Cut at the pane's limit: the breaks left are found by searching.
    AppendLines(std::move(bytes));
    return;
  }
  if (!has_text_) {
    Reset(std::move(bytes));
    has_text_ = true;
    index_.ExtendKnown(text_, 0, starts);
    Indexed();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    return;
  }
  text_.reserve(from + bytes.size());
  text_.append("\r\n", 2);
  text_.append(bytes);
  index_.ExtendKnown(text_, from, starts);
  Indexed();
}

void TextPane::Clear() { SetBytes(std::string()); }

std::string TextPane::TakeBytes() {
  std::string bytes = std::exchange(text_, std::string());
  Clear();
  return bytes;
}

void TextPane::Indexed() {
  UpdateScrollBars();
  viewport()->update();
}

QString TextPane::LineText(std::size_t line) const { return DecodeCp1251(LineBytes(line)); }

QString TextPane::toPlainText() const { return DecodeCp1251(text_); }

void TextPane::UpdateScrollBars() {
  const int line_height = std::max(1, fontMetrics().lineSpacing());
  const int visible = std::max(1, viewport()->height() / line_height);
  const std::size_t lines = index_.LineCount();
  const int max_first =
      static_cast<int>(std::min<std::size_t>(lines > static_cast<std::size_t>(visible)
                                                 ? lines - static_cast<std::size_t>(visible)
                                                 : 0,
                                             std::numeric_limits<int>::max()));
  verticalScrollBar()->setRange(0, max_first);
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  const QFontMetrics metrics = fontMetrics();
  const std::size_t last_column =
      LastColumn(index_.Longest(), viewport()->width() - 2 * kMargin, WidestChar());
  horizontalScrollBar()->setRange(
      0, static_cast<int>(std::min<std::size_t>(last_column, std::numeric_limits<int>::max())));
  horizontalScrollBar()->setPageStep(
      std::max(1, viewport()->width() / std::max(1, metrics.averageCharWidth())));
  horizontalScrollBar()->setSingleStep(kColumnStep);
}

int TextPane::WidestChar() const {
  if (widest_char_ == 0) {
    // The font's own widest glyph may be far wider than any the pane can show.
    const QFontMetrics metrics = fontMetrics();
    const auto& page = transcode::CodePoints(transcode::Encoding::kWin1251);
    int widest = 1;
    for (std::size_t byte = 1; byte < page.size(); ++byte) {
      if (byte == '\r' || byte == '\n') continue;
      widest = std::max(widest, metrics.horizontalAdvance(QChar(page[byte])));
    }
    widest_char_ = widest;
  }
  return widest_char_;
}

std::size_t TextPane::FirstColumn() const {
  return static_cast<std::size_t>(horizontalScrollBar()->value());
}

std::size_t TextPane::ShownColumns(std::size_t line) const {
  const std::string_view bytes = LineBytes(line);
  const std::size_t first = std::min(FirstColumn(), bytes.size());
  const QFontMetrics metrics = fontMetrics();
  const int room = viewport()->width() - kMargin;
  const QString shown = DecodeCp1251(bytes.substr(first, static_cast<std::size_t>(room)));
  // The characters whose right edge is still inside the pane.
  std::size_t fit = 0;
  int x = kMargin;
  for (const QChar ch : shown) {
    x += metrics.horizontalAdvance(ch);
    if (x > viewport()->width()) break;
    ++fit;
  }
  return fit;
}

void TextPane::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QFontMetrics metrics = fontMetrics();
  const int line_height = std::max(1, metrics.lineSpacing());
  const std::size_t column = FirstColumn();
  const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
  const int rows = viewport()->height() / line_height + 1;
  // No character is narrower than a pixel: this many fill the pane's width, whatever the line.
  const auto drawn = static_cast<std::size_t>(std::max(1, viewport()->width()));
  const QPalette& colours = palette();
  for (int row = 0; row < rows; ++row) {
    const std::size_t line = first + static_cast<std::size_t>(row);
    if (line >= index_.LineCount()) break;
    const int top = row * line_height;
    const bool selected = line >= sel_first_ && line <= sel_last_;
    if (selected) {
      painter.fillRect(QRect(0, top, viewport()->width(), line_height),
                       colours.brush(QPalette::Highlight));
    }
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const std::string_view bytes = LineBytes(line);
    if (column >= bytes.size()) continue;
    painter.drawText(kMargin, top + metrics.ascent(), DecodeCp1251(bytes.substr(column, drawn)));
  }
  if (hasFocus()) {
    // Where the keyboard is: a frame in the selection colour just inside the pane's border.
    painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
  }
}

void TextPane::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void TextPane::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void TextPane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TextPane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    widest_char_ = 0;
    Indexed();
  }
}

std::size_t TextPane::LineAt(int y) const {
  const int line_height = std::max(1, fontMetrics().lineSpacing());
  const std::size_t line = static_cast<std::size_t>(verticalScrollBar()->value()) +
                           static_cast<std::size_t>(std::max(0, y) / line_height);
  return std::min(line, index_.LineCount() - 1);
}

void TextPane::Select(std::size_t anchor, std::size_t to) {
  anchor_ = anchor;
  sel_first_ = std::min(anchor, to);
  sel_last_ = std::max(anchor, to);
  viewport()->update();
}

void TextPane::SelectAll() { Select(0, index_.LineCount() - 1); }

void TextPane::Copy() const {
  if (sel_first_ > sel_last_) return;
  QApplication::clipboard()->setText(DecodeCp1251(index_.Lines(text_, sel_first_, sel_last_)));
}

void TextPane::ScrollToLine(std::size_t line) {
  QScrollBar* bar = verticalScrollBar();
  const std::size_t first = static_cast<std::size_t>(bar->value());
  const std::size_t page = static_cast<std::size_t>(std::max(1, bar->pageStep()));
  if (line < first) bar->setValue(static_cast<int>(line));
  if (line >= first + page) bar->setValue(static_cast<int>(line - page + 1));
}

void TextPane::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    return;
  }
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const std::size_t last = index_.LineCount() - 1;
  const std::size_t current = sel_first_ <= sel_last_
                                  ? (anchor_ == sel_first_ ? sel_last_ : sel_first_)
                                  : static_cast<std::size_t>(verticalScrollBar()->value());
  const std::size_t page = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
  std::size_t target = current;
  switch (event->key()) {
    case Qt::Key_Up: target = current > 0 ? current - 1 : 0; break;
    case Qt::Key_Down: target = std::min(current + 1, last); break;
    case Qt::Key_PageUp: target = current > page ? current - page : 0; break;
    case Qt::Key_PageDown: target = std::min(current + page, last); break;
    case Qt::Key_Home:
      if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        horizontalScrollBar()->setValue(0);
        return;
      }
      target = 0;
      break;
    case Qt::Key_End:
      if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
      }
      target = last;
      break;
    case Qt::Key_Left:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Right:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  if (shift) {
    Select(sel_first_ <= sel_last_ ? anchor_ : current, target);
  } else {
    Select(target, target);
  }
  ScrollToLine(target);
}

void TextPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const std::size_t line = LineAt(event->position().toPoint().y());
  if (event->modifiers().testFlag(Qt::ShiftModifier) && sel_first_ <= sel_last_) {
    Select(anchor_, line);
  } else {
    Select(line, line);
  }
}

void TextPane::mouseMoveEvent(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton)) return;
  const int y = event->position().toPoint().y();
  if (y < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (y > viewport()->height()) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
  Select(anchor_, LineAt(std::min(y, viewport()->height() - 1)));
}

}  // namespace perekod::app
