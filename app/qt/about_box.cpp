// The about box: fixed geometry at 96 dpi, fixed texts, a picture drawn with QPainter.
#include "app/qt/about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QtMath>

#include "app/about_text.h"

namespace perekod::app {
namespace {

using about::kCaption;
using about::kComments;
using about::kCopyright;
using about::kProductName;
using about::kVersion;
using about::kWebAddress;

// The designed fonts do not exist here: the default family at the designed pixel size and weight.
QFont FontOf(int pixels, bool bold) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QFont& font,
                  const QColor& colour) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// The regular copy of the web address, drawn letter by letter where the bold copy drawn over it
// puts each letter (each centred in the bold letter's advance), so both copies have the same width
// and every letter sits under its bold twin instead of drifting away from it along the line.
class SpacedLikeLabel : public QLabel {
 public:
  SpacedLikeLabel(const QString& text, const QFont& spacing, QWidget* parent)
      : QLabel(text, parent), spacing_(spacing) {}

  QSize sizeHint() const override {
    const QFontMetricsF model(spacing_);
    return {qCeil(model.horizontalAdvance(text())), QLabel::sizeHint().height()};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF own(font());
    const QFontMetricsF model(spacing_);
    const QString shown = text();
    const qreal left = contentsRect().left();
    const qreal baseline = contentsRect().top() + own.ascent();
    for (qsizetype i = 0; i < shown.size(); ++i) {
      // The bold copy's letter spans [start, end), kerning included.
      const qreal start = model.horizontalAdvance(shown.left(i));
      const qreal end = model.horizontalAdvance(shown.left(i + 1));
      const QString letter(shown[i]);
      const qreal x = left + start + (end - start - own.horizontalAdvance(letter)) / 2;
      painter.drawText(QPointF(x, baseline), letter);
    }
  }

 private:
  QFont spacing_;
};

// The OK glyph: a green tick on a transparent 18 by 18 square.
QIcon OkGlyph() {
  QPixmap glyph(18, 18);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(3, 9);
  tick.lineTo(7, 14);
  tick.lineTo(15, 4);
  painter.drawPath(tick);
  return QIcon(glyph);
}

}  // namespace

QImage TAboutBox::ProgramPicture() {
  QImage image(47, 58, QImage::Format_RGB888);
  image.fill(QColor(192, 192, 192));  // the dialog's face colour
  QPainter painter(&image);
  // A page with a folded corner.
  QPolygon page;
  page << QPoint(4, 2) << QPoint(33, 2) << QPoint(42, 11) << QPoint(42, 55) << QPoint(4, 55);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawPolygon(page);
  QPolygon fold;
  fold << QPoint(33, 2) << QPoint(33, 11) << QPoint(42, 11);
  painter.setBrush(QColor(160, 160, 160));
  painter.drawPolygon(fold);
  // Two letters, one per code page, joined by an arrow.
  QFont font = QGuiApplication::font();
  font.setPixelSize(13);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0, 0, 160));
  painter.drawText(QRect(6, 13, 16, 16), Qt::AlignCenter, QString::fromUtf8("Я"));
  painter.setPen(QColor(176, 0, 0));
  painter.drawText(QRect(25, 13, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
  painter.setPen(QColor(0, 0, 0));
  painter.drawLine(18, 21, 26, 21);
  painter.drawLine(23, 18, 26, 21);
  painter.drawLine(23, 24, 26, 21);
  // Lines of text.
  painter.setPen(QColor(96, 96, 96));
  for (int y = 33; y <= 50; y += 4) painter.drawLine(9, y, y % 8 == 1 ? 30 : 37, y);
  painter.end();
  return image;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(381, 267);
  setFont(FontOf(13, false));

  const QFont bold11 = FontOf(11, true);
  const QColor black(Qt::black);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // outer bevel lowered, inner raised
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);
  Panel1->setGeometry(8, 8, 369, 217);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(8, 8, 47, 58);
  ProgramIcon->setScaledContents(true);
  ProgramIcon->setPixmap(QPixmap::fromImage(ProgramPicture()));

  ProductName = MakeLabel(Panel1, "ProductName", kProductName, bold11, black);
  ProductName->move(88, 16);
  ProductName->adjustSize();

  Version = MakeLabel(Panel1, "Version", kVersion, bold11, black);
  Version->move(88, 40);
  Version->adjustSize();

  Copyright = MakeLabel(Panel1, "Copyright", kCopyright, bold11, black);
  Copyright->setGeometry(8, 80, 353, 13);
  Copyright->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Copyright->setWordWrap(true);

  const QFont bold13 = FontOf(13, true);
  Label1 = new SpacedLikeLabel(QString::fromUtf8(kWebAddress), bold13, Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label1->move(8, 96);
  Label1->adjustSize();
  Label1->resize(Label1->width(), 16);

  // Drawn over Label1, one pixel to the right: no background of its own.
  Label2 = MakeLabel(Panel1, "Label2", kWebAddress, bold13, Qt::gray);
  Label2->setAutoFillBackground(false);
  Label2->move(9, 96);
  Label2->adjustSize();
  Label2->resize(Label2->width(), 16);

  // Docked along the panel's bottom across its inner width.
  const QRect inner = Panel1->contentsRect();
  Comments = MakeLabel(Panel1, "Comments", kComments, bold11, black);
  Comments->setGeometry(inner.left(), inner.bottom() + 1 - 87, inner.width(), 87);
  Comments->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Comments->setWordWrap(true);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(151, 234, 77, 27);
  OKButton->setIcon(OkGlyph());
  OKButton->setFont(bold11);
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  OKButton->setFocus();
}

int TAboutBox::ShowModal() {
  if (placed_) {
    move(last_pos_);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  OKButton->setFocus();
  return exec();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // The box has no cancel button: Esc closes nothing.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutBox::done(int result) {
  last_pos_ = pos();
  placed_ = true;
  QDialog::done(result);
}

}  // namespace perekod::app
