// The main window through its real widgets: start state, the mode selector, shortcuts, a whole
// open -> recode -> save flow with the dialog answers injected, the error box, the message boxes
// and the save dialog's own questions.
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/qt/file_dialogs.h"
#include "app/qt/main_window.h"
#include "app/qt/message_boxes.h"
#include "app/qt/path_label.h"
#include "app/qt/qt_test_util.h"
#include "app/qt/text_pane.h"
#include "app/qt/ui_seams.h"
#include "runtime/os.h"
#include "runtime/io_error.h"

namespace perekod::app {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    UiSeams::Enable();
    ProgramDir = Path("");
    window_ = std::make_unique<Form1Window>();
  }
  void TearDown() override {
    window_.reset();
    UiSeams::Disable();
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  }

  std::string Path(const std::string& name) const {
    return dir_.path().toStdString() + "/" + name;
  }
  template <typename T>
  T* Find(const char* name) const {
    T* found = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString LabelText(const char* name) const { return Find<QLabel>(name)->text(); }
  QString PaneText(const char* name) const { return Find<TextPane>(name)->toPlainText(); }
  bool Enabled(const char* action) const { return Find<QAction>(action)->isEnabled(); }
  // Opens `path` through the open command.
  void Open(const std::string& path) {
    UiSeams::SetNextFileName(Dialog::OD1, path);
    Find<QAction>("KOI8R1")->trigger();
  }

  QTemporaryDir dir_;
  std::unique_ptr<Form1Window> window_;
};

TEST_F(WindowTest, StartState) {
  EXPECT_EQ(window_->windowTitle(), U("ПереКодировка  Текст.файлов"));
  EXPECT_EQ(window_->size(), QSize(625, 489));
  EXPECT_EQ(window_->font().pixelSize(), 13);

  auto* rg1 = Find<QGroupBox>("RG1");
  EXPECT_EQ(rg1->title(), U("Тип кодировки :  "));
  EXPECT_EQ(rg1->height(), 65);
  struct Item {
    const char* text;
    int row;
    int column;
  };
  const Item items[] = {
      {"KOI8-R  ->  Windows", 0, 0}, {"Windows -> KOI8-R", 1, 0}, {"Windows -> DOS", 0, 1},
      {"DOS -> Windows", 1, 1},      {"Windows -> \"Птичий\"", 0, 2},
  };
  auto* grid = qobject_cast<QGridLayout*>(rg1->layout());
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto* button = rg1->findChild<QRadioButton*>(QStringLiteral("RG1Item%1").arg(i));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), U(items[i].text));
    EXPECT_EQ(button->isChecked(), i == 0);
    int row, column, row_span, column_span;
    grid->getItemPosition(grid->indexOf(button), &row, &column, &row_span, &column_span);
    EXPECT_EQ(row, items[i].row);
    EXPECT_EQ(column, items[i].column);
  }
  EXPECT_EQ(window_->ItemIndex(), 0);

  EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), U("Исходник : "));
  EXPECT_EQ(Find<QGroupBox>("GroupBox2")->title(), U("Результат : "));
  EXPECT_EQ(LabelText("Label1"), U("KOI8-R"));
  EXPECT_EQ(LabelText("Label2"), U("Windows"));
  EXPECT_EQ(LabelText("Label3"), QString());  // FormCreate cleared the design's "___"
  EXPECT_EQ(LabelText("Label4"), QString());
  EXPECT_EQ(Find<QLabel>("Label1")->palette().color(QPalette::Window), QColor(Qt::yellow));
  EXPECT_EQ(Find<QLabel>("Label2")->palette().color(QPalette::Window), QColor(Qt::cyan));
  for (const char* name : {"Label1", "Label2"}) EXPECT_EQ(Find<QLabel>(name)->height(), 16);
  for (const char* name : {"Label3", "Label4"}) EXPECT_EQ(Find<QLabel>(name)->height(), 49);
  for (const char* name : {"Memo1", "Memo2"}) {
    SCOPED_TRACE(name);
    auto* memo = Find<TextPane>(name);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(memo->toPlainText().isEmpty());
  }
  auto* splitter = Find<QSplitter>("Splitter1");
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  EXPECT_EQ(splitter->handleWidth(), 3);
  EXPECT_EQ(splitter->sizes().value(0), 343);
  EXPECT_EQ(splitter->handle(1)->cursor().shape(), Qt::SplitHCursor);
  EXPECT_EQ(Find<QWidget>("Panel2")->height(), 21);

  struct MenuRow {
    const char* name;
    const char* caption;
    QKeySequence shortcut;
    bool enabled;
    bool visible;
  };
  const MenuRow menu[] = {
      {"N1", "Файл", {}, true, true},
      {"KOI8R1", "Открыть текстовый (Win, Dos, KOI8-R)", QKeySequence(Qt::Key_F4), true, true},
      {"N7", "", {}, true, true},
      {"N8", "Перекодировать", QKeySequence(Qt::Key_F5), false, true},
      {"N4", "Шифровка", {}, false, true},
      {"N5", "Шифровать", {}, true, true},
      {"N6", "Расшифровать", {}, true, true},
      {"N2", "", {}, true, true},
      {"Win1", "Сохранить как текстовый ...", QKeySequence(Qt::Key_F6), false, true},
      {"Dos1", "Сохранить (Dos) как текстовый ...", {}, false, false},
      {"N3", "?", {}, true, true},
  };
  for (const MenuRow& row : menu) {
    SCOPED_TRACE(row.name);
    auto* action = Find<QAction>(row.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), U(row.caption));
    EXPECT_EQ(action->shortcut(), row.shortcut);
    EXPECT_EQ(action->isEnabled(), row.enabled);
    EXPECT_EQ(action->isVisible(), row.visible);
  }
  EXPECT_TRUE(Find<QAction>("N7")->isSeparator());
  EXPECT_TRUE(Find<QAction>("N2")->isSeparator());
  // File menu and "?" side by side on the menu bar, in this order.
  const QList<QAction*> bar = window_->menuBar()->actions();
  ASSERT_EQ(bar.size(), 2);
  EXPECT_EQ(bar[0]->objectName(), QStringLiteral("N1"));
  EXPECT_EQ(bar[1]->objectName(), QStringLiteral("N3"));
}

TEST_F(WindowTest, FileDialogSettings) {
  struct Row {
    Dialog dialog;
    const char* name;
    const char* title;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
  };
  const Row rows[] = {
      {Dialog::OD1, "OD1", "Открыть файл", QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
      {Dialog::SD1, "SD1", "Записать файл", QFileDialog::AcceptSave, QFileDialog::AnyFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextFileDialog* dialog = window_->FileDialog(row.dialog);
    EXPECT_EQ(dialog->objectName(), QString::fromLatin1(row.name));
    EXPECT_EQ(dialog->windowTitle(), U(row.title));
    EXPECT_EQ(dialog->acceptMode(), row.accept);
    EXPECT_EQ(dialog->fileMode(), row.mode);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->nameFilters(),
              QStringList({U("Текстовые(ASCII) файлы (*.TXT *.txt)"), U("Все файлы (*)")}));
    EXPECT_EQ(dialog->selectedNameFilter(), U("Текстовые(ASCII) файлы (*.TXT *.txt)"));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("TXT"));
    EXPECT_TRUE(dialog->FileName().isEmpty());
  }
}

TEST_F(WindowTest, ModeSelectorSetsTheCodePageLabels) {
  struct Row {
    int index;
    const char* source;
    const char* result;
  };
  const Row rows[] = {
      {3, "DOS", "Windows"},   {1, "Windows", "KOI8-R"}, {4, "Windows", "\"Птичий\""},
      {2, "Windows", "DOS"},   {0, "KOI8-R", "Windows"},
  };
  window_->show();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    auto* button = Find<QRadioButton>(QStringLiteral("RG1Item%1").arg(row.index).toLatin1());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window_->ItemIndex(), row.index);
    EXPECT_EQ(LabelText("Label1"), U(row.source));
    EXPECT_EQ(LabelText("Label2"), U(row.result));
  }
  // The selector changes nothing else.
  EXPECT_FALSE(Enabled("N8"));
  EXPECT_TRUE(LabelText("Label3").isEmpty());
  EXPECT_TRUE(UiSeams::TakeMessages().empty());
}

// The arrow keys move through the mode items in item order and wrap, as the system's radio groups
// do, choosing each item they reach; by screen position, Down from item 1 would go nowhere.
TEST_F(WindowTest, ArrowKeysMoveThroughTheModesInItemOrder) {
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  Find<QRadioButton>("RG1Item0")->setFocus();
  struct Row {
    Qt::Key key;
    int index;
    const char* source;
  };
  const Row rows[] = {
      {Qt::Key_Down, 1, "Windows"}, {Qt::Key_Down, 2, "Windows"}, {Qt::Key_Down, 3, "DOS"},
      {Qt::Key_Down, 4, "Windows"}, {Qt::Key_Down, 0, "KOI8-R"},  {Qt::Key_Up, 4, "Windows"},
      {Qt::Key_Left, 3, "DOS"},     {Qt::Key_Right, 4, "Windows"}, {Qt::Key_Right, 0, "KOI8-R"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    QTest::keyClick(window_->windowHandle(), row.key);
    EXPECT_EQ(window_->ItemIndex(), row.index);
    EXPECT_EQ(QApplication::focusWidget(),
              Find<QRadioButton>(QStringLiteral("RG1Item%1").arg(row.index).toLatin1()));
    EXPECT_EQ(LabelText("Label1"), U(row.source));
  }
}

TEST_F(WindowTest, ShortcutsRunOnlyEnabledCommands) {
  const std::string source = Path("a.txt");
  WriteBytes(source, "abc\r\n");
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));

  // Before any open: F5 and F6 do nothing at all.
  UiSeams::SetNextFileName(Dialog::SD1, Path("never.txt"));
  QTest::keyClick(window_.get(), Qt::Key_F5);
  QTest::keyClick(window_.get(), Qt::Key_F6);
  EXPECT_FALSE(rt::os::FileExists(WorkFile()));
  EXPECT_TRUE(UiSeams::TakeMessages().empty());
  EXPECT_TRUE(UiSeams::TakeQuestions().empty());

  UiSeams::SetNextFileName(Dialog::OD1, source);
  QTest::keyClick(window_.get(), Qt::Key_F4);
  EXPECT_EQ(LabelText("Label3"), QString::fromStdString(source));
  QTest::keyClick(window_.get(), Qt::Key_F6);  // still disabled: no result yet
  EXPECT_FALSE(rt::os::FileExists(Path("never.txt")));

  QTest::keyClick(window_.get(), Qt::Key_F5);
  EXPECT_TRUE(rt::os::FileExists(WorkFile()));
  EXPECT_EQ(UiSeams::TakeMessages(), std::vector<std::string>{"Готово"});
  QTest::keyClick(window_.get(), Qt::Key_F6);  // takes the queued "never.txt"
  EXPECT_EQ(ReadBytes(Path("never.txt")), "abc\r\n");
}

TEST_F(WindowTest, TabReachesThePanesAndTheyShowIt) {
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* memo1 = Find<TextPane>("Memo1");
  auto* memo2 = Find<TextPane>("Memo2");
  const QImage memo1_idle = memo1->grab().toImage();
  const QImage memo2_idle = memo2->grab().toImage();
  Find<QRadioButton>("RG1Item0")->setFocus();
  for (int i = 0; i < 8 && QApplication::focusWidget() != memo1; ++i) {
    QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), memo1);
  EXPECT_TRUE(memo1->grab().toImage() != memo1_idle);
  QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), memo2);
  EXPECT_TRUE(memo2->grab().toImage() != memo2_idle);
  EXPECT_TRUE(memo1->grab().toImage() == memo1_idle);  // the mark moved on with the focus
}

TEST_F(WindowTest, OpenRecodeSaveFlow) {
  // "Привет" and "мир" in KOI8-R, LF-less last line.
  const std::string koi = "\xF0\xD2\xC9\xD7\xC5\xD4\r\n\xCD\xC9\xD2";
  const std::string source = Path("source.txt");
  WriteBytes(source, koi);
  WriteBytes(WorkFile(), "left over");

  Open(source);
  EXPECT_EQ(LabelText("Label3"), QString::fromStdString(source));
  // The source pane shows the KOI8-R bytes as Windows-1251 characters.
  EXPECT_EQ(PaneText("Memo1"), U("рТЙЧЕФ\nНЙТ"));
  EXPECT_TRUE(Enabled("N8"));
  EXPECT_TRUE(Enabled("N4"));
  EXPECT_FALSE(Enabled("Win1"));
  EXPECT_FALSE(rt::os::FileExists(WorkFile()));  // deleted by the open command
  EXPECT_TRUE(UiSeams::TakeMessages().empty());

  Find<QAction>("N8")->trigger();
  EXPECT_EQ(ReadBytes(WorkFile()), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0\r\n");
  EXPECT_EQ(PaneText("Memo2"), U("Привет\nмир\n"));
  EXPECT_EQ(LabelText("Label4"), QString::fromStdString(WorkFile()));
  EXPECT_TRUE(Enabled("Win1"));
  EXPECT_FALSE(Find<QAction>("Dos1")->isVisible());
  EXPECT_EQ(UiSeams::TakeMessages(), std::vector<std::string>{"Готово"});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Save under a new name, then again over it with the program's own question answered Cancel
  // and then OK.
  const std::string target = Path("out.txt");
  UiSeams::SetNextFileName(Dialog::SD1, target);
  Find<QAction>("Win1")->trigger();
  EXPECT_EQ(ReadBytes(target), ReadBytes(WorkFile()));
  EXPECT_EQ(UiSeams::TakeMessages(), std::vector<std::string>{"Готово"});
  EXPECT_TRUE(UiSeams::TakeQuestions().empty());

  WriteBytes(target, "old");
  UiSeams::SetNextFileName(Dialog::SD1, target);
  UiSeams::SetNextAnswer(false);
  Find<QAction>("Win1")->trigger();
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(UiSeams::TakeQuestions(),
            std::vector<std::string>{"Еще раз ... Старый файл : \"" + target + "\" УДАЛИТЬ  ?"});
  EXPECT_TRUE(UiSeams::TakeMessages().empty());

  UiSeams::SetNextFileName(Dialog::SD1, target);
  UiSeams::SetNextAnswer(true);
  Find<QAction>("Win1")->trigger();
  EXPECT_EQ(ReadBytes(target), ReadBytes(WorkFile()));
  EXPECT_EQ(UiSeams::TakeMessages(), std::vector<std::string>{"Готово"});

  // A cancelled open keeps everything; closing the window deletes the work file.
  UiSeams::SetNextCancel(Dialog::OD1);
  Find<QAction>("KOI8R1")->trigger();
  EXPECT_TRUE(Enabled("Win1"));
  EXPECT_EQ(window_->DialogFileName(Dialog::OD1), source);
  EXPECT_TRUE(window_->close());
  EXPECT_FALSE(rt::os::FileExists(WorkFile()));
  EXPECT_TRUE(UiSeams::TakeErrors().empty());
}

// A file given at start (main() dispatches OpenFile once the loop runs) ends like a file chosen
// in the open dialog: the dialog holds it, the window is ready to recode, the old result is gone;
// a missing one gives the open command's own message.
TEST_F(WindowTest, FileGivenAtStartOpensAsTheOpenCommandDoes) {
  const std::string source = Path("письмо.txt");
  WriteBytes(source, "\xF0\xD2\xC9\xD7\xC5\xD4\r\n");  // "Привет" in KOI8-R
  WriteBytes(WorkFile(), "left over");
  const auto open_at_start = [this](const std::string& path) {
    window_->Dispatch([this, &path] { window_->Form().OpenFile(path); });
  };

  open_at_start(source);
  EXPECT_EQ(window_->FileDialog(Dialog::OD1)->FileName(), QString::fromStdString(source));
  EXPECT_EQ(LabelText("Label3"), QString::fromStdString(source));
  EXPECT_EQ(PaneText("Memo1"), U("рТЙЧЕФ\n"));
  EXPECT_TRUE(Enabled("N8"));
  EXPECT_TRUE(Enabled("N4"));
  EXPECT_FALSE(Enabled("Win1"));
  EXPECT_FALSE(rt::os::FileExists(WorkFile()));
  EXPECT_TRUE(UiSeams::TakeMessages().empty());
  Find<QAction>("N8")->trigger();
  EXPECT_EQ(ReadBytes(WorkFile()), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
  EXPECT_EQ(UiSeams::TakeMessages(), std::vector<std::string>{"Готово"});

  const std::string missing = Path("нет.txt");
  open_at_start(missing);
  EXPECT_EQ(UiSeams::TakeMessages(), std::vector<std::string>{"Файл \"" + missing + "\" пуст !?"});
  EXPECT_EQ(LabelText("Label3"), QString::fromStdString(missing));
  EXPECT_TRUE(PaneText("Memo1").isEmpty());
  EXPECT_TRUE(Enabled("N8"));
  EXPECT_FALSE(Enabled("Win1"));
  EXPECT_TRUE(UiSeams::TakeErrors().empty());
}

// A path of `length` characters: `folder` repeated, cut, and a file name at the end.
QString PathOf(int length, const char* folder) {
  const QString name = QStringLiteral("/письмо.txt");
  QString path;
  while (path.size() < length - name.size()) path += U(folder);
  path.truncate(length - name.size());
  return path + name;
}

TEST_F(WindowTest, LongPathsLeaveTheLayoutAlone) {
  window_->showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  auto* splitter = Find<QSplitter>("Splitter1");
  splitter->setSizes({200, 400});
  QTest::qWait(50);
  const QRect geometry = window_->geometry();
  const QList<int> sizes = splitter->sizes();
  ASSERT_TRUE(window_->isMaximized());

  struct Row {
    Label label;
    const char* name;
    QString path;
  };
  const Row rows[] = {
      {Label::Label3, "Label3", PathOf(95, "/Документы")},
      {Label::Label4, "Label4", PathOf(95, "/Документы")},
      {Label::Label3, "Label3", PathOf(243, "/длинная_папка_с_текстами")},
      {Label::Label4, "Label4", PathOf(250, "/a_folder_name")},
      {Label::Label3, "Label3", QStringLiteral("/tmp/a.txt")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    window_->SetLabel(row.label, row.path.toStdString());
    QTest::qWait(50);
    auto* label = Find<QLabel>(row.name);
    EXPECT_EQ(label->text(), row.path);
    EXPECT_EQ(label->toolTip(), row.path);
    EXPECT_EQ(label->height(), 49);
    EXPECT_TRUE(window_->isMaximized());
    EXPECT_EQ(window_->geometry(), geometry);
    EXPECT_EQ(splitter->sizes(), sizes);
  }
}

TEST(PathLabel, WrapsAnywhereAndKeepsTheEndInView) {
  PathLabel label(nullptr, 49);
  label.resize(150, 49);
  const QFontMetrics metrics = label.fontMetrics();
  const int fit = 49 / metrics.lineSpacing();
  ASSERT_GE(fit, 2);
  struct Row {
    QString path;
    bool whole;  // all of it is shown
  };
  const Row rows[] = {
      {QString(), true},
      {QStringLiteral("/tmp/a.txt"), true},
      {PathOf(30, "/Документы"), true},
      {PathOf(250, "/Документы"), false},
      {PathOf(250, "/a_folder_name_without_any_break_at_all"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    label.SetPath(row.path);
    const QStringList lines = label.ShownLines();
    EXPECT_LE(lines.size(), fit);
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 150) << line.toStdString();
    if (row.whole) {
      EXPECT_EQ(lines.join(QString()), row.path);
    } else {
      ASSERT_EQ(lines.size(), fit);
      EXPECT_TRUE(row.path.startsWith(lines.front()));
      EXPECT_TRUE(lines.back().startsWith(QChar(0x2026)));
      EXPECT_TRUE(lines.back().endsWith(QStringLiteral("/письмо.txt")));
    }
  }
}

TEST_F(WindowTest, LargeSourceIsShownBeforeTheWarnings) {
  // 400 lines of 60 bytes: over the whole-load limit. Line 7 holds a NUL, which ends its shown text.
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    std::string line(60, static_cast<char>('a' + i % 26));
    if (i == 7) line[3] = '\0';
    bytes += line + "\r\n";
  }
  const std::string source = Path("big.txt");
  WriteBytes(source, bytes);

  std::vector<std::size_t> lines_when_shown;
  auto* memo1 = Find<TextPane>("Memo1");
  UiSeams::SetObserver([&](const std::string&) {
    lines_when_shown.push_back(memo1->LineCount());
  });
  Open(source);
  UiSeams::SetObserver(nullptr);

  EXPECT_EQ(UiSeams::TakeMessages(),
            (std::vector<std::string>{"Файл слишком велик и не помещается в поле для просмотра!",
                                      "Но не волнуйтесь. На перекодировке файлов ЭТО не отражается!"}));
  // The user sees the whole pane behind each message.
  EXPECT_EQ(lines_when_shown, (std::vector<std::size_t>{402, 402}));
  const QStringList shown = memo1->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 402);
  EXPECT_EQ(shown[0], U("Файл слишком велик и не помещается в поле для просмотра!"));
  EXPECT_EQ(shown[1], U("Но не волнуйтесь. На перекодировке файлов ЭТО не отражается!"));
  EXPECT_EQ(shown[2], QString(60, QLatin1Char('a')));
  EXPECT_EQ(shown[2 + 7], QStringLiteral("hhh"));
  EXPECT_EQ(shown[401], QString(60, QLatin1Char('a' + 399 % 26)));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, LineByLineLfIsPartOfItsLine) {
  // An LF not after a CR ends no line: the appended line keeps it and stays one line of the pane,
  // while a whole load turns it into a break.
  const std::string half(15000, 'a');
  const std::string source = Path("lf.txt");
  WriteBytes(source, half + "\n" + half + "\r\nlast\r\n");
  Open(source);
  auto* memo1 = Find<TextPane>("Memo1");
  ASSERT_EQ(memo1->LineCount(), 4u);
  EXPECT_EQ(memo1->LineText(2), QString::fromStdString(half + "\n" + half));
  EXPECT_EQ(memo1->LineText(3), QStringLiteral("last"));

  WriteBytes(source, "a\nb\r\nc");
  Open(source);
  EXPECT_EQ(memo1->LineCount(), 3u);
  EXPECT_EQ(PaneText("Memo1"), QStringLiteral("a\nb\nc"));
}

// Lines of tens of thousands of characters can be scrolled to their end with End, in the source
// pane after the two warning lines (line by line) or loaded whole, and in the result pane.
TEST_F(WindowTest, LongLinesCanBeScrolledToTheirEnd) {
  const auto long_lines = [](std::size_t count, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      std::string line;
      while (line.size() < length) line += "\xF1\xEB\xEE\xE2\xEE ";  // "слово "
      text += line + "END" + std::to_string(i) + "\r\n";
    }
    return text;
  };
  struct Row {
    const char* name;
    std::string bytes;
    const char* pane;
  };
  const Row rows[] = {
      {"84 KB in lines of 28000, line by line", long_lines(3, 28000), "Memo1"},
      {"one line of 14000, loaded whole", long_lines(1, 14000), "Memo1"},
      {"the result of a recode", long_lines(3, 28000), "Memo2"},
  };
  window_->show();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(Path("long.txt"), row.bytes);
    Open(Path("long.txt"));
    if (std::string(row.pane) == "Memo2") Find<QAction>("N8")->trigger();
    UiSeams::TakeMessages();
    auto* memo = Find<TextPane>(row.pane);
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End);
    std::size_t longest = 0;
    for (std::size_t line = 0; line < memo->LineCount(); ++line) {
      const auto length = static_cast<std::size_t>(memo->LineText(line).size());
      longest = std::max(longest, length);
      SCOPED_TRACE(line);
      EXPECT_EQ(std::min(memo->FirstColumn(), length) + memo->ShownColumns(line), length);
    }
    EXPECT_GE(longest, 14000u);
    EXPECT_GT(memo->FirstColumn(), longest - 200);
  }
}

TEST_F(WindowTest, AppendedLinesStopQuietlyAtTheCapacity) {
  // Each line counts with its CR LF: 63 lines of 1 MiB fit in 64 MiB, the 64th does not, and
  // nothing after it is taken, however short.
  const std::string mib(std::size_t{1} << 20, 'x');
  for (int i = 0; i < 64; ++i) window_->AppendLine(Pane::Memo2, mib);
  window_->AppendLine(Pane::Memo2, "y");
  window_->FlushPanes();
  auto* memo2 = Find<TextPane>("Memo2");
  EXPECT_EQ(memo2->LineCount(), 63u);
  EXPECT_EQ(memo2->LineText(62).size(), static_cast<qsizetype>(mib.size()));

  window_->ClearPane(Pane::Memo2);  // a cleared pane takes lines again
  window_->AppendLine(Pane::Memo2, std::string("a\0b", 3));
  window_->FlushPanes();
  EXPECT_EQ(PaneText("Memo2"), QStringLiteral("a"));
}

TEST_F(WindowTest, AppendedLinesShowAsTheyWouldInOneText) {
  // The window tells the pane where appended lines start; a line with a CR LF of its own breaks
  // there too, as the same bytes set at once would; a lone CR or LF stays inside its line.
  auto* memo2 = Find<TextPane>("Memo2");
  for (int round = 0; round < 2; ++round) {  // the second fills a cleared pane's kept buffer
    SCOPED_TRACE(round);
    window_->ClearPane(Pane::Memo2);
    for (const char* line : {"a", "d\re", "\nf", "g\r"}) window_->AppendLine(Pane::Memo2, line);
    window_->FlushPanes();
    EXPECT_EQ(PaneText("Memo2"), QStringLiteral("a\nd\re\n\nf\ng\r"));
    EXPECT_EQ(memo2->LineCount(), 4u);
    window_->AppendLine(Pane::Memo2, "b\r\nc");
    window_->AppendLine(Pane::Memo2, "");
    const std::string p(20, 'p');
    const std::string q(20, 'q');
    window_->AppendLine(Pane::Memo2, p + "\r" + q + "\r\nr" + std::string(1, '\0') + "\r\ns");
    window_->AppendLine(Pane::Memo2, q + std::string(1, '\0') + "\r\n" + p);
    window_->FlushPanes();
    ASSERT_EQ(memo2->LineCount(), 10u);
    EXPECT_EQ(memo2->LineText(3), QStringLiteral("g\r"));
    EXPECT_EQ(memo2->LineText(4), QStringLiteral("b"));
    EXPECT_EQ(memo2->LineText(5), QStringLiteral("c"));
    EXPECT_EQ(memo2->LineText(6), QString());
    EXPECT_EQ(memo2->LineText(7), QString::fromStdString(p + "\r" + q));
    EXPECT_EQ(memo2->LineText(8), QStringLiteral("r"));
    EXPECT_EQ(memo2->LineText(9), QString::fromStdString(q));
  }
}

TEST_F(WindowTest, FailingCommandShowsTheErrorBox) {
  const std::string source = Path("s.txt");
  WriteBytes(source, "text\r\n");
  Open(source);
  Find<QAction>("N8")->trigger();
  UiSeams::TakeMessages();

  // /dev/full exists, so the program asks first; the copy then meets a full disk.
  UiSeams::SetNextFileName(Dialog::SD1, "/dev/full");
  UiSeams::SetNextAnswer(true);
  Find<QAction>("Win1")->trigger();
  EXPECT_EQ(UiSeams::TakeErrors(), std::vector<std::string>{"Disk full."});
  EXPECT_TRUE(UiSeams::TakeMessages().empty());  // neither "Готово" nor the copy failure

  // A work file that cannot be created: the program directory is gone.
  ProgramDir = Path("missing/");
  Find<QAction>("N8")->trigger();
  EXPECT_EQ(UiSeams::TakeErrors(), std::vector<std::string>{"Invalid filename."});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, DispatchCatchesEveryException) {
  struct Row {
    std::function<void()> handler;
    const char* shown;
  };
  const Row rows[] = {
      {[] { throw rt::IoError(rt::kAccessDenied); }, "File access denied."},
      {[] { throw PaneError("Cannot open file /tmp/x"); }, "Cannot open file /tmp/x."},
      {[] { throw std::runtime_error("Ends in a dot."); }, "Ends in a dot."},
      {[] { throw std::bad_alloc(); }, "Out of memory."},
      {[] { throw 42; }, "Unknown error."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    window_->Dispatch(row.handler);
    EXPECT_EQ(UiSeams::TakeErrors(), std::vector<std::string>{row.shown});
  }
}

TEST(ErrorBoxText, FullStopOnlyAfterBytesAbove46) {
  struct Row {
    std::string message;
    std::string shown;
  };
  const Row rows[] = {
      {"", ""},           {"Disk full", "Disk full."}, {"I/O error 1029", "I/O error 1029."},
      {"Ends.", "Ends."}, {"Ends!", "Ends!"},          {"Ends-", "Ends-"},
      {"Ends/", "Ends/."}, {"Ends\xD0\xB9", "Ends\xD0\xB9."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(ErrorBoxText(row.message), row.shown);
  }
}

TEST(MessageBoxes, CaptionsIconsAndButtons) {
  struct Row {
    std::unique_ptr<QMessageBox> box;
    const char* title;
    QMessageBox::Icon icon;
    std::vector<const char*> buttons;
    const char* escape;
  };
  Row rows[] = {
      {MakePlainMessageBox(nullptr, U("Готово")), "ПереКодировка(файлов)", QMessageBox::NoIcon,
       {"OK"}, "OK"},
      {MakeConfirmBox(nullptr, U("Готово")), "Confirm", QMessageBox::Question, {"OK", "Cancel"},
       "Cancel"},
      {MakeErrorBox(nullptr, U("Готово")), "ПереКодировка(файлов)", QMessageBox::Critical,
       {"OK"}, "OK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(row.box->windowTitle(), U(row.title));
    EXPECT_EQ(row.box->icon(), row.icon);
    EXPECT_EQ(row.box->textFormat(), Qt::PlainText);
    const QList<QAbstractButton*> buttons = row.box->buttons();
    ASSERT_EQ(buttons.size(), static_cast<qsizetype>(row.buttons.size()));
    for (const char* text : row.buttons) {
      EXPECT_NE(row.box->findChild<QPushButton*>(QString::fromLatin1(text)), nullptr) << text;
    }
    EXPECT_EQ(row.box->defaultButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(row.box->escapeButton()->text(), QString::fromLatin1(row.escape));
  }
}

TEST(MessageBoxes, ApplicationTitleNamesTheProgramButNoWindowCaption) {
  const QString name_before = QCoreApplication::applicationName();
  SetApplicationTitle();
  EXPECT_EQ(QCoreApplication::applicationName(), U("ПереКодировка(файлов)"));
  // No display name of its own: one would be appended to every window's caption on X11, the main
  // window's "ПереКодировка  Текст.файлов" included. Unset, it follows the application's name.
  QCoreApplication::setApplicationName(QStringLiteral("probe"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
  QCoreApplication::setApplicationName(name_before);
  // The boxes that show the title carry it as their own caption.
  EXPECT_EQ(MakePlainMessageBox(nullptr, U("Готово"))->windowTitle(), U("ПереКодировка(файлов)"));
  EXPECT_EQ(MakeErrorBox(nullptr, U("Готово"))->windowTitle(), U("ПереКодировка(файлов)"));
}

TEST(MessageBoxes, WideEnoughForTheirCaptionCentredAndWrapped) {
  // What a window manager may need to show the caption whole: a bold title font of 11 points, and
  // an icon and three buttons of 20 pixels beside it.
  QFont title_font = QApplication::font();
  title_font.setPointSize(11);
  title_font.setBold(true);
  const QFontMetrics title(title_font);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Row {
    std::unique_ptr<QMessageBox> box;
    const char* caption;
  };
  Row rows[] = {
      {MakePlainMessageBox(nullptr, U("Готово")), "ПереКодировка(файлов)"},
      {MakeErrorBox(nullptr, U("Disk full.")), "ПереКодировка(файлов)"},
      {MakeConfirmBox(nullptr, U("Еще раз ... Старый файл : \"/tmp/a.txt\" УДАЛИТЬ  ?")), "Confirm"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.caption);
    row.box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.box.get()));
    EXPECT_GE(row.box->width(), title.horizontalAdvance(U(row.caption)) + 4 * 20);
    const QPoint offset = row.box->frameGeometry().center() - area.center();
    EXPECT_LE(offset.manhattanLength(), 2);
  }
  // A long text is still wrapped at half the screen's width.
  QString words;
  for (int i = 0; i < 60; ++i) words += U("слово ");
  auto box = MakePlainMessageBox(nullptr, words);
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  EXPECT_LE(box->width(), area.width() / 2);
  EXPECT_GT(box->height(), 3 * box->fontMetrics().lineSpacing());
}

// Presses `key` in the modal box that is open once the event loop runs.
void PressInModalBox(Qt::Key key) {
  QTimer::singleShot(0, [key] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, key);
  });
}

TEST(MessageBoxes, KeysAnswerTheModalBoxes) {
  UiSeams::Disable();
  PressInModalBox(Qt::Key_Return);
  EXPECT_TRUE(AskConfirmation(nullptr, "Еще раз ?"));
  PressInModalBox(Qt::Key_Escape);
  EXPECT_FALSE(AskConfirmation(nullptr, "Еще раз ?"));
  PressInModalBox(Qt::Key_Escape);
  ShowPlainMessage(nullptr, "Готово");  // returns: Esc closed it
  PressInModalBox(Qt::Key_Return);
  ShowErrorBox(nullptr, "Disk full");
}

TEST(SaveDialog, AsksBeforeCreatingAndAddsTheDefaultExtension) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  UiSeams::Enable();
  TextFileDialog dialog(nullptr, Dialog::SD1);
  dialog.setDirectory(dir.path());
  dialog.show();
  dialog.selectFile(QStringLiteral("result"));

  UiSeams::SetNextAnswer(false);
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());  // "no" keeps the dialog open for another choice
  const std::vector<std::string> asked = UiSeams::TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("result.TXT"), std::string::npos) << asked[0];

  UiSeams::SetNextAnswer(true);
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selectedFiles().value(0), dir.path() + QStringLiteral("/result.TXT"));
  UiSeams::Disable();
}

TEST(OpenDialog, StartsAtTheLastNameAndCancelKeepsIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString chosen = dir.path() + QStringLiteral("/first.txt");
  testing::WriteBytes(chosen.toStdString(), "x");
  TextFileDialog dialog(nullptr, Dialog::OD1);
  UiSeams::Enable();
  UiSeams::SetNextFileName(Dialog::OD1, chosen.toStdString());
  ASSERT_TRUE(dialog.Run());
  UiSeams::Disable();

  bool checked = false;
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    EXPECT_EQ(dialog.directory().absolutePath(), dir.path());
    EXPECT_EQ(dialog.selectedFiles().value(0), chosen);
    dialog.reject();
    checked = true;
  });
  EXPECT_FALSE(dialog.Run());
  EXPECT_TRUE(checked);
  EXPECT_EQ(dialog.FileName(), chosen);
}

TEST(Cursor, BusyIsSetOnceAndDefaultRestoresAll) {
  ProgramDir = "/tmp/";
  Form1Window window;
  window.SetCursor(Cursor::Busy);
  window.SetCursor(Cursor::Busy);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::setOverrideCursor(Qt::IBeamCursor);  // someone else's, also cleared
  window.SetCursor(Cursor::Default);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace perekod::app
