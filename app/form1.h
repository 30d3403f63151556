// The main window's command handlers. Every handler acts on the window only through WindowOps and
// runs to its end without returning to the event loop. A failure that ends a handler leaves it as
// an exception (rt::IoError or PaneError); the window layer's one dispatch point shows the error box.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/pane_text.h"  // PaneError
#include "app/window_ops.h"

namespace perekod::app {

// The directory of the running program, a full path ending with '/'; set once at start-up.
extern std::string ProgramDir;

// Sets ProgramDir from the running executable's path (every byte up to and including the last
// '/'). Called once by main before any window exists.
void InitProgramDir();

// Name of the work file inside ProgramDir.
inline constexpr const char* kWorkFileName = "~~~!!~~~.txt";
// ProgramDir followed by the work file's name, formed anew at each use.
std::string WorkFile();

// The file a window opens right after start-up: the first argument after the program's name
// (`arguments` as rt::os::ProgramArguments gives them; any later ones are ignored), made a full
// path against the current directory, with "." and ".." steps resolved by name; "" when there is
// no argument or it is empty.
std::string StartFile(const std::vector<std::string>& arguments);

class TForm1 {
 public:
  explicit TForm1(WindowOps& window) : window_(window) {}

  void FormCreate();
  // Always allows closing (returns true), then deletes the work file.
  bool FormCloseQuery();
  void KOI8R1Click();  // open (F4)
  // The open command for a file chosen without the dialog (the file given at start): OD1's file
  // name becomes `path`, then everything happens as after the dialog returned it. A missing or
  // unreadable file fails exactly as one chosen in the dialog would.
  void OpenFile(const std::string& path);
  void N8Click();      // recode (F5)
  void N5Click();      // encrypt
  void N6Click();      // decrypt
  void Win1Click();    // save (F6)
  void Dos1Click();    // hidden item: does nothing
  void N3Click();      // about box
  void RG1Click();     // mode selector changed

  void ShowSourcePreview();
  void ShowResultPreview();

 private:
  // The open command's steps after the dialog has set OD1's file name.
  void OpenChosenFile();

  WindowOps& window_;
};

}  // namespace perekod::app
