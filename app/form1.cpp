// The main window's command handlers: open, recode, encrypt and decrypt, save, about, the mode
// selector and the window's life cycle, with the two pane previews. They act on the window only
// through WindowOps.
//
// Failure paths: a failure that leaves a handler (rt::IoError, PaneError) first closes every file
// the handler opened (RAII) and sets the default cursor again when the handler had shown the busy
// one, so the work file is never left held and the user is not left with an hourglass.
#include "app/form1.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "__Files/file_helpers.h"
#include "__Files/line_cipher.h"
#include "app/pane_text.h"
#include "engine/recode.h"
#include "runtime/io_error.h"
#include "runtime/os.h"
#include "runtime/text_file.h"

namespace perekod::app {

std::string ProgramDir;

void InitProgramDir() { ProgramDir = rt::os::DirectoryPart(rt::os::ProgramPath()); }

std::string WorkFile() { return ProgramDir + kWorkFileName; }

std::string StartFile(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1].empty()) return "";
  // No current directory to resolve against leaves the argument as it is: the open then fails.
  return rt::os::FullPath(arguments[1]);
}

namespace {

// Files of at least this many bytes are previewed line by line, with the two warnings.
constexpr std::int32_t kWholeLoadLimit = 20000;

constexpr const char* kTooLargeFirst = "Файл слишком велик и не помещается в поле для просмотра!";
constexpr const char* kTooLargeSecond =
    "Но не волнуйтесь. На перекодировке файлов ЭТО не отражается!";
constexpr const char* kDone = "Готово";

std::string EmptyMessage(const std::string& path) { return "Файл \"" + path + "\" пуст !?"; }

std::string MissingMessage(const std::string& path) {
  return "Файл \"" + path + "\" НЕ существует !?";
}

// Sets the default cursor when a failure leaves the scope in which the busy cursor is shown.
class DefaultCursorOnFailure {
 public:
  explicit DefaultCursorOnFailure(WindowOps& window)
      : window_(window), exceptions_(std::uncaught_exceptions()) {}
  ~DefaultCursorOnFailure() {
    if (std::uncaught_exceptions() > exceptions_) window_.SetCursor(Cursor::Default);
  }
  DefaultCursorOnFailure(const DefaultCursorOnFailure&) = delete;
  DefaultCursorOnFailure& operator=(const DefaultCursorOnFailure&) = delete;

 private:
  WindowOps& window_;
  int exceptions_;
};

// Bytes a line takes of a pane's kPaneCapacity: its shown bytes and its CR LF
// (WindowOps::AppendLine).
std::size_t PaneCost(std::string_view bytes) { return ShownLine(bytes).size() + 2; }

// Appends the rest of the text to `pane` line by line, under the text-line rules; `used` is what
// the pane already holds. The window drops the first line that would go beyond kPaneCapacity and
// every later one (WindowOps::AppendLine), so from that line on the text is only read on to its
// end (TextReader::SkipToEndOfText), with no window call; a read failure still raises. A line
// that fits in one buffer fill is handed over without a copy; a longer one is gathered only as far
// as it can be shown (up to its first NUL, and no further than the room left) and handed over in its shown
// form, so memory stays bounded whatever the line length.
void AppendLinesUntilFull(WindowOps& window, Pane pane, rt::TextReader& reader, std::size_t used) {
  std::string gathered;
  while (!reader.Eof()) {
    std::string_view piece;
    bool complete = reader.ReadLinePieceView(piece);
    std::string_view line = piece;
    if (!complete) {
      // Gathering stops after the piece that holds the first NUL or that leaves no room.
      bool gather = true;
      const auto take = [&](std::string_view more) {
        gathered.append(more);
        gather = more.find('\0') == std::string_view::npos &&
                 used + gathered.size() + 2 <= kPaneCapacity;
      };
      gathered.clear();
      take(piece);
      while (!complete) {
        complete = reader.ReadLinePieceView(piece);
        if (gather) take(piece);
      }
      line = ShownLine(gathered);
    }
    const std::size_t cost = PaneCost(line);
    if (used + cost > kPaneCapacity) {
      reader.SkipToEndOfText();
      return;
    }
    window.AppendLine(pane, line);
    used += cost;
  }
}

// The twin previews. `source` selects the differences of the source preview: the busy cursor
// around a whole load and the two warnings as the pane's first lines.
void ShowPreview(WindowOps& window, Pane pane, Label label, const std::string& path, bool source) {
  window.ClearPane(pane);
  window.SetLabel(label, path);
  const std::int32_t size = files::FileSizeByName(path);
  if (size < 1) {
    window.ShowMessage(EmptyMessage(path));
    return;
  }
  if (size < kWholeLoadLimit) {
    if (source) {
      window.SetCursor(Cursor::Busy);
      DefaultCursorOnFailure restore(window);
      window.LoadPaneFromFile(pane, path);
      window.SetCursor(Cursor::Default);
    } else {
      window.LoadPaneFromFile(pane, path);
    }
    return;
  }

  std::size_t used = 0;  // what the cleared pane holds, counted as the window counts it
  if (source) {
    for (const char* warning : {kTooLargeFirst, kTooLargeSecond}) {
      const std::string line = PaneBytesFromUtf8(warning);
      window.AppendLine(pane, line);
      used += PaneCost(line);
    }
  }
  rt::TextReader reader;
  if (reader.Open(path) != 0) {
    window.ShowMessage(MissingMessage(path));
    return;
  }
  window.SetCursor(Cursor::Busy);
  std::exception_ptr failure;
  try {
    AppendLinesUntilFull(window, pane, reader, used);
  } catch (...) {
    failure = std::current_exception();
  }
  // Always, whether the loop ended normally or by a failure.
  reader.Close();
  window.SetCursor(Cursor::Default);
  window.ShowMessage(kTooLargeFirst);
  window.ShowMessage(kTooLargeSecond);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TForm1::FormCreate() {
  window_.SetLabel(Label::Label3, "");
  window_.SetLabel(Label::Label4, "");
}

bool TForm1::FormCloseQuery() {
  rt::os::DeleteFileQuietly(WorkFile());
  return true;
}

void TForm1::KOI8R1Click() {
  if (!window_.RunDialog(Dialog::OD1)) return;
  OpenChosenFile();
}

void TForm1::OpenFile(const std::string& path) {
  window_.SetDialogFileName(Dialog::OD1, path);
  OpenChosenFile();
}

void TForm1::OpenChosenFile() {
  window_.EnableItem(MenuItem::N8, true);
  window_.EnableItem(MenuItem::N4, true);
  window_.EnableItem(MenuItem::Win1, false);
  window_.EnableItem(MenuItem::Dos1, false);
  window_.ClearPane(Pane::Memo2);
  window_.SetLabel(Label::Label4, "");
  ShowSourcePreview();
  rt::os::DeleteFileQuietly(WorkFile());
}

void TForm1::N8Click() {
  {
    rt::TextReader source;
    if (source.Open(window_.DialogFileName(Dialog::OD1)) != 0) return;
    window_.SetCursor(Cursor::Busy);
    DefaultCursorOnFailure restore(window_);
    rt::TextWriter work;
    if (const rt::IoCode code = work.Create(WorkFile()); code != rt::kOk) rt::ThrowIoError(code);
    engine::RecodeFile(source, work, window_.ItemIndex());
    source.Close();
    work.Close();
  }
  window_.SetCursor(Cursor::Default);
  window_.EnableItem(MenuItem::Win1, true);
  window_.EnableItem(MenuItem::Dos1, true);
  ShowResultPreview();
  window_.ShowMessage(kDone);
}

namespace {

void RunCipher(WindowOps& window, bool decrypt) {
  window.ClearPane(Pane::Memo2);
  window.SetCursor(Cursor::Busy);
  {
    DefaultCursorOnFailure restore(window);
    const std::string source = window.DialogFileName(Dialog::OD1);
    files::CryptTextFile(decrypt, /*DosWrap=*/true, /*InPlace=*/false, source, WorkFile());
  }
  window.SetCursor(Cursor::Default);
  window.EnableItem(MenuItem::Win1, true);
  window.EnableItem(MenuItem::Dos1, true);
  window.ShowMessage("The End.");
  if (rt::os::FileExists(WorkFile())) window.LoadPaneFromFile(Pane::Memo2, WorkFile());
}

}  // namespace

void TForm1::N5Click() { RunCipher(window_, /*decrypt=*/false); }

void TForm1::N6Click() { RunCipher(window_, /*decrypt=*/true); }

void TForm1::Win1Click() {
  if (!window_.RunDialog(Dialog::SD1)) return;
  bool proceed = true;
  const std::string target = window_.DialogFileName(Dialog::SD1);
  if (files::FileThere(target)) {
    proceed = window_.Confirm("Еще раз ... Старый файл : \"" + target + "\" УДАЛИТЬ  ?");
  }
  if (!proceed) return;
  if (files::CopyFileByBlocks(WorkFile(), target)) {
    window_.ShowMessage(kDone);
  } else {
    window_.ShowMessage("НЕ удачное копирование : \"" + WorkFile() + "\" -> \"" + target + "\"");
  }
}

void TForm1::Dos1Click() {}

void TForm1::N3Click() { window_.ShowAboutBox(); }

void TForm1::RG1Click() {
  const int index = window_.ItemIndex();
  // Five separate tests in index order, as the selector's table reads.
  if (index <= 0) {
    window_.SetLabel(Label::Label1, "KOI8-R");
    window_.SetLabel(Label::Label2, "Windows");
  }
  if (index == 1) {
    window_.SetLabel(Label::Label1, "Windows");
    window_.SetLabel(Label::Label2, "KOI8-R");
  }
  if (index == 2) {
    window_.SetLabel(Label::Label1, "Windows");
    window_.SetLabel(Label::Label2, "DOS");
  }
  if (index == 3) {
    window_.SetLabel(Label::Label1, "DOS");
    window_.SetLabel(Label::Label2, "Windows");
  }
  if (index == 4) {
    window_.SetLabel(Label::Label1, "Windows");
    window_.SetLabel(Label::Label2, "\"Птичий\"");
  }
}

void TForm1::ShowSourcePreview() {
  ShowPreview(window_, Pane::Memo1, Label::Label3, window_.DialogFileName(Dialog::OD1),
              /*source=*/true);
}

void TForm1::ShowResultPreview() {
  ShowPreview(window_, Pane::Memo2, Label::Label4, WorkFile(), /*source=*/false);
}

}  // namespace perekod::app
