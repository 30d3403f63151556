// Queued answers and records of the dialog seams.
#include "app/qt/ui_seams.h"

#include <deque>
#include <utility>

namespace perekod::app {
namespace {

struct SeamState {
  bool enabled = false;
  std::deque<std::optional<std::string>> files[2];
  std::deque<bool> answers;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::string> questions;
  int about_shows = 0;
  std::function<void(const std::string&)> observer;
};

SeamState& State() {
  static SeamState state;
  return state;
}

std::size_t Slot(Dialog dialog) { return dialog == Dialog::OD1 ? 0 : 1; }

template <typename T>
std::vector<T> Take(std::vector<T>& v) {
  return std::exchange(v, {});
}

}  // namespace

void UiSeams::Enable() {
  State() = SeamState{};
  State().enabled = true;
}
void UiSeams::Disable() { State() = SeamState{}; }
bool UiSeams::Enabled() { return State().enabled; }

void UiSeams::SetNextFileName(Dialog dialog, const std::string& path) {
  State().files[Slot(dialog)].emplace_back(path);
}
void UiSeams::SetNextCancel(Dialog dialog) {
  State().files[Slot(dialog)].emplace_back(std::nullopt);
}
void UiSeams::SetNextAnswer(bool yes) { State().answers.push_back(yes); }

std::vector<std::string> UiSeams::TakeMessages() { return Take(State().messages); }
std::vector<std::string> UiSeams::TakeErrors() { return Take(State().errors); }
std::vector<std::string> UiSeams::TakeQuestions() { return Take(State().questions); }
int UiSeams::AboutBoxShows() { return State().about_shows; }
void UiSeams::SetObserver(std::function<void(const std::string&)> observer) {
  State().observer = std::move(observer);
}

std::optional<std::string> UiSeams::NextFileName(Dialog dialog) {
  auto& queue = State().files[Slot(dialog)];
  if (queue.empty()) return std::nullopt;
  auto answer = std::move(queue.front());
  queue.pop_front();
  return answer;
}

bool UiSeams::NextAnswer(const std::string& question) {
  State().questions.push_back(question);
  auto& queue = State().answers;
  if (queue.empty()) return false;
  const bool yes = queue.front();
  queue.pop_front();
  return yes;
}

void UiSeams::RecordMessage(const std::string& text) {
  State().messages.push_back(text);
  if (State().observer) State().observer(text);
}
void UiSeams::RecordError(const std::string& text) {
  State().errors.push_back(text);
  if (State().observer) State().observer(text);
}
void UiSeams::RecordAboutBox() { ++State().about_shows; }

}  // namespace perekod::app
