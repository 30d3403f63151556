// The main window Form1 on Qt Widgets.
#include "app/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/command_guard.h"
#include "app/pane_text.h"
#include "app/qt/about_box.h"
#include "app/qt/file_dialogs.h"
#include "app/qt/message_boxes.h"
#include "app/qt/path_label.h"
#include "app/qt/text_pane.h"
#include "app/qt/ui_seams.h"

namespace perekod::app {
namespace {

const char* const kCaption = "ПереКодировка  Текст.файлов";
const char* const kModeItems[5] = {
    "KOI8-R  ->  Windows", "Windows -> KOI8-R", "Windows -> DOS", "DOS -> Windows",
    "Windows -> \"Птичий\"",
};

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int height) {
  auto* label = new QLabel(U(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);  // paths may hold '<' or '&'
  label->setFixedHeight(height);
  return label;
}

QLabel* MakeCodePageLabel(QWidget* parent, const char* name, const char* text,
                          const QColor& background) {
  QLabel* label = MakeLabel(parent, name, text, 16);
  label->setAlignment(Qt::AlignCenter);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  return label;
}

TextPane* MakeMemo(QWidget* parent, const char* name) {
  auto* memo = new TextPane(parent);
  memo->setObjectName(QString::fromLatin1(name));
  return memo;
}

// A pane: caption, path label on top, the memo, the code-page label at the bottom.
QGroupBox* MakePane(QWidget* parent, const char* name, const char* caption, PathLabel*& path_label,
                    const char* path_name, TextPane*& memo, const char* memo_name,
                    QLabel*& page_label, const char* page_name, const char* page_text,
                    const QColor& page_colour) {
  auto* box = new QGroupBox(U(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);
  path_label = new PathLabel(box, 49);
  path_label->setObjectName(QString::fromLatin1(path_name));
  path_label->SetPath(U("___"));
  memo = MakeMemo(box, memo_name);
  page_label = MakeCodePageLabel(box, page_name, page_text, page_colour);
  column->addWidget(path_label);
  column->addWidget(memo, 1);
  column->addWidget(page_label);
  return box;
}

}  // namespace

Form1Window::Form1Window(QWidget* parent) : QMainWindow(parent) {
  BuildWidgets();
  BuildMenu();
  od1_ = new TextFileDialog(this, Dialog::OD1);
  sd1_ = new TextFileDialog(this, Dialog::SD1);
  Dispatch(&TForm1::FormCreate);
}

Form1Window::~Form1Window() = default;

void Form1Window::BuildWidgets() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(U(kCaption));
  // The designed font does not exist here: the default family at the designed pixel size.
  QFont form_font = QApplication::font();
  form_font.setPixelSize(13);
  setFont(form_font);
  resize(625, 489);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Form1Client"));
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  RG1 = new QGroupBox(U("Тип кодировки :  "), client);
  RG1->setObjectName(QStringLiteral("RG1"));
  RG1->setFixedHeight(65);
  auto* grid = new QGridLayout(RG1);
  grid->setContentsMargins(8, 2, 8, 2);
  grid->setVerticalSpacing(0);
  rg1_items_ = new QButtonGroup(this);
  rg1_items_->setObjectName(QStringLiteral("RG1Items"));
  for (int i = 0; i < 5; ++i) {
    auto* item = new QRadioButton(U(kModeItems[i]), RG1);
    item->setObjectName(QStringLiteral("RG1Item%1").arg(i));
    grid->addWidget(item, i % 2, i / 2);  // filled column by column, two rows
    rg1_items_->addButton(item, i);
    item->installEventFilter(this);
  }
  for (int col = 0; col < 3; ++col) grid->setColumnStretch(col, 1);
  rg1_items_->button(0)->setChecked(true);
  connect(rg1_items_, &QButtonGroup::idClicked, this, [this](int) { Dispatch(&TForm1::RG1Click); });

  Panel1 = new QFrame(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // inner and outer bevel lowered
  Panel1->setLineWidth(2);
  auto* panel_row = new QHBoxLayout(Panel1);
  panel_row->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  GroupBox1 = MakePane(Splitter1, "GroupBox1", "Исходник : ", Label3, "Label3", memo1_.widget,
                       "Memo1", Label1, "Label1", "KOI8-R", Qt::yellow);
  GroupBox2 = MakePane(Splitter1, "GroupBox2", "Результат : ", Label4, "Label4", memo2_.widget,
                       "Memo2", Label2, "Label2", "Windows", Qt::cyan);
  Splitter1->addWidget(GroupBox1);
  Splitter1->addWidget(GroupBox2);
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setStretchFactor(0, 0);  // the source pane keeps its width; the result pane fills
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({343, 625 - 343 - 3});
  Splitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #000080; }"));
  Splitter1->handle(1)->setCursor(Qt::SplitHCursor);
  panel_row->addWidget(Splitter1);

  Panel2 = new QFrame(client);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // inner bevel lowered
  Panel2->setLineWidth(1);
  Panel2->setFixedHeight(21);

  column->addWidget(RG1);
  column->addWidget(Panel1, 1);
  column->addWidget(Panel2);
  setCentralWidget(client);
}

void Form1Window::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  const auto make = [this](QMenu* menu, const char* name, const char* caption,
                           void (TForm1::*handler)(), QKeySequence key, bool enabled) {
    QAction* action = menu->addAction(U(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, handler] { Dispatch(handler); });
    return action;
  };

  N1 = bar->addMenu(U("Файл"));
  N1->setObjectName(QStringLiteral("N1"));
  N1->menuAction()->setObjectName(QStringLiteral("N1"));
  KOI8R1 = make(N1, "KOI8R1", "Открыть текстовый (Win, Dos, KOI8-R)", &TForm1::KOI8R1Click,
                QKeySequence(Qt::Key_F4), true);
  N7 = N1->addSeparator();
  N7->setObjectName(QStringLiteral("N7"));
  N8 = make(N1, "N8", "Перекодировать", &TForm1::N8Click, QKeySequence(Qt::Key_F5), false);
  N4 = N1->addMenu(U("Шифровка"));
  N4->setObjectName(QStringLiteral("N4"));
  N4->menuAction()->setObjectName(QStringLiteral("N4"));
  N4->menuAction()->setEnabled(false);
  N5 = make(N4, "N5", "Шифровать", &TForm1::N5Click, QKeySequence(), true);
  N6 = make(N4, "N6", "Расшифровать", &TForm1::N6Click, QKeySequence(), true);
  N2 = N1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  Win1 = make(N1, "Win1", "Сохранить как текстовый ...", &TForm1::Win1Click,
              QKeySequence(Qt::Key_F6), false);
  Dos1 = make(N1, "Dos1", "Сохранить (Dos) как текстовый ...", &TForm1::Dos1Click,
              QKeySequence(), false);
  Dos1->setVisible(false);

  N3 = bar->addAction(QStringLiteral("?"));
  N3->setObjectName(QStringLiteral("N3"));
  connect(N3, &QAction::triggered, this, [this] { Dispatch(&TForm1::N3Click); });
}

QAction* Form1Window::Action(MenuItem item) const {
  switch (item) {
    case MenuItem::KOI8R1: return KOI8R1;
    case MenuItem::N8: return N8;
    case MenuItem::N4: return N4->menuAction();
    case MenuItem::N5: return N5;
    case MenuItem::N6: return N6;
    case MenuItem::Win1: return Win1;
    case MenuItem::Dos1: return Dos1;
    case MenuItem::N3: return N3;
  }
  return nullptr;
}

void Form1Window::Dispatch(void (TForm1::*handler)()) {
  Dispatch([this, handler] { (form_.*handler)(); });
}

void Form1Window::Dispatch(const std::function<void()>& call) {
  RunCommand(
      call, [this] { FlushPanes(); }, [this] { DropPending(); },
      [this](const std::string& message) { ShowErrorBox(this, message); });
}

bool Form1Window::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* item = qobject_cast<QAbstractButton*>(watched);
  const int index = item != nullptr ? rg1_items_->id(item) : -1;
  if (index < 0) return QMainWindow::eventFilter(watched, event);
  int step = 0;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      step = 1;
      break;
    default:
      return QMainWindow::eventFilter(watched, event);
  }
  const int count = static_cast<int>(rg1_items_->buttons().size());
  QAbstractButton* next = rg1_items_->button((index + step + count) % count);
  next->setFocus(Qt::OtherFocusReason);
  if (!next->isChecked()) next->click();  // checks it and runs RG1Click
  return true;
}

void Form1Window::closeEvent(QCloseEvent* event) {
  bool allow = true;
  Dispatch([this, &allow] { allow = form_.FormCloseQuery(); });
  if (allow) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---- WindowOps ----

void Form1Window::SetLabel(Label label, const std::string& text) {
  const QString shown = QString::fromUtf8(text);
  switch (label) {
    case Label::Label1: Label1->setText(shown); break;
    case Label::Label2: Label2->setText(shown); break;
    case Label::Label3: Label3->SetPath(shown); break;
    case Label::Label4: Label4->SetPath(shown); break;
  }
}

void Form1Window::EnableItem(MenuItem item, bool enabled) { Action(item)->setEnabled(enabled); }

void Form1Window::ClearPane(Pane pane) {
  PaneState& state = PaneOf(pane);
  // A pane is mostly cleared to be filled again: its former buffer is offered for the lines to
  // come, so a refill writes into pages that are mapped already instead of faulting in (and
  // having the kernel zero) tens of megabytes anew.
  state.lines.Clear(state.widget->TakeBytes());
}

void Form1Window::AppendLine(Pane pane, std::string_view bytes) {
  PaneOf(pane).lines.Append(bytes);
}

void Form1Window::LoadPaneFromFile(Pane pane, const std::string& path) {
  PaneState& state = PaneOf(pane);
  std::string bytes = ReadFileForPane(path);
  state.lines.Loaded(bytes.size());
  state.widget->SetBytes(std::move(bytes));
}

void Form1Window::FlushPane(PaneState& state) {
  state.lines.Flush([&state](std::string lines, const std::vector<std::uint32_t>* starts) {
    if (starts != nullptr) {
      state.widget->AppendLines(std::move(lines), *starts);
    } else {
      state.widget->AppendLines(std::move(lines));
    }
  });
}

void Form1Window::DropPending() noexcept {
  memo1_.lines.Drop();
  memo2_.lines.Drop();
}

void Form1Window::FlushPanes() {
  FlushPane(memo1_);
  FlushPane(memo2_);
}

void Form1Window::ShowMessage(const std::string& text) {
  FlushPanes();
  ShowPlainMessage(this, text);
}

bool Form1Window::Confirm(const std::string& text) {
  FlushPanes();
  return AskConfirmation(this, text);
}

void Form1Window::SetCursor(Cursor cursor) {
  if (cursor == Cursor::Busy) {
    if (QApplication::overrideCursor() == nullptr) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::changeOverrideCursor(Qt::WaitCursor);
    }
    return;
  }
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

bool Form1Window::RunDialog(Dialog dialog) {
  FlushPanes();
  return FileDialog(dialog)->Run();
}

std::string Form1Window::DialogFileName(Dialog dialog) const {
  return QFile::encodeName(FileDialog(dialog)->FileName()).toStdString();
}

void Form1Window::SetDialogFileName(Dialog dialog, const std::string& path) {
  FileDialog(dialog)->SetFileName(QFile::decodeName(QByteArray::fromStdString(path)));
}

int Form1Window::ItemIndex() const { return rg1_items_->checkedId(); }

void Form1Window::ShowAboutBox() {
  FlushPanes();
  if (UiSeams::Enabled()) {
    UiSeams::RecordAboutBox();
    return;
  }
  if (about_box_ != nullptr) about_box_->ShowModal();
}

}  // namespace perekod::app
