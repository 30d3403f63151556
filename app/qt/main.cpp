// The program's entry point: records the program's directory, builds the main window and the
// hidden about box, and runs the event loop until the main window closes.
#include <QApplication>

#include "app/form1.h"
#include "app/qt/about_box.h"
#include "app/qt/main_window.h"
#include "app/qt/message_boxes.h"
#include "app/qt/qt_translations.h"

int main(int argc, char** argv) {
  namespace app = perekod::app;
  app::InitProgramDir();

  QApplication application(argc, argv);
  app::SetApplicationTitle();
  // Qt's dialogs speak Russian like the program; without the translation they stay English.
  const auto qt_russian = app::LoadQtRussian(app::QtTranslationsDirectory());
  if (qt_russian) QApplication::installTranslator(qt_russian.get());

  app::Form1Window form1;  // FormCreate runs while it is built
  app::TAboutBox about_box(&form1);
  form1.SetAboutBox(&about_box);
  form1.showMaximized();
  return QApplication::exec();
}
