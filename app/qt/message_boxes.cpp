// Message boxes built on QMessageBox with fixed English button captions and screen centring.
#include "app/qt/message_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>

#include <algorithm>

#include "app/qt/ui_seams.h"

namespace perekod::app {
namespace {

// QMessageBox centres itself over its parent; this one centres itself on the screen once its
// size is known. It is also never narrower than its caption needs in a window manager's title bar:
// QMessageBox sizes itself to its text alone (and to its caption in the application's regular
// font), so a short text left the title bar room for only part of the caption.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    // QMessageBox takes its width from its layout's minimum when it is shown: a row that is as
    // wide as the title bar needs widens it.
    if (!widened_) {
      if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addItem(new QSpacerItem(TitleBarWidth(windowTitle()), 0, QSizePolicy::Fixed,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
        widened_ = true;
      }
    }
    QMessageBox::showEvent(event);
    QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shown_on == nullptr) return;
    const QRect area = shown_on->availableGeometry();
    const QSize frame = frameGeometry().size();
    move(area.x() + (area.width() - frame.width()) / 2,
         area.y() + (area.height() - frame.height()) / 2);
  }

 private:
  bool widened_ = false;
};

std::unique_ptr<QMessageBox> MakeBox(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::Icon icon) {
  auto box = std::make_unique<CentredMessageBox>(parent);
  box->setWindowTitle(title);
  box->setTextFormat(Qt::PlainText);  // paths may hold '<' or '&'
  box->setText(text);
  box->setIcon(icon);
  return box;
}

QString AppTitle() { return QString::fromUtf8(kApplicationTitle); }

// A box captioned with the application title and one "OK" button that Enter and Esc both press.
std::unique_ptr<QMessageBox> MakeOkBox(QWidget* parent, const QString& text,
                                       QMessageBox::Icon icon) {
  auto box = MakeBox(parent, AppTitle(), text, icon);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OK"));
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  return box;
}

}  // namespace

int TitleBarWidth(const QString& caption) {
  QFont title = QApplication::font();
  if (title.pixelSize() > 0) {
    title.setPixelSize(title.pixelSize() * 5 / 4);
  } else {
    title.setPointSizeF(title.pointSizeF() * 1.25);
  }
  title.setBold(true);
  const QFontMetrics metrics(title);
  const int button = std::max(metrics.height() + 8, 24);
  return metrics.horizontalAdvance(caption) + 4 * button + 2 * 16;
}

void SetApplicationTitle() { QCoreApplication::setApplicationName(AppTitle()); }

std::unique_ptr<QMessageBox> MakePlainMessageBox(QWidget* parent, const QString& text) {
  return MakeOkBox(parent, text, QMessageBox::NoIcon);
}

std::unique_ptr<QMessageBox> MakeConfirmBox(QWidget* parent, const QString& text) {
  auto box = MakeBox(parent, QStringLiteral("Confirm"), text, QMessageBox::Question);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  ok->setObjectName(QStringLiteral("OK"));
  cancel->setObjectName(QStringLiteral("Cancel"));
  box->setDefaultButton(ok);
  box->setEscapeButton(cancel);
  return box;
}

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text) {
  return MakeOkBox(parent, text, QMessageBox::Critical);
}

void ShowPlainMessage(QWidget* parent, const std::string& text) {
  if (UiSeams::Enabled()) {
    UiSeams::RecordMessage(text);
    return;
  }
  MakePlainMessageBox(parent, QString::fromUtf8(text))->exec();
}

bool AskConfirmation(QWidget* parent, const std::string& text) {
  if (UiSeams::Enabled()) return UiSeams::NextAnswer(text);
  auto box = MakeConfirmBox(parent, QString::fromUtf8(text));
  box->exec();
  return box->clickedButton() == box->findChild<QPushButton*>(QStringLiteral("OK"));
}

void ShowErrorBox(QWidget* parent, const std::string& message) {
  const std::string text = ErrorBoxText(message);
  if (UiSeams::Enabled()) {
    UiSeams::RecordError(text);
    return;
  }
  MakeErrorBox(parent, QString::fromUtf8(text))->exec();
}

}  // namespace perekod::app
