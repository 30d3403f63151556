// The strict scripted fake of WindowOps used by the handler tests.
#include "testing/fake_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "app/pane_text.h"

namespace perekod::app::testing {
namespace {

const char* Name(Label l) {
  static const char* const kNames[] = {"Label1", "Label2", "Label3", "Label4"};
  return kNames[static_cast<int>(l)];
}
const char* Name(MenuItem i) {
  static const char* const kNames[] = {"KOI8R1", "N8", "N4", "N5", "N6", "Win1", "Dos1", "N3"};
  return kNames[static_cast<int>(i)];
}
const char* Name(Pane p) { return p == Pane::Memo1 ? "Memo1" : "Memo2"; }
const char* Name(Cursor c) { return c == Cursor::Default ? "Default" : "Busy"; }
const char* Name(Dialog d) { return d == Dialog::OD1 ? "OD1" : "SD1"; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Raw pane bytes written with \xHH escapes for everything outside printable ASCII.
std::string Escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out.push_back(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out + "\"";
}

// Keeps failure messages readable for long lines.
std::string Shortened(const std::string& description) {
  constexpr std::size_t kShown = 300;
  if (description.size() <= kShown) return description;
  return description.substr(0, kShown) + "... (" + std::to_string(description.size()) + " chars)";
}

}  // namespace

namespace call {
std::string SetLabel(Label label, std::string_view text) {
  return std::string("SetLabel(") + Name(label) + ", " + Quoted(text) + ")";
}
std::string EnableItem(MenuItem item, bool enabled) {
  return std::string("EnableItem(") + Name(item) + ", " + (enabled ? "true" : "false") + ")";
}
std::string ClearPane(Pane pane) { return std::string("ClearPane(") + Name(pane) + ")"; }
std::string AppendLine(Pane pane, std::string_view bytes) {
  return std::string("AppendLine(") + Name(pane) + ", " + Escaped(bytes) + ")";
}
std::string LoadPaneFromFile(Pane pane, const std::string& path) {
  return std::string("LoadPaneFromFile(") + Name(pane) + ", " + Quoted(path) + ")";
}
std::string ShowMessage(std::string_view text) { return "ShowMessage(" + Quoted(text) + ")"; }
std::string Confirm(std::string_view text) { return "Confirm(" + Quoted(text) + ")"; }
std::string SetCursor(Cursor cursor) { return std::string("SetCursor(") + Name(cursor) + ")"; }
std::string RunDialog(Dialog dialog) { return std::string("RunDialog(") + Name(dialog) + ")"; }
std::string SetDialogFileName(Dialog dialog, std::string_view path) {
  return std::string("SetDialogFileName(") + Name(dialog) + ", " + Quoted(path) + ")";
}
std::string ShowAboutBox() { return "ShowAboutBox()"; }
}  // namespace call

FakeWindow::FakeWindow() {
  // The window's design: only open and "?" (and the submenu's own items) enabled.
  enabled_[Index(MenuItem::KOI8R1)] = true;
  enabled_[Index(MenuItem::N5)] = true;
  enabled_[Index(MenuItem::N6)] = true;
  enabled_[Index(MenuItem::N3)] = true;
  labels_[Index(Label::Label1)] = "KOI8-R";
  labels_[Index(Label::Label2)] = "Windows";
  labels_[Index(Label::Label3)] = "___";
  labels_[Index(Label::Label4)] = "___";
}

FakeWindow::~FakeWindow() { VerifyAllCalled(); }

void FakeWindow::VerifyAllCalled() {
  for (const Step& step : script_) {
    ADD_FAILURE() << "missing window call: expected " << Shortened(step.description)
                  << ", actual: none";
  }
  script_.clear();
}

void FakeWindow::Expect(std::string description, std::function<void()> then) {
  Step step;
  step.description = std::move(description);
  step.then = std::move(then);
  script_.push_back(std::move(step));
}

void FakeWindow::ExpectDialog(Dialog dialog, bool chosen, const std::string& file_name) {
  Step step;
  step.description = call::RunDialog(dialog);
  step.answer = chosen;
  step.sets_name = chosen;
  step.file_name = file_name;
  script_.push_back(std::move(step));
}

void FakeWindow::ExpectConfirm(std::string_view text, bool ok) {
  Step step;
  step.description = call::Confirm(text);
  step.answer = ok;
  script_.push_back(std::move(step));
}

void FakeWindow::ExpectAppendLines(Pane pane, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Expect(call::AppendLine(pane, line));
}

FakeWindow::Step FakeWindow::Take(const std::string& description) {
  if (script_.empty()) {
    ADD_FAILURE() << "unexpected window call: expected none, actual " << Shortened(description);
    return Step{};
  }
  Step step = std::move(script_.front());
  script_.pop_front();
  if (step.description != description) {
    ADD_FAILURE() << "window call mismatch: expected " << Shortened(step.description)
                  << ", actual " << Shortened(description);
    return Step{};
  }
  return step;
}

void FakeWindow::SetLabel(Label label, const std::string& text) {
  Step step = Take(call::SetLabel(label, text));
  labels_[Index(label)] = text;
  if (step.then) step.then();
}

void FakeWindow::EnableItem(MenuItem item, bool enabled) {
  Step step = Take(call::EnableItem(item, enabled));
  enabled_[Index(item)] = enabled;
  if (step.then) step.then();
}

void FakeWindow::ClearPane(Pane pane) {
  Step step = Take(call::ClearPane(pane));
  panes_[Index(pane)].clear();
  pane_lines_[Index(pane)].Clear();
  if (step.then) step.then();
}

void FakeWindow::AppendLine(Pane pane, std::string_view bytes) {
  Step step = Take(call::AppendLine(pane, bytes));
  // The windows' rule (PaneBuffer): a line counts with its CR LF; the first one that does not
  // fit is dropped, and so is every later one until the pane is cleared.
  pane_lines_[Index(pane)].Append(bytes);
  if (step.then) step.then();
}

const std::string& FakeWindow::pane(Pane p) const {
  std::string& text = panes_[Index(p)];
  pane_lines_[Index(p)].Flush([&text](std::string lines, const std::vector<std::uint32_t>*) {
    if (!text.empty()) text += "\r\n";
    text += lines;
  });
  return text;
}

void FakeWindow::LoadPaneFromFile(Pane pane, const std::string& path) {
  Step step = Take(call::LoadPaneFromFile(pane, path));
  panes_[Index(pane)] = ReadFileForPane(path);
  pane_lines_[Index(pane)].Loaded(panes_[Index(pane)].size());
  if (step.then) step.then();
}

void FakeWindow::ShowMessage(const std::string& text) {
  Step step = Take(call::ShowMessage(text));
  if (step.then) step.then();
}

bool FakeWindow::Confirm(const std::string& text) {
  Step step = Take(call::Confirm(text));
  if (step.then) step.then();
  return step.answer;
}

void FakeWindow::SetCursor(Cursor cursor) {
  Step step = Take(call::SetCursor(cursor));
  cursor_ = cursor;
  if (step.then) step.then();
}

bool FakeWindow::RunDialog(Dialog dialog) {
  Step step = Take(call::RunDialog(dialog));
  if (step.sets_name) names_[Index(dialog)] = step.file_name;
  if (step.then) step.then();
  return step.answer;
}

std::string FakeWindow::DialogFileName(Dialog dialog) const { return names_[Index(dialog)]; }

void FakeWindow::SetDialogFileName(Dialog dialog, const std::string& path) {
  Step step = Take(call::SetDialogFileName(dialog, path));
  names_[Index(dialog)] = path;
  if (step.then) step.then();
}

int FakeWindow::ItemIndex() const { return mode_; }

void FakeWindow::ShowAboutBox() {
  Step step = Take(call::ShowAboutBox());
  if (step.then) step.then();
}

}  // namespace perekod::app::testing
