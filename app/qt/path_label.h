// PathLabel: the fixed-size label above each pane that shows a file's full path (Label3, Label4).
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace perekod::app {

// A label of fixed height whose text never changes the window's layout: its size hints do not
// depend on the text, so a path of any length leaves the window's size, its maximised state and the
// splitter as they were. The path is drawn wrapped at any character to the label's width; when it
// needs more lines than the height holds, the last line shows the path's end after "…", so the
// start and the file name stay in view. The whole path is the label's tooltip.
class PathLabel : public QLabel {
  Q_OBJECT

 public:
  PathLabel(QWidget* parent, int height);

  // Sets the text and the tooltip; "" clears both.
  void SetPath(const QString& path);

  // The lines as drawn at the label's present size and font.
  QStringList ShownLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace perekod::app
