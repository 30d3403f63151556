// The command-line companion against the window: for every recode mode and both cipher
// directions, what perekod-cli writes is byte for byte what the window's handlers (TForm1's
// N8Click, N5Click, N6Click) write to the work file, on a source that exercises the line rules,
// every byte value, long lines and transliteration's word joining.
#include <gtest/gtest.h>

#include <string>

#include "app/form1.h"
#include "app/window_ops.h"
#include "cli/cli_test_util.h"

namespace perekod::cli {
namespace {

using testing::ReadBytes;
using testing::RunCli;
using testing::RunResult;
using testing::TempDir;
using testing::WriteBytes;

// The least window the handlers need: the open dialog's file name and the mode selector; every
// other operation does nothing, and dialogs and questions are declined.
class StubWindow : public app::WindowOps {
 public:
  StubWindow(std::string source, int mode) : source_(std::move(source)), mode_(mode) {}
  void SetLabel(app::Label, const std::string&) override {}
  void EnableItem(app::MenuItem, bool) override {}
  void ClearPane(app::Pane) override {}
  void AppendLine(app::Pane, std::string_view) override {}
  void LoadPaneFromFile(app::Pane, const std::string&) override {}
  void ShowMessage(const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  void SetCursor(app::Cursor) override {}
  bool RunDialog(app::Dialog) override { return false; }
  std::string DialogFileName(app::Dialog) const override { return source_; }
  void SetDialogFileName(app::Dialog, const std::string& path) override { source_ = path; }
  int ItemIndex() const override { return mode_; }
  void ShowAboutBox() override {}

 private:
  std::string source_;
  int mode_;
};

std::string Source() {
  std::string s;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      if (b == 26) continue;  // kept for the end
      s += static_cast<char>(b);
      if (b % 37 == 0) s += "  ";
    }
  }
  s += "\r\n\r\n\r\r\n\n";
  s += "\xD9\xF3\xEA\xE0   \xEF\xEE\xE4\xFA\xE5\xE7\xE4  \xFC  \xFF \xB8\xE6  \r\n";  // Щука подъезд ь я ёж
  s += std::string(70000, '\xE0') + " " + std::string(70000, '\xFC') + "\r\n";       // long line
  s += "   \r\n";                                                                    // spaces only
  s += "last line\x1a after the end of the text\r\n";
  return s;
}

TEST(CrossCheckTest, RecodeEqualsTheWindowsWorkFileInEveryMode) {
  TempDir dir;
  app::ProgramDir = dir.path() + "/";
  const std::string source = dir.File("source.txt");
  WriteBytes(source, Source());
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    StubWindow window(source, mode);
    app::TForm1 form(window);
    form.N8Click();
    const std::string work = ReadBytes(app::WorkFile());
    const RunResult r = RunCli(dir, {"recode", "--mode", std::to_string(mode), source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == work) << "sizes " << r.out.size() << " and " << work.size();
    EXPECT_GT(work.size(), 70000u);
  }
}

TEST(CrossCheckTest, CipherEqualsTheWindowsWorkFileInBothDirections) {
  TempDir dir;
  app::ProgramDir = dir.path() + "/";
  const std::string source = dir.File("source.txt");
  WriteBytes(source, Source());
  for (const bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
    StubWindow window(source, 0);
    app::TForm1 form(window);
    if (decrypt) {
      form.N6Click();
    } else {
      form.N5Click();
    }
    const std::string work = ReadBytes(app::WorkFile());
    const RunResult r = RunCli(dir, {decrypt ? "decrypt" : "encrypt", source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == work) << "sizes " << r.out.size() << " and " << work.size();
    EXPECT_GT(work.size(), 100000u);
  }
}

}  // namespace
}  // namespace perekod::cli
