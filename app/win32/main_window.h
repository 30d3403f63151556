// The main window Form1 on the plain Win32 API and common controls: the controls behind WindowOps,
// and the one dispatch point through which every menu command, shortcut, mode click and close
// request reaches a TForm1 handler.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/form1.h"
#include "app/pane_buffer.h"
#include "app/win32/file_dialogs.h"
#include "app/win32/metrics.h"
#include "app/window_ops.h"

namespace perekod::app::win32 {

class TAboutBox;
class TextPane;

class Form1Window : public WindowOps {
 public:
  // Control and command identifiers (GetDlgItem, WM_COMMAND).
  enum : int {
    kKOI8R1 = 100,  // menu commands
    kN8,
    kN5,
    kN6,
    kWin1,
    kDos1,
    kN3,
    kRG1 = 300,  // controls
    kRG1Item0 = 310,  // kRG1Item0 + index, five of them
    kGroupBox1 = 320,
    kLabel3,
    kMemo1,
    kLabel1,
    kSplitter1 = 330,
    kGroupBox2 = 340,
    kLabel4,
    kMemo2,
    kLabel2,
  };

  static constexpr const wchar_t* kClassName = L"PerekodForm1";

  // Builds the window as designed (hidden; 625 by 489 at 96 dpi, scaled) and runs FormCreate.
  Form1Window();
  ~Form1Window() override;
  Form1Window(const Form1Window&) = delete;
  Form1Window& operator=(const Form1Window&) = delete;

  HWND Handle() const { return window_; }
  HWND Control(int id) const { return ::GetDlgItem(window_, id); }
  TextPane& PaneWidget(Pane pane) const;
  HMENU Menu() const { return menu_; }
  // Whether the item is enabled (Dos1, never shown, keeps its state here only).
  bool ItemEnabled(MenuItem item) const;
  bool Busy() const { return busy_; }
  // Width of the source pane GroupBox1 in pixels; the splitter's drag sets it.
  int SourceWidth() const { return source_width_; }
  void SetSourceWidth(int width);
  const TextFileDialog& FileDialog(Dialog dialog) const {
    return dialog == Dialog::OD1 ? od1_ : sd1_;
  }
  // The texts Label3 and Label4 hold (the controls may show them shortened).
  const std::wstring& PathLabelText(Label label) const;

  // The box N3Click shows; created after the window, so it is handed over here.
  void SetAboutBox(TAboutBox* about_box) { about_box_ = about_box; }

  TForm1& Form() { return form_; }

  // Runs `handler` on the form. An exception leaving it never reaches the system: it is shown in
  // the error box (its message with the full stop rule; "Out of memory" for an allocation failure,
  // "Unknown error" for an exception that is not a std::exception). The panes are brought up to
  // date before the error box and when the handler returns.
  void Dispatch(void (TForm1::*handler)());
  void Dispatch(const std::function<void()>& call);

  // The least size of the window's frame: the size at which the mode captions and the panes with
  // their labels still show whole (the Qt window's least size, scaled, or wider when the mode
  // captions need it in the system's font).
  SIZE MinimumFrame() const;

  // The keyboard part of the message loop: the F4/F5/F6 accelerators and the keyboard navigation
  // between the controls. True when `message` was handled and must not be dispatched again.
  bool PreTranslate(MSG& message);

  // WindowOps.
  void SetLabel(Label label, const std::string& text) override;
  void EnableItem(MenuItem item, bool enabled) override;
  void ClearPane(Pane pane) override;
  // Lines are gathered and handed to the pane at once when the handler returns, or earlier before
  // anything modal opens, so a long fill costs one update of the pane.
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

  // Hands the gathered lines of both panes to the panes.
  void FlushPanes();

 private:
  struct PaneState {
    TextPane* widget = nullptr;
    PaneBuffer lines;  // lines handed over and not yet shown
  };

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void BuildControls();
  void BuildMenu();
  void Layout();
  void OnCommand(int id, int code);
  void DrawPathLabel(const DRAWITEMSTRUCT& item);
  void PaintBevels();
  PaneState& PaneOf(Pane pane) { return pane == Pane::Memo1 ? memo1_ : memo2_; }
  void FlushPane(PaneState& pane);
  void DropPending() noexcept;
  void RefreshCursor();
  // The control that has the keyboard focus is remembered when the window is deactivated (a box
  // or dialog opens, the user switches away) and when a command starts, and gets the focus back
  // when the window is active again, as in every dialog of the system.
  void RememberFocus();
  void RestoreFocus();

  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HMENU n1_ = nullptr;
  HMENU n4_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HWND tooltip_ = nullptr;
  GdiObject<HFONT> font_;
  GdiObject<HBRUSH> yellow_;
  GdiObject<HBRUSH> aqua_;
  TForm1 form_{*this};
  TAboutBox* about_box_ = nullptr;
  TextFileDialog od1_{Dialog::OD1};
  TextFileDialog sd1_{Dialog::SD1};
  PaneState memo1_;
  PaneState memo2_;
  std::wstring label3_text_;
  std::wstring label4_text_;
  HWND focus_ = nullptr;  // the control that had the focus when the window was last left
  bool dos1_enabled_ = false;
  bool busy_ = false;
  int source_width_ = 0;
};

}  // namespace perekod::app::win32
