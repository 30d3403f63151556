// The program's entry point: records the program's directory, builds the main window and the
// hidden about box, opens the file given on the command line if there is one, and runs the event
// loop until the main window closes.
#include <QApplication>
#include <QTimer>

#include <string>

#include "app/form1.h"
#include "app/qt/about_box.h"
#include "app/qt/main_window.h"
#include "app/qt/message_boxes.h"
#include "app/qt/qt_translations.h"
#include "runtime/os.h"

int main(int argc, char** argv) {
  namespace app = perekod::app;
  app::InitProgramDir();

  QApplication application(argc, argv);  // takes Qt's own options out of argv
  app::SetApplicationTitle();
  // Qt's dialogs speak Russian like the program; without the translation they stay English.
  const auto qt_russian = app::LoadQtRussian(app::QtTranslationsDirectory());
  if (qt_russian) QApplication::installTranslator(qt_russian.get());

  app::Form1Window form1;  // FormCreate runs while it is built
  app::TAboutBox about_box(&form1);
  form1.SetAboutBox(&about_box);
  form1.showMaximized();

  // A file given at start (a file manager's "Open with") is opened once the loop runs, over the
  // shown window, as the open command opens a file chosen in its dialog.
  const std::string start_file = app::StartFile(perekod::rt::os::ProgramArguments(argc, argv));
  if (!start_file.empty()) {
    QTimer::singleShot(0, &form1, [&form1, start_file] {
      form1.Dispatch([&form1, &start_file] { form1.Form().OpenFile(start_file); });
    });
  }
  return QApplication::exec();
}
