// perekod_shots: the screenshot driver. Builds the real main window and about box, opens and
// recodes a sample KOI8-R file through the dialog seams (no dialog opens), and saves PNG pictures
// of the main window, the about box and the "Готово" message into an output directory.
//
// Usage: perekod_shots <sample file> <output directory>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

#include "app/form1.h"
#include "app/qt/about_box.h"
#include "app/qt/main_window.h"
#include "app/qt/message_boxes.h"
#include "app/qt/ui_seams.h"

namespace {

bool Save(QWidget* widget, const QString& path) {
  QApplication::processEvents();
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "perekod_shots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace app = perekod::app;
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: perekod_shots <sample file> <output directory>\n");
    return 2;
  }
  const std::string sample = argv[1];
  const QString out_dir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out_dir);

  // The work file goes to a scratch directory, never next to the driver.
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  app::ProgramDir = scratch.path().toStdString() + "/";
  app::SetApplicationTitle();
  app::UiSeams::Enable();

  app::Form1Window window;
  app::TAboutBox about_box(&window);
  window.SetAboutBox(&about_box);
  window.resize(900, 560);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  app::UiSeams::SetNextFileName(app::Dialog::OD1, sample);
  window.Dispatch(&app::TForm1::KOI8R1Click);
  window.Dispatch(&app::TForm1::N8Click);
  if (!app::UiSeams::TakeErrors().empty()) return 1;
  bool ok = Save(&window, out_dir + QStringLiteral("/main_window.png"));

  auto message = app::MakePlainMessageBox(&window, QString::fromUtf8("Готово"));
  message->show();
  if (QTest::qWaitForWindowExposed(message.get())) {
    ok = Save(message.get(), out_dir + QStringLiteral("/message_box.png")) && ok;
  }
  message->hide();

  about_box.show();
  if (QTest::qWaitForWindowExposed(&about_box)) {
    ok = Save(&about_box, out_dir + QStringLiteral("/about_box.png")) && ok;
  }
  about_box.hide();
  return ok ? 0 : 1;
}
