// The program's entry point: records the program's directory, builds the main window and the
// hidden about box, opens the file given on the command line if there is one, and runs the
// message loop until the main window closes.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/form1.h"
#include "app/win32/about_box.h"
#include "app/win32/main_window.h"
#include "app/win32/wide_text.h"

namespace {

// The program's arguments, its own name first, as UTF-8 from the wide command line (so a
// Cyrillic file name survives whatever the ANSI code page); empty if the system cannot split it.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(perekod::app::win32::Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace app = perekod::app;
  app::InitProgramDir();

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);

  app::win32::Form1Window form1;  // FormCreate runs while it is built
  app::win32::TAboutBox about_box(form1.Handle());
  form1.SetAboutBox(&about_box);
  ::ShowWindow(form1.Handle(), SW_SHOWMAXIMIZED);
  ::UpdateWindow(form1.Handle());

  // A file given at start (Explorer's "Open with") is opened over the shown window, as the open
  // command opens a file chosen in its dialog.
  const std::string start_file = app::StartFile(Arguments());
  if (!start_file.empty()) form1.Dispatch([&] { form1.Form().OpenFile(start_file); });

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form1.PreTranslate(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
