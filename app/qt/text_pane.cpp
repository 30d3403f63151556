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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace perekod::app {
namespace {

constexpr int kMargin = 4;
// Lines longer than this are measured by the average character width and drawn from the
// character the horizontal scroll position reaches, so a huge line never gets laid out whole.
constexpr std::size_t kLongLine = 2048;
constexpr std::size_t kDrawnOfLongLine = 1024;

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
  starts_.assign(1, 0);
  longest_line_ = 0;
  content_width_ = 0;
  sel_first_ = 1;
  sel_last_ = 0;
}

void TextPane::SetBytes(std::string bytes) {
  Reset(std::move(bytes));
  IndexFrom(0);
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
  IndexFrom(from);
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
    IndexFrom(0, &starts, 0);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    return;
  }
  text_.reserve(from + bytes.size());
  text_.append("\r\n", 2);
  text_.append(bytes);
  IndexFrom(from - 2, &starts, from);
}

void TextPane::Clear() { SetBytes(std::string()); }

std::string TextPane::TakeBytes() {
  std::string bytes = std::exchange(text_, std::string());
  Clear();
  return bytes;
}

void TextPane::IndexFrom(std::size_t offset, const std::vector<std::uint32_t>* known,
                         std::size_t known_base) {
  const char* const base = text_.data();
  const std::size_t size = text_.size();
  std::size_t longest = LineBytes(longest_line_).size();
  // One pass: every LF directly after a CR starts a line. Text lines average several dozen bytes.
  starts_.reserve(starts_.size() + 2 +
                  (known != nullptr ? known->size() : (size - offset) / 32));
  std::uint32_t line_start = starts_.back();
  // The LF at `lf` follows a CR: the next line starts after it.
  const auto line_break = [&](std::size_t lf) {
    const auto next = static_cast<std::uint32_t>(lf + 1);
    if (next - 1 - line_start > longest) {
      longest = next - 1 - line_start;
      longest_line_ = starts_.size() - 1;
    }
    starts_.push_back(next);
    line_start = next;
  };
  if (known != nullptr) {
    if (known_base != 0) line_break(known_base - 1);  // the CR LF put before appended lines
    for (const std::uint32_t start : *known) line_break(known_base + start - 1);
    offset = size;
  }
  // An LF at position 0 has no CR before it.
  std::size_t i = std::max<std::size_t>(offset, 1);
#if defined(__SSE2__)
  // 16 positions at a time: the bytes there against LF and the bytes one before against CR.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(before, cr))));
    while (mask != 0) {
      line_break(i + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < size; ++i) {
    if (base[i] == '\n' && base[i - 1] == '\r') line_break(i);
  }
  if (size - starts_.back() > longest) longest_line_ = starts_.size() - 1;
  // The widest line is taken to be the longest one; lines painted later may widen it.
  const std::string_view widest = LineBytes(longest_line_);
  const QFontMetrics metrics(font());
  content_width_ = std::max(
      content_width_, widest.size() > kLongLine
                          ? static_cast<int>(std::min<std::size_t>(
                                widest.size() * metrics.averageCharWidth(), 1 << 30))
                          : metrics.horizontalAdvance(DecodeCp1251(widest)));
  UpdateScrollBars();
  viewport()->update();
}

std::string_view TextPane::LineBytes(std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t begin = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
  if (end > begin && text_[end - 1] == '\r' && line + 1 < starts_.size()) --end;
  return std::string_view(text_).substr(begin, end - begin);
}

QString TextPane::LineText(std::size_t line) const { return DecodeCp1251(LineBytes(line)); }

QString TextPane::toPlainText() const { return DecodeCp1251(text_); }

void TextPane::UpdateScrollBars() {
  const int line_height = std::max(1, fontMetrics().lineSpacing());
  const int visible = std::max(1, viewport()->height() / line_height);
  const std::size_t lines = starts_.size();
  const int max_first =
      static_cast<int>(std::min<std::size_t>(lines > static_cast<std::size_t>(visible)
                                                 ? lines - static_cast<std::size_t>(visible)
                                                 : 0,
                                             std::numeric_limits<int>::max()));
  verticalScrollBar()->setRange(0, max_first);
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  const int width = content_width_ + 2 * kMargin;
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

void TextPane::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QFontMetrics metrics = fontMetrics();
  const int line_height = std::max(1, metrics.lineSpacing());
  const int x_scroll = horizontalScrollBar()->value();
  const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
  const int rows = viewport()->height() / line_height + 1;
  const QPalette& colours = palette();
  int widest = content_width_;
  for (int row = 0; row < rows; ++row) {
    const std::size_t line = first + static_cast<std::size_t>(row);
    if (line >= starts_.size()) break;
    const int top = row * line_height;
    const bool selected = line >= sel_first_ && line <= sel_last_;
    if (selected) {
      painter.fillRect(QRect(0, top, viewport()->width(), line_height),
                       colours.brush(QPalette::Highlight));
    }
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const std::string_view bytes = LineBytes(line);
    int x = kMargin - x_scroll;
    QString shown;
    if (bytes.size() > kLongLine) {
      const int average = std::max(1, metrics.averageCharWidth());
      const std::size_t skip =
          std::min<std::size_t>(static_cast<std::size_t>(x_scroll / average), bytes.size());
      shown = DecodeCp1251(bytes.substr(skip, kDrawnOfLongLine));
      x += static_cast<int>(skip) * average;
    } else {
      shown = DecodeCp1251(bytes);
      widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    painter.drawText(x, top + metrics.ascent(), shown);
  }
  if (hasFocus()) {
    // Where the keyboard is: a frame in the selection colour just inside the pane's border.
    painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
  }
  if (widest > content_width_) {
    content_width_ = widest;
    UpdateScrollBars();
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
    content_width_ = 0;
    IndexFrom(text_.size());
  }
}

std::size_t TextPane::LineAt(int y) const {
  const int line_height = std::max(1, fontMetrics().lineSpacing());
  const std::size_t line = static_cast<std::size_t>(verticalScrollBar()->value()) +
                           static_cast<std::size_t>(std::max(0, y) / line_height);
  return std::min(line, starts_.size() - 1);
}

void TextPane::Select(std::size_t anchor, std::size_t to) {
  anchor_ = anchor;
  sel_first_ = std::min(anchor, to);
  sel_last_ = std::max(anchor, to);
  viewport()->update();
}

void TextPane::SelectAll() { Select(0, starts_.size() - 1); }

void TextPane::Copy() const {
  if (sel_first_ > sel_last_) return;
  const std::size_t begin = starts_[sel_first_];
  const std::size_t end = sel_last_ + 1 < starts_.size() ? starts_[sel_last_ + 1] : text_.size();
  QApplication::clipboard()->setText(
      DecodeCp1251(std::string_view(text_).substr(begin, end - begin)));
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
  const std::size_t last = starts_.size() - 1;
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
