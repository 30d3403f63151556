// The path label: wrapping at any character, cutting at the height, the tooltip.
#include "app/qt/path_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace perekod::app {

PathLabel::PathLabel(QWidget* parent, int height) : QLabel(parent) {
  setTextFormat(Qt::PlainText);  // paths may hold '<' or '&'
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PathLabel::SetPath(const QString& path) {
  setText(path);
  setToolTip(path);
}

QSize PathLabel::sizeHint() const { return {0, height()}; }
QSize PathLabel::minimumSizeHint() const { return {0, height()}; }

QStringList PathLabel::ShownLines() const {
  const QString path = text();
  if (path.isEmpty()) return {};
  const QRect area = contentsRect();
  const QFontMetrics metrics = fontMetrics();
  const int width = std::max(area.width(), 1);
  const int fit = std::max(area.height() / metrics.lineSpacing(), 1);

  QTextLayout layout(path, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines.size() == fit - 1 && line.textStart() + line.textLength() < path.size()) {
      // More lines follow than the label holds: the last one shows the path's end.
      lines << metrics.elidedText(path.mid(line.textStart()), Qt::ElideLeft, width);
      break;
    }
    lines << path.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

void PathLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  const int step = fontMetrics().lineSpacing();
  int top = area.top();
  for (const QString& line : ShownLines()) {
    painter.drawText(QRect(area.left(), top, area.width(), step), Qt::AlignLeft | Qt::AlignTop,
                     line);
    top += step;
  }
}

}  // namespace perekod::app
