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

// Maps `bytes` byte by byte (str::TranslitBytes) straight into the writer's buffer, as much at a
// time as its room takes (each byte may become two).
void MapInto(rt::TextWriter& target, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t room = 0;
    char* at = target.Reserve(room);
    std::size_t n = room / 2 < bytes.size() ? room / 2 : bytes.size();
    if (n == 0) {  // room for one byte only: the next byte's text goes through Write
      char text[2];
      n = 1;
      const char* end = str::TranslitBytes(bytes.substr(0, n), text);
      target.Write(std::string_view(text, static_cast<std::size_t>(end - text)));
    } else {
      target.Commit(static_cast<std::size_t>(str::TranslitBytes(bytes.substr(0, n), at) - at));
    }
    bytes.remove_prefix(n);
  }
}

// Whole lines handed out by TextReader::ReadLinesView: the runs of regular lines (most of a text)
// are mapped byte by byte, line breaks included, with no work per line; each other line goes
// through the line rule on its own.
void TranslitLines(std::string_view lines, rt::TextWriter& target,
                   str::LineTransliterator& translit, std::string& out) {
  while (!lines.empty()) {
    const std::size_t regular = str::RegularLinesEnd(lines);
    MapInto(target, lines.substr(0, regular));
    lines.remove_prefix(regular);
    if (lines.empty()) break;
    const std::size_t cr = lines.find('\r');  // every line here ends in CR LF
    translit.Reset();
    out.clear();
    translit.Feed(lines.substr(0, cr), out);
    translit.Finish(out);
    target.WriteLine(out);
    lines.remove_prefix(cr + 2);
  }
}

// Transliterates line by line: whole lines in the reader's buffer many at a time
// (TranslitLines), any other line streamed through in zero-copy pieces of the reader's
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
    if (const std::string_view lines = source.ReadLinesView(); !lines.empty()) {
      TranslitLines(lines, target, translit, out);
      continue;
    }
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
