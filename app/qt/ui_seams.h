// Seams at the window's modal dialogs, for tests and the screenshot driver.
//
// While the seams are on, no modal dialog of the window ever opens: the open and save dialogs take
// the next file answer queued for them, questions (the confirmation box and the save dialog's
// create question) take the next queued yes/no, and plain messages, error boxes and the about box
// are recorded and count as closed at once. An answer that was not queued reads as cancel / no.
// The seams are off in the program: nothing turns them on there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/window_ops.h"

namespace perekod::app {

class UiSeams {
 public:
  static void Enable();   // also forgets every queued answer and every record
  static void Disable();
  static bool Enabled();

  // The next run of `dialog` chooses `path` (file-system bytes, taken as given).
  static void SetNextFileName(Dialog dialog, const std::string& path);
  // The next run of `dialog` is cancelled.
  static void SetNextCancel(Dialog dialog);
  // The next question (confirmation box or the save dialog's create question) is answered.
  static void SetNextAnswer(bool yes);

  // What was shown since the last Enable or Take: texts as shown (UTF-8).
  static std::vector<std::string> TakeMessages();
  static std::vector<std::string> TakeErrors();
  static std::vector<std::string> TakeQuestions();
  static int AboutBoxShows();
  // Called with the text each time a plain message or an error box would have been shown (tests
  // look at the window at that moment).
  static void SetObserver(std::function<void(const std::string&)> observer);

  // Used by the window: the queued answer (nullopt: cancel) and the records.
  static std::optional<std::string> NextFileName(Dialog dialog);
  static bool NextAnswer(const std::string& question);
  static void RecordMessage(const std::string& text);
  static void RecordError(const std::string& text);
  static void RecordAboutBox();
};

}  // namespace perekod::app
