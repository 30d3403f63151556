// Tests of the main window's command handlers, driven through the strict scripted fake window
// over real files in a temporary program directory.
#include "app/form1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_window.h"
#include "app/pane_text.h"
#include "app/test_util.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace perekod::app {
namespace {

namespace call = testing::call;
using testing::Exists;
using testing::FakeWindow;
using testing::MakeSparse;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The two warnings as texts and as the Windows-1251 pane lines (typed in from the code page).
constexpr const char* kWarn1 = "Файл слишком велик и не помещается в поле для просмотра!";
constexpr const char* kWarn2 = "Но не волнуйтесь. На перекодировке файлов ЭТО не отражается!";
constexpr const char* kWarn1Line =
    "\xd4\xe0\xe9\xeb\x20\xf1\xeb\xe8\xf8\xea\xee\xec\x20\xe2\xe5\xeb\xe8\xea\x20\xe8\x20\xed"
    "\xe5\x20\xef\xee\xec\xe5\xf9\xe0\xe5\xf2\xf1\xff\x20\xe2\x20\xef\xee\xeb\xe5\x20\xe4\xeb"
    "\xff\x20\xef\xf0\xee\xf1\xec\xee\xf2\xf0\xe0\x21";
constexpr const char* kWarn2Line =
    "\xcd\xee\x20\xed\xe5\x20\xe2\xee\xeb\xed\xf3\xe9\xf2\xe5\xf1\xfc\x2e\x20\xcd\xe0\x20\xef"
    "\xe5\xf0\xe5\xea\xee\xe4\xe8\xf0\xee\xe2\xea\xe5\x20\xf4\xe0\xe9\xeb\xee\xe2\x20\xdd\xd2"
    "\xce\x20\xed\xe5\x20\xee\xf2\xf0\xe0\xe6\xe0\xe5\xf2\xf1\xff\x21";

std::string EmptyMessage(const std::string& path) { return "Файл \"" + path + "\" пуст !?"; }

// Lines "line 0000" ... of `total` bytes in all, CR LF breaks (each line 11 bytes).
std::vector<std::string> NumberedLines(std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "line %04zu", i);
    lines.emplace_back(buf);
  }
  return lines;
}
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override { ProgramDir = dir_.path() + "/"; }
  void TearDown() override { ProgramDir.clear(); }

  std::string Work() const { return dir_.File("~~~!!~~~.txt"); }

  // The open command up to the source preview; `given` for a file given at start instead of one
  // chosen in the dialog.
  void ExpectOpenStart(const std::string& path, bool given = false) {
    if (given) {
      window_.Expect(call::SetDialogFileName(Dialog::OD1, path));
    } else {
      window_.ExpectDialog(Dialog::OD1, true, path);
    }
    window_.Expect(call::EnableItem(MenuItem::N8, true));
    window_.Expect(call::EnableItem(MenuItem::N4, true));
    window_.Expect(call::EnableItem(MenuItem::Win1, false));
    window_.Expect(call::EnableItem(MenuItem::Dos1, false));
    window_.Expect(call::ClearPane(Pane::Memo2));
    window_.Expect(call::SetLabel(Label::Label4, ""));
    window_.Expect(call::ClearPane(Pane::Memo1));
    window_.Expect(call::SetLabel(Label::Label3, path));
  }
  // The recode command up to the result preview's size test.
  void ExpectRecodeStart() {
    window_.Expect(call::SetCursor(Cursor::Busy));
    window_.Expect(call::SetCursor(Cursor::Default));
    window_.Expect(call::EnableItem(MenuItem::Win1, true));
    window_.Expect(call::EnableItem(MenuItem::Dos1, true));
    window_.Expect(call::ClearPane(Pane::Memo2));
    window_.Expect(call::SetLabel(Label::Label4, Work()));
  }
  // A cipher command through its closing message; `at_message` runs when the message shows.
  void ExpectCipherRun(std::function<void()> at_message = {}) {
    window_.Expect(call::ClearPane(Pane::Memo2));
    window_.Expect(call::SetCursor(Cursor::Busy));
    window_.Expect(call::SetCursor(Cursor::Default));
    window_.Expect(call::EnableItem(MenuItem::Win1, true));
    window_.Expect(call::EnableItem(MenuItem::Dos1, true));
    window_.Expect(call::ShowMessage("The End."), std::move(at_message));
  }
  // A command that shows the busy cursor and then fails.
  template <typename Command>
  void ExpectIoError(Command command, int code, const char* message) {
    try {
      command();
      ADD_FAILURE() << "no I/O error";
    } catch (const rt::IoError& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_EQ(window_.cursor(), Cursor::Default);
  }

  TempDir dir_;
  FakeWindow window_;
  TForm1 form_{window_};
};

// --- Life cycle, mode selector, about box ------------------------------------------------------

TEST_F(Form1Test, FormCreateClearsThePathLabels) {
  window_.Expect(call::SetLabel(Label::Label3, ""));
  window_.Expect(call::SetLabel(Label::Label4, ""));
  form_.FormCreate();
}

TEST_F(Form1Test, FormCloseQueryAllowsClosingAndDeletesTheWorkFile) {
  EXPECT_TRUE(form_.FormCloseQuery());  // no work file: nothing shown
  WriteBytes(Work(), "result\r\n");
  EXPECT_TRUE(form_.FormCloseQuery());
  EXPECT_FALSE(Exists(Work()));
  std::filesystem::create_directory(Work());  // cannot be deleted as a file: still closes
  EXPECT_TRUE(form_.FormCloseQuery());
}

TEST_F(Form1Test, RG1ClickSetsTheCodePageLabels) {
  const struct {
    int index;
    const char* source;
    const char* result;
  } kCases[] = {
      {-1, "KOI8-R", "Windows"}, {0, "KOI8-R", "Windows"},  {1, "Windows", "KOI8-R"},
      {2, "Windows", "DOS"},     {3, "DOS", "Windows"},     {4, "Windows", "\"Птичий\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    window_.set_mode(c.index);
    window_.Expect(call::SetLabel(Label::Label1, c.source));
    window_.Expect(call::SetLabel(Label::Label2, c.result));
    form_.RG1Click();
    window_.VerifyAllCalled();
  }
  window_.set_mode(5);  // outside the table: nothing changes
  form_.RG1Click();
}

TEST_F(Form1Test, AboutAndHiddenSave) {
  window_.Expect(call::ShowAboutBox());
  form_.N3Click();
  window_.VerifyAllCalled();
  form_.Dos1Click();  // no window call at all
}

// --- Open command and source preview -----------------------------------------------------------

TEST_F(Form1Test, OpenCancelledChangesNothing) {
  WriteBytes(Work(), "kept");
  window_.ExpectDialog(Dialog::OD1, false);
  form_.KOI8R1Click();
  EXPECT_EQ(ReadBytes(Work()), "kept");
  EXPECT_FALSE(window_.enabled(MenuItem::N8));
}

TEST_F(Form1Test, OpenPreviewsBySize) {
  enum Kind { kEmpty, kWhole, kLines };
  // 20000 bytes: a first line, an empty line, lone CR, LF inside a line, a long filler line,
  // then Ctrl-Z with text behind it.
  const std::string head = "first\r\n\r\nsecond\rlf\ninside\r\n";
  const std::string tail = "\r\n\x1a" "after\r\n";
  const std::string filler(20000 - head.size() - tail.size(), 'f');
  const std::string lf_only = std::string(9999, 'a') + "\n" + std::string(10000, 'b');
  const struct {
    const char* name;
    bool exists;
    std::string bytes;
    Kind kind;
    std::vector<std::string> lines;  // kLines: the file's lines appended after the warnings
    std::string pane;
  } kCases[] = {
      {"empty", true, "", kEmpty, {}, ""},
      {"missing", false, "", kEmpty, {}, ""},
      {"one byte", true, "x", kWhole, {}, "x"},
      {"19999 bytes whole, breaks made CR LF, cut at NUL", true,
       "ab\ncd\r" + std::string(19989, 'x') + std::string("\0yz", 3), kWhole, {},
       "ab\r\ncd\r\n" + std::string(19989, 'x')},
      {"19999 bytes with Ctrl-Z shown whole", true, std::string(19998, 'x') + "\x1a", kWhole, {},
       std::string(19998, 'x') + "\x1a"},
      {"20000 bytes line by line, ends at Ctrl-Z", true, head + filler + tail, kLines,
       {"first", "", "second", "lf\ninside", filler},
       std::string(kWarn1Line) + "\r\n" + kWarn2Line + "\r\nfirst\r\n\r\nsecond\r\nlf\ninside\r\n" +
           filler},
      {"20000 bytes of LF-only lines: one line", true, lf_only + "\n", kLines, {lf_only + "\n"},
       std::string(kWarn1Line) + "\r\n" + kWarn2Line + "\r\n" + lf_only + "\n"},
  };
  // A file given at start goes through exactly the steps of one chosen in the dialog.
  for (const bool given : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (given ? ", given at start" : ", chosen in the dialog"));
      const std::string path = dir_.File("source.txt");
      std::filesystem::remove(path);
      if (c.exists) WriteBytes(path, c.bytes);
      WriteBytes(Work(), "old result");
      ExpectOpenStart(path, given);
      if (c.kind == kEmpty) {
        window_.Expect(call::ShowMessage(EmptyMessage(path)));
      } else if (c.kind == kWhole) {
        window_.Expect(call::SetCursor(Cursor::Busy));
        window_.Expect(call::LoadPaneFromFile(Pane::Memo1, path));
        window_.Expect(call::SetCursor(Cursor::Default));
      } else {
        window_.Expect(call::AppendLine(Pane::Memo1, kWarn1Line));
        window_.Expect(call::AppendLine(Pane::Memo1, kWarn2Line));
        window_.Expect(call::SetCursor(Cursor::Busy));
        window_.ExpectAppendLines(Pane::Memo1, c.lines);
        window_.Expect(call::SetCursor(Cursor::Default));
        window_.Expect(call::ShowMessage(kWarn1));
        window_.Expect(call::ShowMessage(kWarn2));
      }
      if (given) {
        form_.OpenFile(path);
      } else {
        form_.KOI8R1Click();
      }
      window_.VerifyAllCalled();
      EXPECT_TRUE(window_.pane(Pane::Memo1) == c.pane);
      EXPECT_EQ(window_.label(Label::Label3), path);
      EXPECT_EQ(window_.DialogFileName(Dialog::OD1), path);
      EXPECT_FALSE(Exists(Work()));
      EXPECT_TRUE(window_.enabled(MenuItem::N8));
      EXPECT_TRUE(window_.enabled(MenuItem::N4));
      EXPECT_FALSE(window_.enabled(MenuItem::Win1));
    }
  }
}

TEST_F(Form1Test, StartFileIsTheFirstArgumentAsAFullPath) {
  const std::u8string cwd8 = std::filesystem::current_path().u8string();
  const std::string cwd(cwd8.begin(), cwd8.end());
#if defined(_WIN32)
  const std::string full = "C:\\Тексты\\письмо.txt";
  const std::string sep = "\\";
#else
  const std::string full = "/tmp/Тексты/письмо.txt";
  const std::string sep = "/";
#endif
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  } kCases[] = {
      {"no argument", {"perekod"}, ""},
      {"no arguments at all", {}, ""},
      {"an empty argument", {"perekod", ""}, ""},
      {"a full path stays", {"perekod", full}, full},
      {"relative to the current directory",
       {"perekod", "notes/a.txt"},
       cwd + sep + "notes" + sep + "a.txt"},
      {"dot steps resolved by name", {"perekod", "./x/../b c.txt"}, cwd + sep + "b c.txt"},
      {"only the first of several", {"perekod", full, "two.txt"}, full},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartFile(c.arguments), c.expected);
  }
}

TEST_F(Form1Test, OpenTheWorkFileItself) {
  WriteBytes(Work(), "result\r\n");
  ExpectOpenStart(Work());
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.Expect(call::LoadPaneFromFile(Pane::Memo1, Work()));
  window_.Expect(call::SetCursor(Cursor::Default));
  form_.KOI8R1Click();
  window_.VerifyAllCalled();
  EXPECT_EQ(window_.pane(Pane::Memo1), "result\r\n");
  EXPECT_FALSE(Exists(Work()));
  // The recode then finds no source and ends silently: no window call at all.
  form_.N8Click();
  EXPECT_FALSE(Exists(Work()));
}

TEST_F(Form1Test, OpenLargeFileThatCannotBeOpenedAsText) {
  const std::string path = dir_.File("big.txt");
  WriteBytes(path, std::string(30000, 'z'));
  WriteBytes(Work(), "old");
  ExpectOpenStart(path);
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn1Line));
  // The file vanishes after it was sized and before it is opened as text.
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn2Line),
                 [&] { std::filesystem::remove(path); });
  window_.Expect(call::ShowMessage("Файл \"" + path + "\" НЕ существует !?"));
  form_.KOI8R1Click();
  window_.VerifyAllCalled();
  EXPECT_EQ(window_.pane(Pane::Memo1), std::string(kWarn1Line) + "\r\n" + kWarn2Line);
  EXPECT_FALSE(Exists(Work()));
}

TEST_F(Form1Test, OpenFailureWhileReadingLineByLine) {
  const std::string path = dir_.File("big.txt");
  WriteBytes(path, "one\r\ntwo\r\n" + std::string(30000, 'z'));
  WriteBytes(Work(), "old");
  ExpectOpenStart(path);
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn1Line));
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn2Line));
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.Expect(call::AppendLine(Pane::Memo1, "one"));
  window_.Expect(call::AppendLine(Pane::Memo1, "two"), [] { rt::ThrowIoError(rt::kDeviceFault); });
  // Always after the loop: close, default cursor, both messages; then the failure goes on.
  window_.Expect(call::SetCursor(Cursor::Default));
  window_.Expect(call::ShowMessage(kWarn1));
  window_.Expect(call::ShowMessage(kWarn2));
  ExpectIoError([&] { form_.KOI8R1Click(); }, 29, "I/O error 29");
  window_.VerifyAllCalled();
  EXPECT_EQ(ReadBytes(Work()), "old") << "the work file is deleted only after a good preview";
  rt::TextWriter writer;
  EXPECT_EQ(writer.Create(path), 0) << "the source is still held open";
}

TEST_F(Form1Test, OpenFailureWhileLoadingWhole) {
  const std::string path = dir_.File("small.txt");
  WriteBytes(path, "abc");
  WriteBytes(Work(), "old");
  ExpectOpenStart(path);
  window_.Expect(call::SetCursor(Cursor::Busy), [&] { std::filesystem::remove(path); });
  window_.Expect(call::LoadPaneFromFile(Pane::Memo1, path));
  window_.Expect(call::SetCursor(Cursor::Default));
  try {
    form_.KOI8R1Click();
    ADD_FAILURE() << "no error";
  } catch (const PaneError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
  }
  window_.VerifyAllCalled();
  EXPECT_EQ(window_.cursor(), Cursor::Default);
  EXPECT_EQ(ReadBytes(Work()), "old");
}

TEST_F(Form1Test, LineByLinePreviewStopsHandingOverLinesOnceThePaneIsFull) {
  // The two warnings, then 1 MiB lines, then one that fills the pane to the byte, each line
  // counted with its CR LF; every line after it is read to the end of the text but never handed
  // to the window, however short.
  const std::string mib(std::size_t{1} << 20, 'm');
  std::size_t room = kPaneCapacity - (std::strlen(kWarn1Line) + 2) - (std::strlen(kWarn2Line) + 2);
  std::vector<std::string> shown;
  while (room >= 2 * (mib.size() + 2)) {
    shown.push_back(mib);
    room -= mib.size() + 2;
  }
  shown.push_back(std::string(room - 2, 'e'));  // exactly the room left
  const std::string path = dir_.File("huge.txt");
  WriteBytes(path, Joined(shown) + "x\r\n" + "tail\r\n" + mib + "\r\n\r\nz");
  ExpectOpenStart(path);
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn1Line));
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn2Line));
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.ExpectAppendLines(Pane::Memo1, shown);
  window_.Expect(call::SetCursor(Cursor::Default));
  window_.Expect(call::ShowMessage(kWarn1));
  window_.Expect(call::ShowMessage(kWarn2));
  form_.KOI8R1Click();
  window_.VerifyAllCalled();
  EXPECT_EQ(window_.pane(Pane::Memo1).size(), kPaneCapacity - 2);
  rt::TextWriter writer;
  EXPECT_EQ(writer.Create(path), 0) << "the source is closed";
}

TEST_F(Form1Test, LineByLinePreviewOfLinesLongerThanABufferFill) {
  // A line far longer than the pane whose shown part ends at an early NUL takes only that part;
  // a long line without NUL is handed over whole; a Ctrl-Z still ends the text.
  const std::string path = dir_.File("long.txt");
  const std::string long_line(3 * rt::kTextReadBufferSize + 5, 'L');
  WriteBytes(path, "ab");
  std::filesystem::resize_file(path, static_cast<std::uint64_t>(kPaneCapacity) + 10);
  {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::string rest = "\r\n" + long_line + "\r\nlast\x1a" "hidden\r\n";
    ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), f), rest.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  window_.set_file_name(Dialog::OD1, path);
  window_.Expect(call::ClearPane(Pane::Memo1));
  window_.Expect(call::SetLabel(Label::Label3, path));
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn1Line));
  window_.Expect(call::AppendLine(Pane::Memo1, kWarn2Line));
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.ExpectAppendLines(Pane::Memo1, {"ab", long_line, "last"});
  window_.Expect(call::SetCursor(Cursor::Default));
  window_.Expect(call::ShowMessage(kWarn1));
  window_.Expect(call::ShowMessage(kWarn2));
  form_.ShowSourcePreview();
}

// --- Recode command ----------------------------------------------------------------------------

TEST_F(Form1Test, RecodeEveryModeWithAnEmptyLineInTheMiddle) {
  // "Привет" then an empty line then "мир" in each code page (published tables, typed in).
  const std::string koi = "\xf0\xd2\xc9\xd7\xc5\xd4\r\n\r\n\xcd\xc9\xd2";
  const std::string win = "\xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n\xec\xe8\xf0";
  const std::string dos = "\x8f\xe0\xa8\xa2\xa5\xe2\r\n\r\n\xac\xa8\xe0";
  const struct {
    int mode;
    std::string source;
    std::string work;
  } kCases[] = {
      {0, koi, win + "\r\n"}, {1, win, koi + "\r\n"},
      {2, win, dos + "\r\n"}, {3, dos, win + "\r\n"},
      {4, "  " + win + " \r\n", "Privet\r\n\r\nmir\r\n"},
  };
  const std::string path = dir_.File("source.txt");
  window_.set_file_name(Dialog::OD1, path);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    WriteBytes(path, c.source);
    WriteBytes(Work(), std::string(100, 'o'));  // an older, longer result is replaced
    window_.set_mode(c.mode);
    ExpectRecodeStart();
    window_.Expect(call::LoadPaneFromFile(Pane::Memo2, Work()));
    window_.Expect(call::ShowMessage("Готово"));
    form_.N8Click();
    window_.VerifyAllCalled();
    EXPECT_TRUE(ReadBytes(Work()) == c.work);
    EXPECT_TRUE(window_.pane(Pane::Memo2) == c.work);
    EXPECT_TRUE(window_.enabled(MenuItem::Win1));
    EXPECT_TRUE(window_.enabled(MenuItem::Dos1));
    EXPECT_EQ(window_.label(Label::Label4), Work());
  }
}

TEST_F(Form1Test, RecodeMissingSourceEndsSilently) {
  window_.set_file_name(Dialog::OD1, dir_.File("gone.txt"));
  WriteBytes(Work(), "earlier result");
  form_.N8Click();  // no window call
  EXPECT_EQ(ReadBytes(Work()), "earlier result");
}

TEST_F(Form1Test, RecodeEmptySourceGivesEmptyWorkFile) {
  WriteBytes(dir_.File("empty.txt"), "");
  window_.set_file_name(Dialog::OD1, dir_.File("empty.txt"));
  ExpectRecodeStart();
  window_.Expect(call::ShowMessage(EmptyMessage(Work())));
  window_.Expect(call::ShowMessage("Готово"));
  form_.N8Click();
  EXPECT_TRUE(Exists(Work()));
  EXPECT_EQ(ReadBytes(Work()), "");
}

TEST_F(Form1Test, RecodeLargeResultIsShownLineByLine) {
  const std::vector<std::string> lines = NumberedLines(2000);  // 22000 bytes
  WriteBytes(dir_.File("big.txt"), Joined(lines));
  window_.set_file_name(Dialog::OD1, dir_.File("big.txt"));
  window_.set_mode(1);
  ExpectRecodeStart();
  window_.Expect(call::SetCursor(Cursor::Busy));  // no warning lines in the result pane
  window_.ExpectAppendLines(Pane::Memo2, lines);
  window_.Expect(call::SetCursor(Cursor::Default));
  window_.Expect(call::ShowMessage(kWarn1));
  window_.Expect(call::ShowMessage(kWarn2));
  window_.Expect(call::ShowMessage("Готово"));
  form_.N8Click();
  EXPECT_EQ(ReadBytes(Work()), Joined(lines));
}

TEST_F(Form1Test, RecodeFailureInTheResultPreviewSkipsDone) {
  WriteBytes(dir_.File("big.txt"), Joined(NumberedLines(2000)));
  window_.set_file_name(Dialog::OD1, dir_.File("big.txt"));
  ExpectRecodeStart();
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.Expect(call::AppendLine(Pane::Memo2, "line 0000"), [] { rt::ThrowIoError(rt::kReadBeyondEnd); });
  window_.Expect(call::SetCursor(Cursor::Default));
  window_.Expect(call::ShowMessage(kWarn1));
  window_.Expect(call::ShowMessage(kWarn2));
  ExpectIoError([&] { form_.N8Click(); }, 100, "Read beyond end of file");
  EXPECT_TRUE(window_.enabled(MenuItem::Win1)) << "save is enabled before the preview";
  EXPECT_TRUE(std::filesystem::remove(Work())) << "the work file is not held";
}

TEST_F(Form1Test, RecodeIoErrorsCloseFilesAndRestoreTheCursor) {
  const std::string source = dir_.File("source.txt");
  const std::string bad_dir = dir_.File("no-such-dir") + "/";
  const struct {
    const char* name;
    std::function<void()> setup;  // after the source was written; may change ProgramDir
    std::string source_name;
    int code;
    const char* message;
  } kCases[] = {
      {"program directory missing", [&] { ProgramDir = bad_dir; }, source,
       rt::kInvalidFilename, "Invalid filename"},
      {"work file is a directory", [&] { std::filesystem::create_directory(Work()); }, source,
       rt::kAccessDenied, "File access denied"},
#if !defined(_WIN32)  // Windows has no device that is always full
      {"disk full", [&] { std::filesystem::create_symlink("/dev/full", Work()); }, source,
       rt::kDiskFull, "Disk full"},
#endif
      {"source is the work file, held open", [&] { WriteBytes(Work(), "abc\r\n"); }, Work(),
       rt::kSharingViolation, "I/O error 32"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramDir = dir_.path() + "/";
    std::filesystem::remove(Work());
    WriteBytes(source, std::string(100000, 'k') + "\r\n");
    c.setup();
    window_.set_file_name(Dialog::OD1, c.source_name);
    window_.Expect(call::SetCursor(Cursor::Busy));
    window_.Expect(call::SetCursor(Cursor::Default));
    ExpectIoError([&] { form_.N8Click(); }, c.code, c.message);
    window_.VerifyAllCalled();
    EXPECT_FALSE(window_.enabled(MenuItem::Win1));
    // Nothing is left open: the source can be replaced now.
    rt::TextWriter writer;
    EXPECT_EQ(writer.Create(c.source_name), rt::kOk);
    writer.CloseQuietly();
    ProgramDir = dir_.path() + "/";
    std::filesystem::remove(Work());
  }
  // The held work file kept its content while the error was raised.
  WriteBytes(Work(), "abc\r\n");
  window_.set_file_name(Dialog::OD1, Work());
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.Expect(call::SetCursor(Cursor::Default));
  ExpectIoError([&] { form_.N8Click(); }, rt::kSharingViolation, "I/O error 32");
  EXPECT_EQ(ReadBytes(Work()), "abc\r\n");
}

// --- Save command ------------------------------------------------------------------------------

TEST_F(Form1Test, SaveCancelledShowsNothing) {
  window_.ExpectDialog(Dialog::SD1, false);
  form_.Win1Click();
}

TEST_F(Form1Test, SaveCopiesTheWorkFile) {
  const std::string work = std::string("\xcf\xf0\r\n\x1a\0\n\r\n", 9);
  const std::string target = dir_.File("saved.TXT");
  const std::string question = "Еще раз ... Старый файл : \"" + target + "\" УДАЛИТЬ  ?";
  const struct {
    const char* name;
    bool exists;
    bool confirm;  // the program's own question; asked only for an existing target
    bool copied;
  } kCases[] = {
      {"new target", false, false, true},
      {"existing target, OK", true, true, true},
      {"existing target, Cancel", true, false, false},
  };
  WriteBytes(Work(), work);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    const std::string old = std::string(50, 'L');  // longer than the work file
    if (c.exists) WriteBytes(target, old);
    window_.ExpectDialog(Dialog::SD1, true, target);
    if (c.exists) window_.ExpectConfirm(question, c.confirm);
    if (c.copied) window_.Expect(call::ShowMessage("Готово"));
    form_.Win1Click();
    window_.VerifyAllCalled();
    EXPECT_TRUE(ReadBytes(target) == (c.copied ? work : old));
    EXPECT_TRUE(ReadBytes(Work()) == work) << "the work file stays";
  }
}

TEST_F(Form1Test, SaveWithoutWorkFileReportsTheFailedCopy) {
  const std::string target = dir_.File("saved.txt");
  window_.ExpectDialog(Dialog::SD1, true, target);
  window_.Expect(call::ShowMessage("НЕ удачное копирование : \"" + Work() + "\" -> \"" + target +
                                   "\""));
  form_.Win1Click();
  EXPECT_FALSE(Exists(target));
}

TEST_F(Form1Test, SaveTargetFailuresRaise) {
  WriteBytes(Work(), std::string(20000, 'w'));
  window_.ExpectDialog(Dialog::SD1, true, dir_.File("no-dir/saved.txt"));
  ExpectIoError([&] { form_.Win1Click(); }, rt::kInvalidFilename, "Invalid filename");
  window_.VerifyAllCalled();

#if !defined(_WIN32)
  window_.ExpectDialog(Dialog::SD1, true, "/dev/full");
  window_.ExpectConfirm("Еще раз ... Старый файл : \"/dev/full\" УДАЛИТЬ  ?", true);
  ExpectIoError([&] { form_.Win1Click(); }, rt::kDiskFull, "Disk full");
#endif
  EXPECT_TRUE(std::filesystem::remove(Work())) << "the work file is not held";
}

// --- Encrypt and decrypt commands --------------------------------------------------------------

TEST_F(Form1Test, EncryptThenDecryptTheSavedResult) {
  // Windows-1251 text of more than four lines, so that every row of the cipher is used.
  std::string plain;
  for (int i = 0; i < 6; ++i) plain += "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! Line " + std::to_string(i) + "\r\n";
  const std::string source = dir_.File("plain.txt");
  WriteBytes(source, plain);
  const auto expect_cipher_run = [&] {
    ExpectCipherRun();
    window_.Expect(call::LoadPaneFromFile(Pane::Memo2, Work()));
  };
  window_.set_file_name(Dialog::OD1, source);
  expect_cipher_run();
  form_.N5Click();
  window_.VerifyAllCalled();
  const std::string cipher = ReadBytes(Work());
  EXPECT_EQ(cipher.size(), plain.size());
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(window_.pane(Pane::Memo2), cipher);
  EXPECT_EQ(ReadBytes(source), plain) << "the source is only read";

  WriteBytes(dir_.File("cipher.txt"), cipher);
  window_.set_file_name(Dialog::OD1, dir_.File("cipher.txt"));
  expect_cipher_run();
  form_.N6Click();
  EXPECT_EQ(ReadBytes(Work()), plain);
  EXPECT_TRUE(window_.enabled(MenuItem::Win1));
}

TEST_F(Form1Test, CipherWithVanishedSource) {
  window_.set_file_name(Dialog::OD1, dir_.File("gone.txt"));
  for (const bool earlier_result : {false, true}) {
    SCOPED_TRACE(earlier_result);
    if (earlier_result) WriteBytes(Work(), "earlier\r\n");
    ExpectCipherRun();
    if (earlier_result) window_.Expect(call::LoadPaneFromFile(Pane::Memo2, Work()));
    earlier_result ? form_.N6Click() : form_.N5Click();
    window_.VerifyAllCalled();
    EXPECT_EQ(window_.pane(Pane::Memo2), earlier_result ? "earlier\r\n" : "");
    EXPECT_EQ(Exists(Work()), earlier_result);
  }
}

TEST_F(Form1Test, CipherEmptySourceLeavesThePaneEmpty) {
  WriteBytes(dir_.File("empty.txt"), "");
  window_.set_file_name(Dialog::OD1, dir_.File("empty.txt"));
  ExpectCipherRun();
  window_.Expect(call::LoadPaneFromFile(Pane::Memo2, Work()));
  form_.N5Click();
  EXPECT_EQ(ReadBytes(Work()), "");
}

TEST_F(Form1Test, CipherWorkFileCannotBeCreated) {
  WriteBytes(dir_.File("plain.txt"), "text\r\n");
  window_.set_file_name(Dialog::OD1, dir_.File("plain.txt"));
  std::filesystem::create_directory(Work());
  window_.Expect(call::ClearPane(Pane::Memo2));
  window_.Expect(call::SetCursor(Cursor::Busy));
  window_.Expect(call::SetCursor(Cursor::Default));
  ExpectIoError([&] { form_.N5Click(); }, rt::kAccessDenied, "File access denied");
  window_.VerifyAllCalled();
  EXPECT_FALSE(window_.enabled(MenuItem::Win1));
  rt::TextWriter writer;
  EXPECT_EQ(writer.Create(dir_.File("plain.txt")), 0) << "the source is still held open";
}

TEST_F(Form1Test, CipherResultTooLargeForThePane) {
  WriteBytes(dir_.File("plain.txt"), "text\r\n");
  window_.set_file_name(Dialog::OD1, dir_.File("plain.txt"));
  // The work file grows beyond a pane's capacity before it is loaded.
  ExpectCipherRun([&] { MakeSparse(Work(), static_cast<std::uint64_t>(kPaneCapacity) + 1); });
  window_.Expect(call::LoadPaneFromFile(Pane::Memo2, Work()));
  try {
    form_.N5Click();
    ADD_FAILURE() << "no error";
  } catch (const PaneError& e) {
    EXPECT_STREQ(e.what(), "Text exceeds memo capacity");
  }
  EXPECT_EQ(window_.pane(Pane::Memo2), "");
}

TEST_F(Form1Test, WorkFileFollowsProgramDir) {
  ProgramDir = "/opt/perekod/bin/";
  EXPECT_EQ(WorkFile(), "/opt/perekod/bin/~~~!!~~~.txt");
  ProgramDir = "/";
  EXPECT_EQ(WorkFile(), "/~~~!!~~~.txt");
  InitProgramDir();
  ASSERT_FALSE(ProgramDir.empty());
#if defined(_WIN32)
  EXPECT_EQ(ProgramDir.substr(1, 2), ":\\");  // the executable's folder, with its drive
  EXPECT_EQ(ProgramDir.back(), '\\');
#else
  EXPECT_EQ(ProgramDir.front(), '/');
  EXPECT_EQ(ProgramDir.back(), '/');
#endif
  EXPECT_TRUE(std::filesystem::is_directory(ProgramDir));
}

}  // namespace
}  // namespace perekod::app
