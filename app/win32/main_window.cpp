// The main window Form1 on the Win32 API.
#include "app/win32/main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/command_guard.h"
#include "app/pane_text.h"
#include "app/win32/about_box.h"
#include "app/win32/message_boxes.h"
#include "app/win32/text_pane.h"
#include "app/win32/wide_text.h"

namespace perekod::app::win32 {
namespace {

const char* const kCaption = "ПереКодировка  Текст.файлов";
const char* const kModeItems[5] = {
    "KOI8-R  ->  Windows", "Windows -> KOI8-R",     "Windows -> DOS",
    "DOS -> Windows",      "Windows -> \"Птичий\"",
};

// Designed sizes at 96 dpi.
constexpr int kDesignWidth = 625;
constexpr int kDesignHeight = 489;
constexpr int kRG1Height = 65;
constexpr int kPanel2Height = 21;
constexpr int kSourceWidth = 343;
constexpr int kSplitterWidth = 3;
constexpr int kPathLabelHeight = 49;
constexpr int kCodePageLabelHeight = 16;
// The least client area, below the menu: the three columns of mode captions whole, and both panes
// with their path label, a few lines of text and their code-page label (the Qt window's least
// size, 499 by 274 with its menu bar; wider where the captions need it, see MinimumFrame).
constexpr int kLeastWidth = 499;
constexpr int kLeastHeight = 255;
// The least width either pane keeps while the splitter is dragged.
constexpr int kLeastPaneWidth = 30;
// Panel1's two lowered bevels take this many pixels on each side.
constexpr int kPanelBevel = 2;

constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kAqua = RGB(0, 255, 255);
constexpr COLORREF kNavy = RGB(0, 0, 128);

constexpr const wchar_t* kSplitterClass = L"PerekodSplitter";
// Sent by the splitter to its parent while it is dragged: wParam is the new x of its left edge.
constexpr UINT kSplitterMoved = WM_APP + 1;

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// The splitter Splitter1: a navy strip with the horizontal-split cursor that reports drags.
LRESULT CALLBACK SplitterProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      ::SetCapture(window);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, GET_X_LPARAM(lparam));  // the grip offset
      return 0;
    case WM_MOUSEMOVE:
      if (::GetCapture() == window) {
        POINT at = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ::MapWindowPoints(window, ::GetParent(window), &at, 1);
        const auto grip = static_cast<int>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        ::SendMessageW(::GetParent(window), kSplitterMoved, static_cast<WPARAM>(at.x - grip), 0);
      }
      return 0;
    case WM_LBUTTONUP:
      if (::GetCapture() == window) ::ReleaseCapture();
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

void RegisterClasses(WNDPROC form_proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExW(Instance(), Form1Window::kClassName, &wc)) {
    wc.lpfnWndProc = form_proc;
    wc.hInstance = Instance();
    wc.hIcon = ::LoadIconW(Instance(), MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(Instance(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = Form1Window::kClassName;
    ::RegisterClassExW(&wc);
  }
  WNDCLASSEXW splitter{};
  splitter.cbSize = sizeof splitter;
  if (!::GetClassInfoExW(Instance(), kSplitterClass, &splitter)) {
    splitter.lpfnWndProc = &SplitterProc;
    splitter.hInstance = Instance();
    splitter.hCursor = ::LoadCursorW(nullptr, IDC_SIZEWE);
    splitter.hbrBackground = ::CreateSolidBrush(kNavy);  // lives as long as the class
    splitter.lpszClassName = kSplitterClass;
    ::RegisterClassExW(&splitter);
  }
}

HWND MakeControl(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
                 HFONT font, DWORD ex_style = 0) {
  HWND control = ::CreateWindowExW(
      ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 10, 10,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
  if (font != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void Place(HWND control, int x, int y, int width, int height) {
  ::SetWindowPos(control, nullptr, x, y, std::max(0, width), std::max(0, height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

Form1Window::Form1Window() {
  RegisterClasses(&Form1Window::Proc);
  font_.Reset(MakeFont(13, false));
  yellow_.Reset(::CreateSolidBrush(kYellow));
  aqua_.Reset(::CreateSolidBrush(kAqua));
  source_width_ = Scaled(kSourceWidth);
  BuildMenu();
  // No WS_CLIPCHILDREN: the group boxes leave their inside unpainted, so the form erases it.
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
  RECT frame = {0, 0, Scaled(kDesignWidth), Scaled(kDesignHeight)};
  ::AdjustWindowRectEx(&frame, kStyle, TRUE, WS_EX_CONTROLPARENT);
  const std::wstring caption = Wide(kCaption);
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, caption.c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, menu_, Instance(), this);
  if (window_ == nullptr) throw std::runtime_error("Cannot create the main window");
  Dispatch(&TForm1::FormCreate);
}

Form1Window::~Form1Window() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
}

void Form1Window::BuildMenu() {
  menu_ = ::CreateMenu();
  n1_ = ::CreatePopupMenu();
  n4_ = ::CreatePopupMenu();
  const auto add = [](HMENU menu, UINT flags, UINT_PTR id, const char* caption) {
    const std::wstring text = Wide(caption);
    ::AppendMenuW(menu, flags, id, text.c_str());
  };
  // The shortcut is shown after a tab, right-aligned, as the system's menus show shortcuts.
  add(n1_, MF_STRING, kKOI8R1, "Открыть текстовый (Win, Dos, KOI8-R)\tF4");
  ::AppendMenuW(n1_, MF_SEPARATOR, 0, nullptr);  // N7
  add(n1_, MF_STRING | MF_GRAYED, kN8, "Перекодировать\tF5");
  add(n4_, MF_STRING, kN5, "Шифровать");
  add(n4_, MF_STRING, kN6, "Расшифровать");
  add(n1_, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(n4_), "Шифровка");
  ::AppendMenuW(n1_, MF_SEPARATOR, 0, nullptr);  // N2
  add(n1_, MF_STRING | MF_GRAYED, kWin1, "Сохранить как текстовый ...\tF6");
  // Dos1 is never visible: a Win32 menu has no hidden items, so it is not put into the menu.
  add(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(n1_), "Файл");
  add(menu_, MF_STRING, kN3, "?");

  ACCEL keys[] = {
      {FVIRTKEY, VK_F4, kKOI8R1},
      {FVIRTKEY, VK_F5, kN8},
      {FVIRTKEY, VK_F6, kWin1},
  };
  accelerators_ = ::CreateAcceleratorTableW(keys, 3);
}

void Form1Window::BuildControls() {
  HFONT font = font_.Get();
  // Group boxes go below the controls drawn inside them.
  HWND rg1 = MakeControl(window_, L"BUTTON", Wide("Тип кодировки :  "), BS_GROUPBOX, kRG1, font);
  HWND box1 = MakeControl(window_, L"BUTTON", Wide("Исходник : "), BS_GROUPBOX, kGroupBox1, font);
  HWND box2 = MakeControl(window_, L"BUTTON", Wide("Результат : "), BS_GROUPBOX, kGroupBox2, font);
  for (int i = 0; i < 5; ++i) {
    const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
    MakeControl(window_, L"BUTTON", Wide(kModeItems[i]), style, kRG1Item0 + i, font);
  }
  ::SendMessageW(Control(kRG1Item0), BM_SETCHECK, BST_CHECKED, 0);

  // The path labels draw themselves: a long path wraps and is shortened with an ellipsis in the
  // middle of its last shown line, so the layout never changes; the whole path is the label's
  // tooltip. They start with the design's placeholder, which FormCreate clears.
  for (const int id : {kLabel3, kLabel4}) {
    MakeControl(window_, L"STATIC", L"___", SS_OWNERDRAW | SS_NOTIFY | WS_GROUP, id, font);
  }
  label3_text_ = label4_text_ = L"___";
  memo1_.widget = TextPane::Create(window_, kMemo1, font);
  ::SetWindowLongPtrW(memo1_.widget->Handle(), GWL_STYLE,
                      ::GetWindowLongPtrW(memo1_.widget->Handle(), GWL_STYLE) | WS_GROUP);
  MakeControl(window_, L"STATIC", L"KOI8-R", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, kLabel1,
              font);
  ::CreateWindowExW(0, kSplitterClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 3, 10,
                    window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSplitter1)), Instance(),
                    nullptr);
  memo2_.widget = TextPane::Create(window_, kMemo2, font);
  MakeControl(window_, L"STATIC", L"Windows", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, kLabel2,
              font);
  for (HWND box : {rg1, box1, box2}) {
    ::SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  tooltip_ =
      ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, Instance(), nullptr);
  if (tooltip_ != nullptr) {
    ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scaled(600));
    for (const int id : {kLabel3, kLabel4}) {
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = window_;
      tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
      tool.lpszText = const_cast<wchar_t*>(L"");
      ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
}

void Form1Window::Layout() {
  RECT client{};
  ::GetClientRect(window_, &client);
  const int width = client.right;
  const int height = client.bottom;
  const int rg1_height = Scaled(kRG1Height);
  const int panel2_height = Scaled(kPanel2Height);

  // RG1 along the top: five items in three columns, filled column by column.
  Place(Control(kRG1), 0, 0, width, rg1_height);
  const int column_width = (width - Scaled(16)) / 3;
  for (int i = 0; i < 5; ++i) {
    Place(Control(kRG1Item0 + i), Scaled(8) + (i / 2) * column_width, Scaled(i % 2 == 0 ? 17 : 39),
          column_width - Scaled(4), Scaled(20));
  }

  // Panel1 between RG1 and Panel2, inside its bevels.
  const int inner_left = kPanelBevel;
  const int inner_top = rg1_height + kPanelBevel;
  const int inner_width = width - 2 * kPanelBevel;
  const int inner_height = height - rg1_height - panel2_height - 2 * kPanelBevel;
  const int splitter = Scaled(kSplitterWidth);
  // The source pane keeps its width; the result pane fills the rest.
  const int least = Scaled(kLeastPaneWidth);
  const int source = std::max(std::min(source_width_, inner_width - splitter - least),
                              std::min(least, inner_width));
  const int result = inner_width - source - splitter;
  Place(Control(kSplitter1), inner_left + source, inner_top, splitter, inner_height);

  const auto place_pane = [&](int box_id, int path_id, int memo_id, int page_id, int x, int w) {
    Place(Control(box_id), x, inner_top, w, inner_height);
    const int left = x + Scaled(6);
    const int top = inner_top + Scaled(16);
    const int inner_w = w - Scaled(12);
    const int bottom = inner_top + inner_height - Scaled(6);
    const int path_height = Scaled(kPathLabelHeight);
    const int page_height = Scaled(kCodePageLabelHeight);
    Place(Control(path_id), left, top, inner_w, path_height);
    Place(Control(memo_id), left, top + path_height, inner_w,
          bottom - top - path_height - page_height);
    Place(Control(page_id), left, bottom - page_height, inner_w, page_height);
  };
  place_pane(kGroupBox1, kLabel3, kMemo1, kLabel1, inner_left, source);
  place_pane(kGroupBox2, kLabel4, kMemo2, kLabel2, inner_left + source + splitter, result);
  ::InvalidateRect(window_, nullptr, TRUE);
}

void Form1Window::SetSourceWidth(int width) {
  source_width_ = std::max(width, Scaled(kLeastPaneWidth));
  RECT client{};
  ::GetClientRect(window_, &client);
  const int most =
      client.right - 2 * kPanelBevel - Scaled(kSplitterWidth) - Scaled(kLeastPaneWidth);
  if (most > 0) source_width_ = std::min(source_width_, most);
  Layout();
}

void Form1Window::PaintBevels() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(window_, &ps);
  RECT client{};
  ::GetClientRect(window_, &client);
  const int rg1_height = Scaled(kRG1Height);
  const int panel2_height = Scaled(kPanel2Height);
  RECT panel1 = {0, rg1_height, client.right, client.bottom - panel2_height};
  ::DrawEdge(dc, &panel1, EDGE_SUNKEN, BF_RECT);  // inner and outer bevel lowered
  RECT panel2 = {0, client.bottom - panel2_height, client.right, client.bottom};
  ::DrawEdge(dc, &panel2, BDR_SUNKENINNER, BF_RECT);  // inner bevel lowered
  ::EndPaint(window_, &ps);
}

const std::wstring& Form1Window::PathLabelText(Label label) const {
  return label == Label::Label3 ? label3_text_ : label4_text_;
}

void Form1Window::DrawPathLabel(const DRAWITEMSTRUCT& item) {
  const std::wstring& text =
      PathLabelText(item.CtlID == static_cast<UINT>(kLabel3) ? Label::Label3 : Label::Label4);
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = ::SelectObject(dc, font_.Get());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int line_height = std::max(1, static_cast<int>(metrics.tmHeight));
  const int width = area.right - area.left;
  const int rows = std::max(1, static_cast<int>(area.bottom - area.top) / line_height);
  std::wstring_view rest = text;
  for (int row = 0; row < rows && !rest.empty(); ++row) {
    RECT line = {area.left, area.top + row * line_height, area.right,
                 area.top + (row + 1) * line_height};
    if (row == rows - 1) {
      // The last row shows the end of the path, shortened in the middle when it does not fit.
      std::wstring last(rest);
      ::DrawTextW(dc, last.data(), static_cast<int>(last.size()), &line,
                  DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
      break;
    }
    int fit = 0;
    SIZE size{};
    ::GetTextExtentExPointW(dc, rest.data(), static_cast<int>(rest.size()), width, &fit, nullptr,
                            &size);
    std::size_t take = static_cast<std::size_t>(std::max(1, fit));
    if (take < rest.size()) {
      // Break after the last delimiter that fits, when there is one.
      const std::size_t delimiter = rest.substr(0, take).find_last_of(L"\\/");
      if (delimiter != std::wstring_view::npos && delimiter > 0) take = delimiter + 1;
    }
    take = std::min(take, rest.size());
    ::ExtTextOutW(dc, line.left, line.top, ETO_CLIPPED, &line, rest.data(), static_cast<UINT>(take),
                  nullptr);
    rest.remove_prefix(take);
  }
  ::SelectObject(dc, old);
}

LRESULT CALLBACK Form1Window::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* form = static_cast<Form1Window*>(create->lpCreateParams);
    form->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form1Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->window_ = nullptr;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  return form->Handle(message, wparam, lparam);
}

LRESULT Form1Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      BuildControls();
      Layout();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE least = MinimumFrame();
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize.x = least.cx;
      limits->ptMinTrackSize.y = least.cy;
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        RememberFocus();
      } else {
        RestoreFocus();
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_PAINT:
      PaintBevels();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wparam);
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      if (id == kLabel1 || id == kLabel2) {
        ::SetTextColor(dc, RGB(0, 0, 0));
        ::SetBkColor(dc, id == kLabel1 ? kYellow : kAqua);
        return reinterpret_cast<LRESULT>(id == kLabel1 ? yellow_.Get() : aqua_.Get());
      }
      return ::DefWindowProcW(window_, message, wparam, lparam);
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID == static_cast<UINT>(kLabel3) || item->CtlID == static_cast<UINT>(kLabel4)) {
        DrawPathLabel(*item);
        return TRUE;
      }
      return FALSE;
    }
    case kSplitterMoved:
      SetSourceWidth(static_cast<int>(static_cast<INT_PTR>(wparam)) - kPanelBevel);
      ::UpdateWindow(window_);
      return 0;
    case WM_SETCURSOR:
      if (busy_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      return ::DefWindowProcW(window_, message, wparam, lparam);
    case WM_CLOSE: {
      bool allow = true;
      Dispatch([this, &allow] { allow = form_.FormCloseQuery(); });
      if (allow) ::DestroyWindow(window_);
      return 0;
    }
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

void Form1Window::OnCommand(int id, int code) {
  if (id >= kRG1Item0 && id < kRG1Item0 + 5) {
    if (code == BN_CLICKED) Dispatch(&TForm1::RG1Click);
    return;
  }
  // A disabled item does nothing, whichever way its command arrives.
  const auto run = [this](MenuItem item, void (TForm1::*handler)()) {
    if (ItemEnabled(item)) Dispatch(handler);
  };
  switch (id) {
    case kKOI8R1:
      run(MenuItem::KOI8R1, &TForm1::KOI8R1Click);
      break;
    case kN8:
      run(MenuItem::N8, &TForm1::N8Click);
      break;
    case kN5:
      run(MenuItem::N5, &TForm1::N5Click);
      break;
    case kN6:
      run(MenuItem::N6, &TForm1::N6Click);
      break;
    case kWin1:
      run(MenuItem::Win1, &TForm1::Win1Click);
      break;
    case kDos1:
      run(MenuItem::Dos1, &TForm1::Dos1Click);
      break;
    case kN3:
      run(MenuItem::N3, &TForm1::N3Click);
      break;
    default:
      break;  // Enter and Esc outside any control (IDOK, IDCANCEL) do nothing
  }
}

bool Form1Window::PreTranslate(MSG& message) {
  if (window_ == nullptr) return false;
  if (accelerators_ != nullptr && ::TranslateAcceleratorW(window_, accelerators_, &message)) {
    return true;
  }
  return ::IsDialogMessageW(window_, &message) != FALSE;
}

bool Form1Window::ItemEnabled(MenuItem item) const {
  const auto state = [this](HMENU menu, UINT id, UINT by) {
    return (::GetMenuState(menu, id, by) & (MF_DISABLED | MF_GRAYED)) == 0;
  };
  switch (item) {
    case MenuItem::KOI8R1:
      return state(n1_, kKOI8R1, MF_BYCOMMAND);
    case MenuItem::N8:
      return state(n1_, kN8, MF_BYCOMMAND);
    case MenuItem::N4:
      return state(n1_, 3, MF_BYPOSITION);
    case MenuItem::N5:
      return state(n1_, 3, MF_BYPOSITION) && state(n4_, kN5, MF_BYCOMMAND);
    case MenuItem::N6:
      return state(n1_, 3, MF_BYPOSITION) && state(n4_, kN6, MF_BYCOMMAND);
    case MenuItem::Win1:
      return state(n1_, kWin1, MF_BYCOMMAND);
    case MenuItem::Dos1:
      return dos1_enabled_;
    case MenuItem::N3:
      return state(menu_, kN3, MF_BYCOMMAND);
  }
  return false;
}

TextPane& Form1Window::PaneWidget(Pane pane) const {
  return *(pane == Pane::Memo1 ? memo1_.widget : memo2_.widget);
}

void Form1Window::Dispatch(void (TForm1::*handler)()) {
  Dispatch([this, handler] { (form_.*handler)(); });
}

void Form1Window::RememberFocus() {
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(window_, focus)) focus_ = focus;
}

void Form1Window::RestoreFocus() {
  // Only when the window is active and nothing of it has the focus yet: a control the user
  // clicked keeps it.
  if (::GetActiveWindow() != window_ || !::IsWindowEnabled(window_)) return;
  HWND focus = ::GetFocus();
  if (focus != nullptr && focus != window_ && ::IsChild(window_, focus)) return;
  if (focus_ == nullptr || !::IsChild(window_, focus_) || !::IsWindowVisible(focus_) ||
      !::IsWindowEnabled(focus_)) {
    focus_ = Control(kRG1Item0 + std::max(0, ItemIndex()));  // the window's first stop
  }
  ::SetFocus(focus_);
}

SIZE Form1Window::MinimumFrame() const {
  // The mode columns are a third of the width each: wide enough for the widest caption beside its
  // radio mark in the window's font, whichever font the system gives.
  int widest = 0;
  HDC dc = ::GetDC(window_);
  HGDIOBJ old = ::SelectObject(dc, font_.Get());
  for (const char* item : kModeItems) {
    const std::wstring caption = Wide(item);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
  const int columns = 3 * (widest + ::GetSystemMetrics(SM_CXMENUCHECK) + Scaled(12)) + Scaled(16);
  RECT frame = {0, 0, std::max(Scaled(kLeastWidth), columns), Scaled(kLeastHeight)};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_CONTROLPARENT);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void Form1Window::Dispatch(const std::function<void()>& call) {
  // A command may open boxes and dialogs: whatever had the focus before gets it back after.
  RememberFocus();
  struct Restore {
    Form1Window& form;
    ~Restore() {
      if (form.window_ != nullptr) form.RestoreFocus();
    }
  } restore{*this};
  RunCommand(
      call, [this] { FlushPanes(); }, [this] { DropPending(); },
      [this](const std::string& message) { ShowErrorBox(window_, message); });
}

// ---- WindowOps ----

void Form1Window::SetLabel(Label label, const std::string& text) {
  const std::wstring wide = Wide(text);
  switch (label) {
    case Label::Label1:
      ::SetWindowTextW(Control(kLabel1), wide.c_str());
      return;
    case Label::Label2:
      ::SetWindowTextW(Control(kLabel2), wide.c_str());
      return;
    case Label::Label3:
    case Label::Label4:
      break;
  }
  const int id = label == Label::Label3 ? kLabel3 : kLabel4;
  (label == Label::Label3 ? label3_text_ : label4_text_) = wide;
  HWND control = Control(id);
  ::SetWindowTextW(control, wide.c_str());
  ::InvalidateRect(control, nullptr, TRUE);
  if (tooltip_ != nullptr) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(wide.c_str());
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void Form1Window::EnableItem(MenuItem item, bool enabled) {
  const UINT state = enabled ? MF_ENABLED : MF_GRAYED;
  switch (item) {
    case MenuItem::KOI8R1:
      ::EnableMenuItem(n1_, kKOI8R1, MF_BYCOMMAND | state);
      break;
    case MenuItem::N8:
      ::EnableMenuItem(n1_, kN8, MF_BYCOMMAND | state);
      break;
    case MenuItem::N4:
      ::EnableMenuItem(n1_, 3, MF_BYPOSITION | state);
      break;
    case MenuItem::N5:
      ::EnableMenuItem(n4_, kN5, MF_BYCOMMAND | state);
      break;
    case MenuItem::N6:
      ::EnableMenuItem(n4_, kN6, MF_BYCOMMAND | state);
      break;
    case MenuItem::Win1:
      ::EnableMenuItem(n1_, kWin1, MF_BYCOMMAND | state);
      break;
    case MenuItem::Dos1:
      dos1_enabled_ = enabled;
      return;
    case MenuItem::N3:
      ::EnableMenuItem(menu_, kN3, MF_BYCOMMAND | state);
      ::DrawMenuBar(window_);
      break;
  }
}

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
  ShowPlainMessage(window_, text);
}

bool Form1Window::Confirm(const std::string& text) {
  FlushPanes();
  return AskConfirmation(window_, text);
}

void Form1Window::SetCursor(Cursor cursor) {
  busy_ = cursor == Cursor::Busy;
  RefreshCursor();
}

void Form1Window::RefreshCursor() {
  if (busy_) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return;
  }
  // The window under the mouse chooses its own cursor again (the pane its I-beam, the splitter
  // its arrows); elsewhere the arrow.
  POINT at{};
  HWND under = ::GetCursorPos(&at) ? ::WindowFromPoint(at) : nullptr;
  if (under != nullptr && ::GetAncestor(under, GA_ROOT) == window_) {
    const LRESULT hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                   MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
    return;
  }
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

bool Form1Window::RunDialog(Dialog dialog) {
  FlushPanes();
  return (dialog == Dialog::OD1 ? od1_ : sd1_).Run(window_);
}

std::string Form1Window::DialogFileName(Dialog dialog) const {
  return Utf8(FileDialog(dialog).FileName());
}

void Form1Window::SetDialogFileName(Dialog dialog, const std::string& path) {
  (dialog == Dialog::OD1 ? od1_ : sd1_).SetFileName(Wide(path));
}

int Form1Window::ItemIndex() const {
  for (int i = 0; i < 5; ++i) {
    if (::SendMessageW(Control(kRG1Item0 + i), BM_GETCHECK, 0, 0) == BST_CHECKED) return i;
  }
  return -1;
}

void Form1Window::ShowAboutBox() {
  FlushPanes();
  if (about_box_ != nullptr) about_box_->ShowModal();
}

}  // namespace perekod::app::win32
