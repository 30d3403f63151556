// The recode loop shared by the window's recode command and the command-line companion.
#include "engine/recode.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "__Str/codepages.h"
#include "__Str/translit.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace perekod::engine {
namespace {

// The run form of the byte map of `mode`, or nullptr (copy) for modes that are no map.
rt::TextReader::ByteRunMap RunMapOf(int mode) {
  if (mode <= kModeKoiToWin) return str::KoiToWinBytes;
  if (mode == kModeWinToKoi) return str::WinToKoiBytes;
  if (mode == kModeWinToDos) return str::WinToDosBytes;
  if (mode == kModeDosToWin) return str::DosToWinBytes;
  return nullptr;
}

// Writes `count` spaces through the writer's buffer, a buffer's worth at a time.
void WriteSpaces(rt::TextWriter& target, std::uint64_t count) {
  while (count > 0) {
    std::size_t room = 0;
    char* at = target.Reserve(room);
    const std::size_t n = count < room ? static_cast<std::size_t>(count) : room;
    std::memset(at, ' ', n);
    target.Commit(n);
    count -= n;
  }
}

// Transliterates line by line, each line streamed through in zero-copy pieces of the reader's
// buffer, so that no whole line is ever held. Separators released in front of a piece (after
// words of empty text, possibly many pieces long) are written as a count; the rest of a piece's
// output goes straight into the writer's buffer when the room there is enough for the worst
// case, otherwise (the buffer nearly full, or a piece too long for it) through `out` and Write,
// which flushes as it goes. Memory stays within the two buffers and twice a piece, whatever the
// line.
void TranslitFile(rt::TextReader& source, rt::TextWriter& target) {
  std::string out;
  str::LineTransliterator translit;
  std::string_view piece;
  while (!source.Eof()) {
    bool complete = source.ReadLinePieceView(piece);
    if (complete && piece.empty()) {
      // An empty line stays an empty line; no conversion sees it.
      target.WriteLineBreak();
      continue;
    }
    translit.Reset();
    for (;;) {
      WriteSpaces(target, translit.TakeSpaces(piece));
      std::size_t room = 0;
      char* at = target.Reserve(room);
      if (str::LineTransliterator::RoomFor(piece.size()) <= room) {
        target.Commit(static_cast<std::size_t>(translit.Feed(piece, at) - at));
      } else {
        out.clear();
        translit.Feed(piece, out);
        target.Write(out);
      }
      if (complete) break;
      complete = source.ReadLinePieceView(piece);
    }
    out.clear();
    translit.Finish(out);
    if (!out.empty()) target.Write(out);
    target.WriteLineBreak();
  }
}

}  // namespace

void RecodeFile(rt::TextReader& source, rt::TextWriter& target, int mode) {
  if (mode == kModeTranslit) {
    TranslitFile(source, target);
  } else {
    // The byte maps (and the copy) keep lengths and depend on no neighbour, so whole buffer
    // fills go through them at once; an empty line has no bytes, so no map sees it.
    source.CopyLinesTo(target, RunMapOf(mode));
  }
}

bool RecodeFileByName(const std::string& source_path, const std::string& target_path, int mode) {
  rt::TextReader source;
  if (source.Open(source_path) != 0) return false;
  rt::TextWriter target;
  if (const rt::IoCode code = target.Create(target_path); code != rt::kOk) rt::ThrowIoError(code);
  RecodeFile(source, target, mode);
  source.Close();
  target.Close();
  return true;
}

}  // namespace perekod::engine
