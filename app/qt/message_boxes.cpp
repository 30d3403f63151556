// Message boxes built on QMessageBox with fixed English button captions and screen centring.
#include "app/qt/message_boxes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "app/qt/ui_seams.h"

namespace perekod::app {
namespace {

// QMessageBox centres itself over its parent; this one centres itself on the screen once its
// size is known.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shown_on == nullptr) return;
    const QRect area = shown_on->availableGeometry();
    const QSize frame = frameGeometry().size();
    move(area.x() + (area.width() - frame.width()) / 2,
         area.y() + (area.height() - frame.height()) / 2);
  }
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

void SetApplicationTitle() { QCoreApplication::setApplicationName(AppTitle()); }

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > 46) text.push_back('.');
  return text;
}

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
