// The recode loop shared by the window's recode command and the command-line companion.
#include "app/recode.h"

#include <string>

#include "__Str/codepages.h"
#include "__Str/translit.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace perekod::app {
namespace {

// Converts one piece of a non-empty line in place (byte maps) or into `out` (transliteration);
// returns the bytes to write.
const std::string& ConvertPiece(int mode, std::string& piece, str::LineTransliterator& translit,
                                std::string& out) {
  if (mode <= kModeKoiToWin) {
    str::KoiToWin(piece);
  } else if (mode == kModeWinToKoi) {
    str::WinToKoi(piece);
  } else if (mode == kModeWinToDos) {
    str::WinToDos(piece);
  } else if (mode == kModeDosToWin) {
    str::DosToWin(piece);
  } else if (mode == kModeTranslit) {
    out.clear();
    translit.Feed(piece, out);
    return out;
  }
  return piece;
}

}  // namespace

void RecodeFile(rt::TextReader& source, rt::TextWriter& target, int mode) {
  std::string piece;
  std::string out;
  piece.reserve(kRecodePieceSize);
  str::LineTransliterator translit;
  while (!source.Eof()) {
    bool complete = source.ReadLinePiece(piece, kRecodePieceSize);
    if (complete && piece.empty()) {
      // An empty line stays an empty line; no conversion sees it.
      target.WriteLineBreak();
      continue;
    }
    translit.Reset();
    for (;;) {
      target.Write(ConvertPiece(mode, piece, translit, out));
      if (complete) break;
      complete = source.ReadLinePiece(piece, kRecodePieceSize);
    }
    if (mode == kModeTranslit) {
      out.clear();
      translit.Finish(out);
      target.Write(out);
    }
    target.WriteLineBreak();
  }
}

bool RecodeFileByName(const std::string& source_path, const std::string& target_path, int mode) {
  rt::TextReader source;
  if (source.Open(source_path) != 0) return false;
  rt::TextWriter target;
  if (const int code = target.Create(target_path); code != 0) rt::ThrowIoError(code);
  RecodeFile(source, target, mode);
  source.Close();
  target.Close();
  return true;
}

}  // namespace perekod::app
