// Tests of the Win32 window: what each window operation does to the real controls, menus, boxes
// and dialogs. Modal windows are answered by a thread hook that acts on each new one a moment
// after it is activated, as a user would (keys, typing a name, the title bar's close button).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/error_box_text.h"
#include "app/form1.h"
#include "app/pane_text.h"
#include "app/win32/about_box.h"
#include "app/win32/main_window.h"
#include "app/win32/metrics.h"
#include "app/win32/text_pane.h"
#include "app/win32/wide_text.h"
#include "runtime/io_error.h"

namespace perekod::app::win32 {
namespace {

// ---- the user who answers modal windows ----

// What a modal window showed when it came up.
struct Seen {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;  // a message box's text
  std::vector<std::wstring> buttons;  // texts of its push buttons, in order
  bool icon = false;  // a message box's icon
  RECT frame{};
};

std::wstring TextOf(HWND window) {
  wchar_t buffer[4096];
  const int n = ::GetWindowTextW(window, buffer, 4096);
  return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[256];
  const int n = ::GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Answers each modal window that comes up with the next queued action. A window that comes up
// with no action queued is closed with its Cancel and the test fails.
class User {
 public:
  using Action = std::function<void(const Seen&)>;

  User() {
    instance_ = this;
    hook_ = ::SetWindowsHookExW(WH_CBT, &User::Hook, nullptr, ::GetCurrentThreadId());
  }
  ~User() {
    ::UnhookWindowsHookEx(hook_);
    instance_ = nullptr;
    EXPECT_TRUE(actions_.empty()) << actions_.size() << " modal window(s) expected but not shown";
  }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  void Then(Action action) { actions_.push_back(std::move(action)); }
  const std::vector<Seen>& Shown() const { return shown_; }

  // Keys as the user presses them, to whichever control of `window` has the focus.
  static void Press(HWND window, WPARAM key) {
    HWND focus = ::GetFocus();
    HWND target =
        focus != nullptr && (focus == window || ::IsChild(window, focus)) ? focus : window;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  }
  // Types `name` into a file dialog's name box and presses its OK button.
  static void ChooseFile(HWND dialog, const std::wstring& name) {
    HWND box = ::GetDlgItem(dialog, 0x47c);  // cmb13, the name combo box
    if (box == nullptr) box = ::GetDlgItem(dialog, 0x480);  // edt1, the name edit
    ASSERT_NE(box, nullptr);
    ::SetWindowTextW(box, name.c_str());
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  static void Cancel(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE && instance_ != nullptr) {
      const auto window = reinterpret_cast<HWND>(wparam);
      if (ClassOf(window) == L"#32770" || ClassOf(window) == TAboutBox::kClassName) {
        // A window counts again each time it comes up after it was answered (the about box is
        // one window shown again and again); activations before the answer are the same showing.
        const bool pending = instance_->acted_ < instance_->shown_.size() &&
                             instance_->shown_.back().window == window;
        if (!pending) {
          instance_->shown_.push_back(Seen{window, {}, {}, {}, false, {}});
          // Acts once the window has come up completely and runs its own message loop.
          ::SetTimer(nullptr, 0, 300, &User::Act);
        }
      }
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static void CALLBACK Act(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    User& user = *instance_;
    Seen& seen = user.shown_[user.acted_++];
    seen.caption = TextOf(seen.window);
    ::GetWindowRect(seen.window, &seen.frame);
    for (HWND part = ::GetWindow(seen.window, GW_CHILD); part != nullptr;
         part = ::GetWindow(part, GW_HWNDNEXT)) {
      const std::wstring cls = ClassOf(part);
      const LONG_PTR style = ::GetWindowLongPtrW(part, GWL_STYLE);
      if (cls == L"Button" && (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
        seen.buttons.push_back(TextOf(part));
      }
      if (cls == L"Static" && (style & SS_TYPEMASK) == SS_ICON && ::IsWindowVisible(part) &&
          ::SendMessageW(part, STM_GETICON, 0, 0) != 0) {
        seen.icon = true;
      }
    }
    if (HWND text = ::GetDlgItem(seen.window, 0xFFFF)) seen.text = TextOf(text);
    if (user.actions_.empty()) {
      ADD_FAILURE() << "unexpected modal window \"" << Utf8(seen.caption) << "\"";
      Cancel(seen.window);
      ::PostMessageW(seen.window, WM_CLOSE, 0, 0);
      return;
    }
    Action action = std::move(user.actions_.front());
    user.actions_.pop_front();
    action(seen);
  }

  static inline User* instance_ = nullptr;
  HHOOK hook_ = nullptr;
  std::deque<Action> actions_;
  std::vector<Seen> shown_;
  std::size_t acted_ = 0;
};

// ---- files ----

// A private directory with a Cyrillic name, so paths go through UTF-8 and UTF-16 both ways.
class WideTempDir {
 public:
  WideTempDir() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"перекод-окно-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(++count_);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~WideTempDir() {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        ::DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(path_.c_str());
  }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  std::string Utf8Path() const { return Utf8(path_) + "\\"; }

 private:
  std::wstring path_;
  static inline int count_ = 0;
};

void Write(const std::wstring& path, std::string_view bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- the window ----

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramDir = dir_.Utf8Path();
    form_ = std::make_unique<Form1Window>();
    about_ = std::make_unique<TAboutBox>(form_->Handle());
    form_->SetAboutBox(about_.get());
    ::ShowWindow(form_->Handle(), SW_SHOW);
    Pump();
  }
  void TearDown() override {
    about_.reset();
    form_.reset();
    Pump();
  }

  static void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  HWND Control(int id) const { return form_->Control(id); }
  RECT Place(int id) const {
    RECT place{};
    ::GetWindowRect(Control(id), &place);
    ::MapWindowPoints(nullptr, form_->Handle(), reinterpret_cast<POINT*>(&place), 2);
    return place;
  }
  // A menu item's caption by command id, and whether it is greyed.
  std::wstring MenuText(HMENU menu, UINT item, UINT by) const {
    wchar_t buffer[256];
    const int n = ::GetMenuStringW(menu, item, buffer, 256, by);
    return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
  }
  bool MenuGreyed(HMENU menu, UINT item, UINT by) const {
    return (::GetMenuState(menu, item, by) & (MF_GRAYED | MF_DISABLED)) != 0;
  }

  WideTempDir dir_;
  std::unique_ptr<Form1Window> form_;
  std::unique_ptr<TAboutBox> about_;
};

TEST_F(Win32WindowTest, StartsAsDesigned) {
  EXPECT_EQ(TextOf(form_->Handle()), L"ПереКодировка  Текст.файлов");
  EXPECT_EQ(TextOf(Control(Form1Window::kRG1)), L"Тип кодировки :  ");
  const wchar_t* const items[] = {L"KOI8-R  ->  Windows", L"Windows -> KOI8-R", L"Windows -> DOS",
                                  L"DOS -> Windows", L"Windows -> \"Птичий\""};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TextOf(Control(Form1Window::kRG1Item0 + i)), items[i]);
  }
  EXPECT_EQ(form_->ItemIndex(), 0);
  // Three columns filled column by column: 0 1 | 2 3 | 4.
  const auto left = [&](int i) { return Place(Form1Window::kRG1Item0 + i).left; };
  const auto top = [&](int i) { return Place(Form1Window::kRG1Item0 + i).top; };
  EXPECT_EQ(left(0), left(1));
  EXPECT_EQ(left(2), left(3));
  EXPECT_LT(left(1), left(2));
  EXPECT_LT(left(3), left(4));
  EXPECT_LT(top(0), top(1));
  EXPECT_EQ(top(0), top(2));
  EXPECT_EQ(top(0), top(4));

  EXPECT_EQ(TextOf(Control(Form1Window::kGroupBox1)), L"Исходник : ");
  EXPECT_EQ(TextOf(Control(Form1Window::kGroupBox2)), L"Результат : ");
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel1)), L"KOI8-R");
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel2)), L"Windows");
  // FormCreate cleared the design's placeholder.
  EXPECT_EQ(form_->PathLabelText(Label::Label3), L"");
  EXPECT_EQ(form_->PathLabelText(Label::Label4), L"");
  EXPECT_TRUE(form_->PaneWidget(Pane::Memo1).Bytes().empty());
  EXPECT_TRUE(form_->PaneWidget(Pane::Memo2).Bytes().empty());

  // Designed heights at the system's dpi.
  const auto height = [&](int id) { return Place(id).bottom - Place(id).top; };
  EXPECT_EQ(height(Form1Window::kRG1), Scaled(65));
  EXPECT_EQ(height(Form1Window::kLabel3), Scaled(49));
  EXPECT_EQ(height(Form1Window::kLabel1), Scaled(16));
  EXPECT_EQ(form_->SourceWidth(), Scaled(343));
}

TEST_F(Win32WindowTest, MenuHasItsCaptionsShortcutsAndStartingStates) {
  HMENU bar = form_->Menu();
  ASSERT_EQ(::GetMenuItemCount(bar), 2);
  EXPECT_EQ(MenuText(bar, 0, MF_BYPOSITION), L"Файл");
  EXPECT_EQ(MenuText(bar, 1, MF_BYPOSITION), L"?");
  HMENU file = ::GetSubMenu(bar, 0);
  struct Row {
    UINT position;
    const wchar_t* caption;  // "" for a separator
    bool greyed;  // items only
  };
  // Dos1 is never visible, so the menu ends with Win1.
  const Row rows[] = {
      {0, L"Открыть текстовый (Win, Dos, KOI8-R)\tF4", false},
      {1, L"", false},
      {2, L"Перекодировать\tF5", true},
      {3, L"Шифровка", true},
      {4, L"", false},
      {5, L"Сохранить как текстовый ...\tF6", true},
  };
  ASSERT_EQ(::GetMenuItemCount(file), 6);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    EXPECT_EQ(MenuText(file, row.position, MF_BYPOSITION), row.caption);
    if (*row.caption == L'\0') {
      EXPECT_NE(::GetMenuState(file, row.position, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    } else {
      EXPECT_EQ(MenuGreyed(file, row.position, MF_BYPOSITION), row.greyed);
    }
  }
  HMENU cipher = ::GetSubMenu(file, 3);
  EXPECT_EQ(MenuText(cipher, 0, MF_BYPOSITION), L"Шифровать");
  EXPECT_EQ(MenuText(cipher, 1, MF_BYPOSITION), L"Расшифровать");

  // Enabling N4 makes its items reachable; Dos1 keeps its state without being shown.
  EXPECT_FALSE(form_->ItemEnabled(MenuItem::N5));
  form_->EnableItem(MenuItem::N4, true);
  EXPECT_FALSE(MenuGreyed(file, 3, MF_BYPOSITION));
  EXPECT_TRUE(form_->ItemEnabled(MenuItem::N5));
  form_->EnableItem(MenuItem::Dos1, true);
  EXPECT_TRUE(form_->ItemEnabled(MenuItem::Dos1));
  EXPECT_EQ(::GetMenuItemCount(file), 6);
}

TEST_F(Win32WindowTest, DisabledItemDoesNothingByMenuOrShortcut) {
  User user;
  // Win1 is disabled at start: neither its command nor F6 opens the save dialog.
  ::SendMessageW(form_->Handle(), WM_COMMAND, Form1Window::kWin1, 0);
  MSG f6{form_->Handle(), WM_KEYDOWN, VK_F6, 1, 0, {}};
  form_->PreTranslate(f6);
  Pump();
  EXPECT_TRUE(user.Shown().empty());

  form_->EnableItem(MenuItem::Win1, true);
  user.Then([](const Seen& seen) {
    EXPECT_EQ(seen.caption, L"Записать файл");
    User::Cancel(seen.window);
  });
  MSG again{form_->Handle(), WM_KEYDOWN, VK_F6, 1, 0, {}};
  form_->PreTranslate(again);
  Pump();
  EXPECT_EQ(user.Shown().size(), 1u);
}

TEST_F(Win32WindowTest, LongPathKeepsTheLayoutAndStaysReachable) {
  const RECT before = Place(Form1Window::kLabel3);
  const RECT memo = Place(Form1Window::kMemo1);
  std::string path = "C:\\";
  for (int i = 0; i < 40; ++i) path += "очень-длинная-папка-" + std::to_string(i) + "\\";
  path += "файл.txt";
  form_->SetLabel(Label::Label3, path);
  Pump();
  const RECT after = Place(Form1Window::kLabel3);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  const RECT memo_after = Place(Form1Window::kMemo1);
  EXPECT_EQ(std::memcmp(&memo, &memo_after, sizeof memo), 0);
  EXPECT_EQ(form_->PathLabelText(Label::Label3), Wide(path));
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel3)), Wide(path));
  form_->SetLabel(Label::Label3, "");
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel3)), L"");
}

TEST_F(Win32WindowTest, PanesShowBytesAsWindows1251UpToTheFirstNul) {
  TextPane& memo1 = form_->PaneWidget(Pane::Memo1);
  form_->AppendLine(Pane::Memo1, "\xC0\xE1\xE2 \xA8\xB8 \xB9");
  form_->AppendLine(Pane::Memo1, std::string("\x80\x98\xFF tail\0hidden", 18));
  form_->AppendLine(Pane::Memo1, "");
  form_->FlushPanes();
  ASSERT_EQ(memo1.LineCount(), 3u);
  EXPECT_EQ(memo1.LineText(0), L"Абв Ёё №");
  EXPECT_EQ(memo1.LineText(1), L"\u0402\u0098я tail");
  EXPECT_EQ(memo1.LineText(2), L"");

  // A whole load makes every line break CR LF and stops at the first NUL.
  const std::wstring file = dir_.File(L"текст.txt");
  Write(file, std::string("a\nb\rc\r\nd\xC9\0e", 11));
  form_->LoadPaneFromFile(Pane::Memo2, Utf8(file));
  EXPECT_EQ(form_->PaneWidget(Pane::Memo2).Bytes(), "a\r\nb\r\nc\r\nd\xC9");
  EXPECT_EQ(form_->PaneWidget(Pane::Memo2).LineText(3), L"dЙ");

  form_->ClearPane(Pane::Memo1);
  EXPECT_TRUE(memo1.Bytes().empty());
  EXPECT_EQ(memo1.LineCount(), 1u);

  const std::wstring missing = dir_.File(L"нет.txt");
  try {
    form_->LoadPaneFromFile(Pane::Memo1, Utf8(missing));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const PaneError& error) {
    EXPECT_EQ(error.what(), "Cannot open file " + Utf8(missing));
  }
}

TEST_F(Win32WindowTest, PaneSelectsWholeLinesAndCopiesThemAsText) {
  TextPane& pane = form_->PaneWidget(Pane::Memo1);
  for (const char* line : {"\xCF\xE5\xF0\xE2\xE0\xFF", "second", "\xF2\xF0\xE5\xF2\xFC\xFF"}) {
    form_->AppendLine(Pane::Memo1, line);
  }
  form_->FlushPanes();
  HWND window = pane.Handle();
  const int row = [&] {
    TEXTMETRICW metrics{};
    HDC dc = ::GetDC(window);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)));
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading);
  }();
  // A click selects its line; a Shift+click extends the selection from there.
  ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, row * 2 + 1));
  ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(5, row * 2 + 1));
  EXPECT_EQ(pane.SelectionFirst(), 2u);
  EXPECT_EQ(pane.SelectionLast(), 2u);
  ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 1));
  ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 1));
  EXPECT_EQ(pane.SelectionFirst(), 0u);
  EXPECT_EQ(pane.SelectionLast(), 2u);

  pane.CopySelection();
  ASSERT_TRUE(::OpenClipboard(window));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  const std::wstring copied =
      data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : L"";
  if (data != nullptr) ::GlobalUnlock(data);
  ::CloseClipboard();
  EXPECT_EQ(copied, L"Первая\r\nsecond\r\nтретья");

  // Clearing the pane forgets the selection.
  form_->ClearPane(Pane::Memo1);
  EXPECT_GT(pane.SelectionFirst(), pane.SelectionLast());
}

TEST_F(Win32WindowTest, AppendedLinesStopQuietlyAtThePaneCapacity) {
  // Lines of 1 MB: each takes its bytes and its CR LF of the capacity.
  const std::string line(std::size_t{1} << 20, 'x');
  const std::size_t fit = kPaneCapacity / (line.size() + 2);
  for (std::size_t i = 0; i < fit; ++i) form_->AppendLine(Pane::Memo2, line);
  form_->AppendLine(Pane::Memo2, line);  // does not fit
  form_->AppendLine(Pane::Memo2, "y");  // would fit, but the pane is full until cleared
  form_->FlushPanes();
  EXPECT_EQ(form_->PaneWidget(Pane::Memo2).LineCount(), fit);
  form_->ClearPane(Pane::Memo2);
  form_->AppendLine(Pane::Memo2, "y");
  form_->FlushPanes();
  EXPECT_EQ(form_->PaneWidget(Pane::Memo2).Bytes(), "y");
}

TEST_F(Win32WindowTest, MessageBoxesHaveTheirCaptionsIconsAndButtons) {
  User user;
  // Plain message: Esc closes it.
  user.Then([](const Seen& seen) { User::Press(seen.window, VK_ESCAPE); });
  form_->ShowMessage("Готово");
  // Confirmation: Enter is OK, Esc is Cancel.
  user.Then([](const Seen& seen) { User::Press(seen.window, VK_RETURN); });
  EXPECT_TRUE(form_->Confirm("Старый файл УДАЛИТЬ  ?"));
  user.Then([](const Seen& seen) { User::Press(seen.window, VK_ESCAPE); });
  EXPECT_FALSE(form_->Confirm("Старый файл УДАЛИТЬ  ?"));
  // An error leaving a handler: the error box with the full stop rule.
  user.Then([](const Seen& seen) { User::Press(seen.window, VK_RETURN); });
  form_->Dispatch([] { rt::ThrowIoError(rt::kAccessDenied); });

  const std::vector<Seen>& shown = user.Shown();
  ASSERT_EQ(shown.size(), 4u);
  const struct {
    const wchar_t* caption;
    const wchar_t* text;
    bool icon;
    std::vector<std::wstring> buttons;
  } expected[] = {
      {L"ПереКодировка(файлов)", L"Готово", false, {L"OK"}},
      {L"Confirm", L"Старый файл УДАЛИТЬ  ?", true, {L"OK", L"Cancel"}},
      {L"Confirm", L"Старый файл УДАЛИТЬ  ?", true, {L"OK", L"Cancel"}},
      {L"ПереКодировка(файлов)", L"File access denied.", true, {L"OK"}},
  };
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(form_->Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].caption, expected[i].caption);
    EXPECT_EQ(shown[i].text, expected[i].text);
    EXPECT_EQ(shown[i].icon, expected[i].icon);
    EXPECT_EQ(shown[i].buttons, expected[i].buttons);
    const RECT& frame = shown[i].frame;
    EXPECT_NEAR((frame.left + frame.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (area.top + area.bottom) / 2, 1);
  }
}

TEST(ErrorBoxTextTest, AppendsAFullStopAfterAByteAbove46) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"File not found", "File not found."},
      {"I/O error 32", "I/O error 32."},  // '2' is 50
      {"The End.", "The End."},  // '.' is 46
      {"Cannot open file C:\\a-", "Cannot open file C:\\a-"},  // '-' is 45
      {"Ошибка", "Ошибка."},  // a UTF-8 byte above 127
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(c.message), c.shown);
  }
}

TEST_F(Win32WindowTest, BusyCursorCoversTheWholeWindowUntilSetAgain) {
  HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
  HWND pane = Control(Form1Window::kMemo1);
  form_->SetCursor(Cursor::Busy);
  EXPECT_TRUE(form_->Busy());
  EXPECT_EQ(::GetCursor(), wait);
  // Every part of the window, the pane and the splitter included, keeps the hourglass.
  for (HWND part : {pane, Control(Form1Window::kSplitter1), Control(Form1Window::kLabel1)}) {
    ::SetCursor(nullptr);
    EXPECT_TRUE(::SendMessageW(part, WM_SETCURSOR, reinterpret_cast<WPARAM>(part),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(::GetCursor(), wait);
  }
  form_->SetCursor(Cursor::Default);
  EXPECT_FALSE(form_->Busy());
  ::SendMessageW(pane, WM_SETCURSOR, reinterpret_cast<WPARAM>(pane),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(Win32WindowTest, ModeSelectorClickRunsTheHandler) {
  ::SendMessageW(Control(Form1Window::kRG1Item0 + 3), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->ItemIndex(), 3);
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel1)), L"DOS");
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel2)), L"Windows");
  ::SendMessageW(Control(Form1Window::kRG1Item0 + 4), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->ItemIndex(), 4);
  EXPECT_EQ(TextOf(Control(Form1Window::kLabel2)), L"\"Птичий\"");
}

TEST_F(Win32WindowTest, SplitterDragSetsTheSourcePaneWidth) {
  HWND splitter = Control(Form1Window::kSplitter1);
  const int before = form_->SourceWidth();
  ::SendMessageW(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 10));
  ::SendMessageW(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1 + 50, 10));
  ::SendMessageW(splitter, WM_LBUTTONUP, 0, MAKELPARAM(1 + 50, 10));
  EXPECT_EQ(form_->SourceWidth(), before + 50);
  const RECT box = Place(Form1Window::kGroupBox1);
  EXPECT_EQ(box.right - box.left, before + 50);
  EXPECT_EQ(Place(Form1Window::kSplitter1).left, box.right);
  EXPECT_EQ(Place(Form1Window::kGroupBox2).left, box.right + Scaled(3));
}

TEST_F(Win32WindowTest, FileDialogsReturnAndRememberTheChosenName) {
  const std::wstring source = dir_.File(L"исходник.txt");
  Write(source, "text\r\n");
  User user;
  user.Then([&](const Seen& seen) {
    EXPECT_EQ(seen.caption, L"Открыть файл");
    HWND types = ::GetDlgItem(seen.window, 0x470);  // cmb1, the file types
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(::SendMessageW(types, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(::SendMessageW(types, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(types), L"Текстовые(ASCII) файлы");
    User::ChooseFile(seen.window, source);
  });
  EXPECT_TRUE(form_->RunDialog(Dialog::OD1));
  EXPECT_EQ(form_->DialogFileName(Dialog::OD1), Utf8(source));

  // Offered again; a cancelled run keeps it.
  user.Then([&](const Seen& seen) {
    EXPECT_NE(TextOf(::GetDlgItem(seen.window, 0x47c)).find(L"исходник"), std::wstring::npos);
    User::Cancel(seen.window);
  });
  EXPECT_FALSE(form_->RunDialog(Dialog::OD1));
  EXPECT_EQ(form_->DialogFileName(Dialog::OD1), Utf8(source));

  // A new name without extension: the default extension is added and the user is asked before a
  // new file is chosen; "No" leaves the choice open.
  const std::wstring target = dir_.File(L"новый");
  const auto asked_to_create = [](const Seen& seen) {
    return seen.caption == L"Записать файл" && seen.text.find(L"новый.") != std::wstring::npos;
  };
  user.Then([&](const Seen& seen) { User::ChooseFile(seen.window, target); });
  user.Then([&](const Seen& seen) {
    EXPECT_TRUE(asked_to_create(seen)) << Utf8(seen.text);
    ::PostMessageW(seen.window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
  });
  user.Then([&](const Seen& seen) {
    EXPECT_EQ(seen.caption, L"Записать файл");
    User::ChooseFile(seen.window, target);
  });
  user.Then([&](const Seen& seen) {
    EXPECT_TRUE(asked_to_create(seen)) << Utf8(seen.text);
    User::Press(seen.window, VK_RETURN);
  });
  EXPECT_TRUE(form_->RunDialog(Dialog::SD1));
  const std::wstring chosen = Wide(form_->DialogFileName(Dialog::SD1));
  EXPECT_EQ(::CompareStringOrdinal(chosen.c_str(), -1, (target + L".TXT").c_str(), -1, TRUE),
            CSTR_EQUAL)
      << Utf8(chosen);
  EXPECT_FALSE(Exists(chosen));  // the dialog only chooses; the save command writes
}

TEST_F(Win32WindowTest, AboutBoxOpensCentredClosesWithEnterNotEscAndKeepsItsPlace) {
  User user;
  HWND box = about_->Handle();
  RECT first{};
  user.Then([&](const Seen& seen) {
    EXPECT_EQ(seen.window, box);
    EXPECT_EQ(seen.caption, L"Краткая Информация");
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(box, IDOK));
    EXPECT_EQ(::GetWindowLongPtrW(::GetDlgItem(box, IDOK), GWL_STYLE) & BS_TYPEMASK,
              BS_DEFPUSHBUTTON);
    RECT client{};
    ::GetClientRect(box, &client);
    EXPECT_EQ(client.right, Scaled(381));
    EXPECT_EQ(client.bottom, Scaled(267));
    BITMAP picture{};
    const auto image = reinterpret_cast<HBITMAP>(
        ::SendMessageW(::GetDlgItem(box, TAboutBox::kProgramIcon), STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_EQ(::GetObjectW(image, sizeof picture, &picture), static_cast<int>(sizeof picture));
    EXPECT_EQ(picture.bmWidth, 47);
    EXPECT_EQ(picture.bmHeight, 58);
    EXPECT_EQ(picture.bmBitsPixel, 24);
    EXPECT_EQ(TextOf(::GetDlgItem(box, TAboutBox::kVersion)), L"Версия  2.01   от  23.04.2001");
    first = seen.frame;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR((first.left + first.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2,
                1);
    // Esc does nothing; the user moves the box and presses Enter.
    User::Press(box, VK_ESCAPE);
    ::SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR timer, DWORD) {
      ::KillTimer(nullptr, timer);
      HWND about = ::FindWindowW(TAboutBox::kClassName, nullptr);
      EXPECT_TRUE(::IsWindowVisible(about));
      ::SetWindowPos(about, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      User::Press(about, VK_RETURN);
    });
  });
  form_->ShowAboutBox();
  EXPECT_FALSE(::IsWindowVisible(box));

  user.Then([&](const Seen& seen) {
    EXPECT_EQ(seen.frame.left, 10);
    EXPECT_EQ(seen.frame.top, 20);
    ::PostMessageW(seen.window, WM_CLOSE, 0, 0);  // the title bar's close button
  });
  form_->ShowAboutBox();
  // The same box each time: hidden, not destroyed.
  EXPECT_TRUE(::IsWindow(box));
  EXPECT_FALSE(::IsWindowVisible(box));
}

// A file given at start (wWinMain dispatches OpenFile over the shown window) ends like a file
// chosen in the open dialog, which then offers it; a missing one gives the open command's message.
TEST_F(Win32WindowTest, FileGivenAtStartOpensAsTheOpenCommandDoes) {
  const std::wstring source = dir_.File(L"письмо.txt");
  Write(source, "\xF0\xD2\xC9\r\n");
  const std::wstring work = Wide(WorkFile());
  Write(work, "left over");
  form_->Dispatch([&] { form_->Form().OpenFile(Utf8(source)); });
  EXPECT_EQ(form_->FileDialog(Dialog::OD1).FileName(), source);
  EXPECT_EQ(form_->PathLabelText(Label::Label3), source);
  EXPECT_EQ(form_->PaneWidget(Pane::Memo1).Bytes(), "\xF0\xD2\xC9\r\n");
  EXPECT_TRUE(form_->ItemEnabled(MenuItem::N8));
  EXPECT_TRUE(form_->ItemEnabled(MenuItem::N4));
  EXPECT_FALSE(form_->ItemEnabled(MenuItem::Win1));
  EXPECT_FALSE(Exists(work));

  User user;
  user.Then([](const Seen& seen) { User::Press(seen.window, VK_RETURN); });
  const std::wstring missing = dir_.File(L"нет.txt");
  form_->Dispatch([&] { form_->Form().OpenFile(Utf8(missing)); });
  ASSERT_EQ(user.Shown().size(), 1u);
  EXPECT_EQ(user.Shown()[0].text, L"Файл \"" + missing + L"\" пуст !?");
  EXPECT_EQ(form_->PathLabelText(Label::Label3), missing);
  EXPECT_TRUE(form_->PaneWidget(Pane::Memo1).Bytes().empty());
}

// Lines of tens of thousands of characters can be scrolled to their end: the horizontal range
// covers the longest line however the lines came (appended after the two short warning lines, or
// loaded whole), and at its end no line is cut off on the right.
TEST_F(Win32WindowTest, LongLinesCanBeScrolledToTheirEnd) {
  const auto words = [](std::size_t length, int number) {
    std::string line;
    while (line.size() < length) line += "\xF1\xEB\xEE\xE2\xEE ";  // "слово "
    return line + "END" + std::to_string(number);
  };
  TextPane& pane = form_->PaneWidget(Pane::Memo1);
  const auto check_end = [&](const char* name) {
    SCOPED_TRACE(name);
    ::SendMessageW(pane.Handle(), WM_KEYDOWN, VK_END, 1);
    std::size_t longest = 0;
    for (std::size_t line = 0; line < pane.LineCount(); ++line) {
      SCOPED_TRACE(line);
      const std::size_t length = pane.LineText(line).size();
      longest = std::max(longest, length);
      EXPECT_EQ(std::min(pane.FirstColumn(), length) + pane.ShownColumns(line), length);
    }
    EXPECT_GE(longest, 14000u);
    EXPECT_GT(pane.FirstColumn(), longest - 200);
    // The scroll bar's thumb reaches that position too (positions beyond 16 bits included).
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ::GetScrollInfo(pane.Handle(), SB_HORZ, &info);
    EXPECT_EQ(static_cast<std::size_t>(info.nPos), pane.FirstColumn());
    EXPECT_EQ(static_cast<std::size_t>(info.nMax - static_cast<int>(info.nPage) + 1),
              pane.FirstColumn());
    ::SendMessageW(pane.Handle(), WM_KEYDOWN, VK_HOME, 1);
    EXPECT_EQ(pane.FirstColumn(), 0u);
  };
  form_->ClearPane(Pane::Memo1);
  form_->AppendLine(Pane::Memo1, "short warning one");
  form_->AppendLine(Pane::Memo1, "short warning two");
  for (int i = 0; i < 3; ++i) form_->AppendLine(Pane::Memo1, words(28000, i));
  form_->FlushPanes();
  check_end("appended after two short lines");

  const std::wstring file = dir_.File(L"long.txt");
  Write(file, words(14000, 0) + "\r\nab");
  form_->LoadPaneFromFile(Pane::Memo1, Utf8(file));
  check_end("loaded whole");
}

// After a box or a dialog the control that had the keyboard focus has it again, so the next
// arrow key moves on from there (here: from mode 1 to mode 2, not back to mode 0).
TEST_F(Win32WindowTest, FocusComesBackAfterEveryBoxAndDialog) {
  ::SetForegroundWindow(form_->Handle());
  Pump();
  HWND item1 = Control(Form1Window::kRG1Item0 + 1);
  ::SendMessageW(item1, BM_CLICK, 0, 0);
  ::SetFocus(item1);
  ASSERT_EQ(::GetFocus(), item1);
  ASSERT_EQ(form_->ItemIndex(), 1);
  User user;
  const struct {
    const char* name;
    std::function<void()> open;
  } kBoxes[] = {
      {"message", [&] { form_->Dispatch([&] { form_->ShowMessage("Готово"); }); }},
      {"about box", [&] { form_->Dispatch([&] { form_->ShowAboutBox(); }); }},
      {"open dialog", [&] { form_->Dispatch([&] { form_->RunDialog(Dialog::OD1); }); }},
      {"error box", [&] { form_->Dispatch([] { throw rt::IoError(rt::kFileNotFound); }); }},
  };
  for (const auto& box : kBoxes) {
    SCOPED_TRACE(box.name);
    user.Then([](const Seen& seen) {
      if (ClassOf(seen.window) == L"#32770" && ::GetDlgItem(seen.window, IDCANCEL) != nullptr) {
        User::Cancel(seen.window);
      } else {
        User::Press(seen.window, VK_RETURN);
      }
    });
    box.open();
    Pump();
    EXPECT_EQ(::GetFocus(), item1);
  }
  // Switching to another window and back gives the focus back too.
  HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
  ::SetActiveWindow(other);
  Pump();
  ::SetActiveWindow(form_->Handle());
  Pump();
  ::DestroyWindow(other);
  EXPECT_EQ(::GetFocus(), item1);

  // Down, through the window's keyboard handling, moves from item 1 to item 2.
  ::PostMessageW(item1, WM_KEYDOWN, VK_DOWN, 1);
  ::PostMessageW(item1, WM_KEYUP, VK_DOWN, 0xC0000001);
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (form_->PreTranslate(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  EXPECT_EQ(form_->ItemIndex(), 2);
  EXPECT_EQ(::GetFocus(), Control(Form1Window::kRG1Item0 + 2));
}

// The window cannot be shrunk below the size at which the mode captions and the panes show whole.
TEST_F(Win32WindowTest, KeepsItsLeastSizeWhereEveryControlShowsWhole) {
  ::ShowWindow(form_->Handle(), SW_RESTORE);
  ::MoveWindow(form_->Handle(), 0, 0, 300, 200, TRUE);
  Pump();
  RECT frame{};
  ::GetWindowRect(form_->Handle(), &frame);
  const SIZE least = form_->MinimumFrame();
  EXPECT_GE(frame.right - frame.left, least.cx);
  EXPECT_GE(frame.bottom - frame.top, least.cy);
  // Every mode caption fits its button beside the radio mark, and the columns do not overlap.
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(form_->Handle(), WM_GETFONT, 0, 0));
  HDC dc = ::GetDC(form_->Handle());
  HGDIOBJ old = ::SelectObject(
      dc, font != nullptr ? font
                          : reinterpret_cast<HFONT>(::SendMessageW(
                                Control(Form1Window::kRG1Item0), WM_GETFONT, 0, 0)));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int id = Form1Window::kRG1Item0 + i;
    const std::wstring caption = TextOf(Control(id));
    SIZE text{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
    const RECT place = Place(id);
    EXPECT_GE(place.right - place.left, text.cx + ::GetSystemMetrics(SM_CXMENUCHECK) + 4);
    if (i + 2 < 5) {
      EXPECT_LE(place.right, Place(id + 2).left);
    }
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(form_->Handle(), dc);
  // The panes keep room for lines below their path labels.
  for (const int memo : {Form1Window::kMemo1, Form1Window::kMemo2}) {
    const RECT place = Place(memo);
    EXPECT_GE(place.bottom - place.top, Scaled(48));
    EXPECT_GE(place.right - place.left, Scaled(100));
  }
}

// Both copies of the web address are as wide as each other: each letter of the regular copy lies
// under its bold twin, so the two read as one address (ink of each copy drawn alone).
TEST_F(Win32WindowTest, AboutBoxWebAddressCopiesHaveTheSameWidth) {
  const auto ink = [&](bool regular, bool bold) {
    constexpr int kWidth = 400;
    constexpr int kHeight = 30;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, kWidth, kHeight);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    const RECT all = {0, 0, kWidth, kHeight};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    about_->DrawWebAddress(dc, 10, 5, regular, bold);
    int first = kWidth;
    int last = -1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const COLORREF pixel = ::GetPixel(dc, x, y);
        if (GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 3 * 200) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return std::pair<int, int>(first, last);
  };
  const auto [regular_first, regular_last] = ink(true, false);
  const auto [bold_first, bold_last] = ink(false, true);
  ASSERT_LT(regular_first, regular_last);
  ASSERT_LT(bold_first, bold_last);
  EXPECT_LE(std::abs(regular_first - bold_first), 2);
  EXPECT_LE(std::abs(regular_last - bold_last), 2);
}

TEST_F(Win32WindowTest, ClosingDeletesTheWorkFile) {
  const std::wstring work = Wide(WorkFile());
  Write(work, "result\r\n");
  ::SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(form_->Handle()));
  EXPECT_FALSE(Exists(work));
  MSG quit;
  EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace perekod::app::win32
