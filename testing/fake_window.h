// A strict scripted fake of WindowOps for the handler tests. A test lists, in order, every window
// call it expects a handler to make, with the answers the user gives (dialog results and file
// names, confirmation answers). Each actual call must match the next expected one exactly; an
// unexpected, mismatched or missing call fails the test naming both the expected and the actual
// call. The mode (RG1's item index) and the dialogs' file names are state the test sets, read by
// the handlers as often as they like.
//
// The fake also keeps a model of the window (labels, panes, enabled items, cursor), and its
// LoadPaneFromFile reads through ReadFileForPane, so load failures are the real ones.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pane_buffer.h"
#include "app/window_ops.h"

namespace perekod::app::testing {

// Descriptions of window calls, as the fake records them.
namespace call {
std::string SetLabel(Label label, std::string_view text);
std::string EnableItem(MenuItem item, bool enabled);
std::string ClearPane(Pane pane);
std::string AppendLine(Pane pane, std::string_view bytes);
std::string LoadPaneFromFile(Pane pane, const std::string& path);
std::string ShowMessage(std::string_view text);
std::string Confirm(std::string_view text);
std::string SetCursor(Cursor cursor);
std::string RunDialog(Dialog dialog);
std::string SetDialogFileName(Dialog dialog, std::string_view path);
std::string ShowAboutBox();
}  // namespace call

class FakeWindow : public WindowOps {
 public:
  FakeWindow();
  // Fails the test for every expected call that was never made.
  ~FakeWindow() override;

  // Expects `description` (one of call::...) next; `then` runs after the call has been matched
  // and its effect applied (it may change files or throw to simulate a failure at that point).
  void Expect(std::string description, std::function<void()> then = {});
  // Expects RunDialog(dialog); answers `chosen` and, when chosen, sets the dialog's file name.
  void ExpectDialog(Dialog dialog, bool chosen, const std::string& file_name = "");
  void ExpectConfirm(std::string_view text, bool ok);
  // Expects one AppendLine per entry, in order.
  void ExpectAppendLines(Pane pane, const std::vector<std::string>& lines);
  // Fails the test now for expected calls not yet made, and forgets them.
  void VerifyAllCalled();

  void set_mode(int index) { mode_ = index; }
  void set_file_name(Dialog dialog, const std::string& name) { names_[Index(dialog)] = name; }

  const std::string& label(Label l) const { return labels_[Index(l)]; }
  // The pane's text, as the window shows it once the handler has returned.
  const std::string& pane(Pane p) const;
  bool enabled(MenuItem item) const { return enabled_[Index(item)]; }
  Cursor cursor() const { return cursor_; }

  // WindowOps
  void SetLabel(Label label, const std::string& text) override;
  void EnableItem(MenuItem item, bool enabled) override;
  void ClearPane(Pane pane) override;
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

 private:
  struct Step {
    std::string description;
    bool answer = false;
    bool sets_name = false;
    std::string file_name;
    std::function<void()> then;
  };
  template <typename E>
  static std::size_t Index(E e) {
    return static_cast<std::size_t>(e);
  }
  // Matches `description` against the next expected step; returns it (a default step, answering
  // false, after a failure).
  Step Take(const std::string& description);

  std::deque<Step> script_;
  std::array<std::string, 4> labels_;
  // The panes' texts and, as in the windows, the lines appended and not yet added to them (with
  // the account of each pane's capacity); pane() adds them.
  mutable std::array<std::string, 2> panes_;
  mutable std::array<PaneBuffer, 2> pane_lines_;
  std::array<bool, 8> enabled_{};
  std::array<std::string, 2> names_;
  Cursor cursor_ = Cursor::Default;
  int mode_ = 0;
};

}  // namespace perekod::app::testing
