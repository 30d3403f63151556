// The program's entry point: records the program's directory, builds the main window and the
// hidden about box, and runs the message loop until the main window closes.
#include <windows.h>

#include <commctrl.h>

#include "app/form1.h"
#include "app/win32/about_box.h"
#include "app/win32/main_window.h"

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

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form1.PreTranslate(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
