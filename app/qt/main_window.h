// The main window Form1: the Qt widgets behind WindowOps, and the one dispatch point through which
// every menu command, shortcut, mode click and close request reaches a TForm1 handler.
#pragma once

#include <QMainWindow>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "app/pane_buffer.h"
#include "app/window_ops.h"

class QAction;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QRadioButton;
class QSplitter;

namespace perekod::app {

class PathLabel;
class TAboutBox;
class TextPane;
class TextFileDialog;

class Form1Window : public QMainWindow, public WindowOps {
  Q_OBJECT

 public:
  // Builds the window as designed (hidden, 625 by 489) and runs FormCreate.
  explicit Form1Window(QWidget* parent = nullptr);
  ~Form1Window() override;

  // The box N3Click shows; created after the window, so it is handed over here.
  void SetAboutBox(TAboutBox* about_box) { about_box_ = about_box; }

  TForm1& Form() { return form_; }
  QAction* Action(MenuItem item) const;
  TextFileDialog* FileDialog(Dialog dialog) const { return dialog == Dialog::OD1 ? od1_ : sd1_; }

  // Runs `handler` on the form. An exception leaving it never reaches Qt: it is shown in the error
  // box (the exception's message, see ErrorBoxText; "Out of memory" for an allocation failure and
  // "Unknown error" for an exception that is not a std::exception). The panes are brought up to
  // date before the error box and when the handler returns.
  void Dispatch(void (TForm1::*handler)());
  void Dispatch(const std::function<void()>& call);

  // WindowOps.
  void SetLabel(Label label, const std::string& text) override;
  void EnableItem(MenuItem item, bool enabled) override;
  void ClearPane(Pane pane) override;
  // Lines are gathered and handed to the widget at once when the handler returns, or earlier
  // before anything modal opens, so a long fill costs one widget update.
  void AppendLine(Pane pane, std::string_view bytes) override;
  void LoadPaneFromFile(Pane pane, const std::string& path) override;
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void SetCursor(Cursor cursor) override;
  bool RunDialog(Dialog dialog) override;
  std::string DialogFileName(Dialog dialog) const override;
  void SetDialogFileName(Dialog dialog, const std::string& path) override;
  int ItemIndex() const override;
  void ShowAboutBox() override;

  // Hands the gathered lines of both panes to their widgets.
  void FlushPanes();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The arrow keys move through RG1's items in item order (Up and Left to the one before, Down and
  // Right to the next, wrapping around), choosing each as they reach it, as the system's radio
  // groups do; Qt would move by screen position, across the columns.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PaneState {
    TextPane* widget = nullptr;
    PaneBuffer lines;  // lines handed over and not yet shown
  };

  void BuildWidgets();
  void BuildMenu();
  PaneState& PaneOf(Pane pane) { return pane == Pane::Memo1 ? memo1_ : memo2_; }
  void FlushPane(PaneState& pane);
  void DropPending() noexcept;

  TForm1 form_{*this};
  TAboutBox* about_box_ = nullptr;

  QGroupBox* RG1 = nullptr;
  QButtonGroup* rg1_items_ = nullptr;
  QFrame* Panel1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  PathLabel* Label3 = nullptr;
  QLabel* Label1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  PathLabel* Label4 = nullptr;
  QLabel* Label2 = nullptr;
  QFrame* Panel2 = nullptr;
  PaneState memo1_;
  PaneState memo2_;

  QMenu* N1 = nullptr;
  QAction* KOI8R1 = nullptr;
  QAction* N7 = nullptr;
  QAction* N8 = nullptr;
  QMenu* N4 = nullptr;
  QAction* N5 = nullptr;
  QAction* N6 = nullptr;
  QAction* N2 = nullptr;
  QAction* Win1 = nullptr;
  QAction* Dos1 = nullptr;
  QAction* N3 = nullptr;

  TextFileDialog* od1_ = nullptr;
  TextFileDialog* sd1_ = nullptr;
};

}  // namespace perekod::app
