// The open and save dialogs as a person types into them: keys go through the window system's
// routing (to the completer's list while it is open), the remembered name, the questions.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/qt/file_dialogs.h"
#include "app/qt/message_boxes.h"
#include "app/qt/qt_test_util.h"
#include "app/qt/qt_translations.h"
#include "app/qt/ui_seams.h"

namespace perekod::app {
namespace {

// Types ASCII text the way the window system delivers it: to the active popup if one is open,
// otherwise to the focus widget of `window`.
void Type(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1(), Qt::NoModifier, 5);
}

QLineEdit* FileNameField(const QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

bool CompleterListOpen(const QFileDialog& dialog) {
  for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (completer->popup()->isVisible()) return true;
  }
  return false;
}

// Waits up to a second for `done`, letting events run.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 50 && !done(); ++i) QTest::qWait(20);
  return done();
}

// Presses `key` in the next message box that opens (polling, so it also works when the box opens
// inside a nested event loop).
void PressInNextBox(Qt::Key key) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, key] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->deleteLater();
      timer->stop();
      QTest::keyClick(box->windowHandle(), key);
    }
  });
  timer->start(20);
}

// Closes whatever modal window is still open after a few seconds, so a fault ends the test with
// a failure instead of a hang.
class Watchdog {
 public:
  Watchdog() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "still open: " << modal->windowTitle().toStdString();
        modal->close();
      }
    });
    timer_.start(5000);
  }

 private:
  QTimer timer_;
};

// A main window with an F5 shortcut, active, as the program's window is while a dialog runs.
struct MainWindow {
  MainWindow() {
    f5.setShortcut(Qt::Key_F5);
    widget.addAction(&f5);
    QObject::connect(&f5, &QAction::triggered, [this] { ++f5_presses; });
    widget.resize(400, 300);
    widget.show();
    widget.activateWindow();
  }
  QWidget widget;
  QAction f5;
  int f5_presses = 0;
};

TEST(FileDialogKeys, NothingOfTheDialogStaysToTakeTheNextKey) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::WriteBytes(dir.filePath(QStringLiteral("notes.txt")).toStdString(), "x");
  struct Row {
    Dialog which;
    const char* typed;  // the completer lists notes.txt while this is typed
    const char* chosen;  // the name the dialog returns
  };
  const Row rows[] = {
      {Dialog::OD1, "notes.txt", "notes.txt"},
      {Dialog::SD1, "note", "note.TXT"},  // a new file: the create question is answered yes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chosen);
    MainWindow main;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main.widget));
    TextFileDialog dialog(&main.widget, row.which);
    Watchdog watchdog;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == FileNameField(dialog); }));
      Type(dialog.windowHandle(), dir.path() + QLatin1Char('/') + QString::fromLatin1(row.typed));
      // The list is open when Enter is pressed: the case this is about.
      EXPECT_TRUE(Eventually([&] { return CompleterListOpen(dialog); }));
      if (row.which == Dialog::SD1) PressInNextBox(Qt::Key_Return);
      QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    });
    ASSERT_TRUE(dialog.Run());
    EXPECT_EQ(dialog.FileName(), dir.filePath(QString::fromLatin1(row.chosen)));
    QTest::qWait(200);  // the directory listing may still arrive after the dialog closed
    EXPECT_FALSE(CompleterListOpen(dialog));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // A window manager hands the activation back to the main window; the offscreen platform
    // leaves that to the program.
    main.widget.activateWindow();
    EXPECT_TRUE(Eventually([&] { return QApplication::activeWindow() == &main.widget; }));
    QTest::keyClick(main.widget.windowHandle(), Qt::Key_F5);
    EXPECT_EQ(main.f5_presses, 1);
  }
}

// A name typed without an extension gets "TXT"; when only a file of that name with "txt" in
// another case exists, the open dialog opens it instead of saying that NAME.TXT is not found.
TEST(FileDialogKeys, OpenFindsTheTextFileOfATypedNameInAnyCaseOfTxt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"koi.txt", "both.TXT", "both.txt", "two.Txt", "two.tXt", "upper.TXT"}) {
    testing::WriteBytes(dir.filePath(QString::fromLatin1(name)).toStdString(), name);
  }
  const struct {
    const char* typed;
    const char* chosen;  // nullptr: the dialog refuses the name and stays open
  } kRows[] = {
      {"koi", "koi.txt"},
      {"both", "both.TXT"},  // NAME.TXT itself exists
      {"upper", "upper.TXT"},
      {"two", nullptr},  // two spellings: which one is meant is unknown
      {"Koi", nullptr},  // the name itself keeps its case
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.typed);
    MainWindow main;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main.widget));
    TextFileDialog dialog(&main.widget, Dialog::OD1);
    Watchdog watchdog;
    bool refused = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == FileNameField(dialog); }));
      Type(dialog.windowHandle(), dir.path() + QLatin1Char('/') + QString::fromLatin1(row.typed));
      // Qt says the file is not found in a box of its own: closing it leaves the dialog open.
      auto* timer = new QTimer(&dialog);
      QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        timer->stop();
        refused = true;
        box->accept();
        QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
      });
      timer->start(20);
      QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    });
    const bool chosen = dialog.Run();
    EXPECT_EQ(chosen, row.chosen != nullptr);
    EXPECT_EQ(refused, row.chosen == nullptr);
    if (row.chosen != nullptr) {
      EXPECT_EQ(dialog.FileName(), dir.filePath(QString::fromLatin1(row.chosen)));
    }
  }
}

TEST(FileDialogKeys, TypingReplacesTheRememberedName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString first = dir.filePath(QStringLiteral("first.txt"));
  const QString second = dir.filePath(QStringLiteral("second.txt"));
  testing::WriteBytes(first.toStdString(), "1");
  testing::WriteBytes(second.toStdString(), "2");
  MainWindow main;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main.widget));
  TextFileDialog dialog(&main.widget, Dialog::OD1);
  Watchdog watchdog;
  // Each run types a full path and Enter, as a person does; the second starts with the name the
  // first chose.
  for (const QString& path : {first, second}) {
    SCOPED_TRACE(path.toStdString());
    const bool again = path == second;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      QLineEdit* edit = FileNameField(dialog);
      ASSERT_NE(edit, nullptr);
      ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == edit; }));
      QTest::qWait(200);  // the directory's listing arrives and selects the file in the list
      EXPECT_EQ(edit->text(), again ? QStringLiteral("first.txt") : QString());
      EXPECT_EQ(edit->selectedText(), edit->text());
      Type(dialog.windowHandle(), path);
      QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    });
    ASSERT_TRUE(dialog.Run());
    EXPECT_EQ(dialog.FileName(), path);
  }
}

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Qt's Russian translation, installed for the lifetime of the object.
class QtRussianInstalled {
 public:
  QtRussianInstalled() : translator_(LoadQtRussian(QtTranslationsDirectory())) {
    if (translator_) QCoreApplication::installTranslator(translator_.get());
  }
  ~QtRussianInstalled() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
  }
  bool Loaded() const { return translator_ != nullptr; }

 private:
  std::unique_ptr<QTranslator> translator_;
};

QString LookInText(const QFileDialog& dialog) {
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  return label != nullptr ? label->text() : QString();
}

TEST(QtTranslations, QtsDialogsSpeakRussianTheProgramsBoxesKeepTheirEnglish) {
  {
    const QtRussianInstalled russian;
    ASSERT_TRUE(russian.Loaded()) << "Qt's translations are not installed";
    EXPECT_EQ(LookInText(TextFileDialog(nullptr, Dialog::OD1)), U("Перейти к:"));
    EXPECT_EQ(MakeConfirmBox(nullptr, U("?"))->windowTitle(), QStringLiteral("Confirm"));
    struct Row {
      std::unique_ptr<QMessageBox> box;
      std::vector<const char*> buttons;
    };
    Row rows[] = {
        {MakeConfirmBox(nullptr, U("?")), {"OK", "Cancel"}},
        {MakePlainMessageBox(nullptr, U("Готово")), {"OK"}},
        {MakeErrorBox(nullptr, U("Disk full.")), {"OK"}},
    };
    for (const Row& row : rows) {
      QStringList shown;
      for (const QAbstractButton* button : row.box->buttons()) shown << button->text();
      QStringList expected;
      for (const char* text : row.buttons) expected << QString::fromLatin1(text);
      EXPECT_EQ(shown, expected);
    }
  }
  // Without the translation (or once it is gone) the dialogs are English, and nothing complains.
  EXPECT_EQ(LoadQtRussian(QStringLiteral("/nonexistent")), nullptr);
  EXPECT_EQ(LookInText(TextFileDialog(nullptr, Dialog::OD1)), QStringLiteral("Look in:"));
}

TEST(FileDialogKeys, EnterAnswersTheSaveQuestionsAsTheirDefaultButtonShows) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::WriteBytes(dir.filePath(QStringLiteral("old.txt")).toStdString(), "old");
  struct Row {
    const char* name;
    bool russian;
    const char* question_start;
    const char* default_button;
    bool chosen;  // what Enter answered: the dialog closed with the name
  };
  const Row rows[] = {
      {"old.txt", false, "old.txt already exists.", "&No", false},
      {"old.txt", true, "old.txt уже существует.", "&Нет", false},
      {"new.txt", false, "new.txt не существует.", "&Yes", true},
      {"new.txt", true, "new.txt не существует.", "&Да", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.russian ? " ru" : " en"));
    std::unique_ptr<QtRussianInstalled> russian;
    if (row.russian) russian = std::make_unique<QtRussianInstalled>();
    TextFileDialog dialog(nullptr, Dialog::SD1);
    dialog.setDirectory(dir.path());
    dialog.show();
    dialog.selectFile(QString::fromLatin1(row.name));
    Watchdog watchdog;
    QString asked;
    QString default_button;
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      timer->stop();
      asked = box->text();
      default_button = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
      QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    timer->start(20);
    dialog.accept();
    EXPECT_TRUE(asked.startsWith(U(row.question_start))) << asked.toStdString();
    EXPECT_EQ(default_button, U(row.default_button));
    EXPECT_EQ(dialog.isVisible(), !row.chosen);
  }
}

}  // namespace
}  // namespace perekod::app
