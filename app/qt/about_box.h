// The about box AboutBox: a small fixed dialog with the program's name, version and purpose.
#pragma once

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QPushButton;

namespace perekod::app {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Shows the box modally and returns when it is closed (by OK, Enter or the title bar's close
  // button; Esc does not close it). The first showing is centred on the screen; every later one
  // opens where the box was when it was last closed. The focus starts on OKButton.
  int ShowModal();

  // The 24-bit picture of ProgramIcon (47 by 58 pixels), drawn at run time.
  static QImage ProgramPicture();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  QFrame* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Comments;
  QPushButton* OKButton;

  bool placed_ = false;
  QPoint last_pos_;
};

}  // namespace perekod::app
