// The recode loop: converts a text file line by line by one of the five conversion modes. The
// windows' recode command and the command-line companion both call it, so their outputs are
// byte-identical; it knows nothing of either front end.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/text_file.h"

namespace perekod::engine {

// Conversion modes: the item indexes of the mode selector RG1.
inline constexpr int kModeKoiToWin = 0;    // "KOI8-R  ->  Windows" (also every index below 0)
inline constexpr int kModeWinToKoi = 1;    // "Windows -> KOI8-R"
inline constexpr int kModeWinToDos = 2;    // "Windows -> DOS"
inline constexpr int kModeDosToWin = 3;    // "DOS -> Windows"
inline constexpr int kModeTranslit = 4;    // "Windows -> \"Птичий\""

// Bytes of a line held at once while recoding (one fill of the reader's buffer); longer lines are
// streamed through in pieces.
inline constexpr std::size_t kRecodePieceSize = rt::kTextReadBufferSize;

// Reads `source` to the end of its text (the text-line rules of text_file.h) and writes every line
// to `target`, converted by `mode`, followed by CR LF:
//   - an empty line is written as a bare CR LF, and no conversion runs for it;
//   - mode 0 or below KoiToWin, 1 WinToKoi, 2 WinToDos, 3 DosToWin (byte maps, length kept),
//     4 TranslitLine (words joined by single spaces, ends trimmed); any other mode copies the line.
// Memory stays bounded whatever the line length: lines are handled in pieces of kRecodePieceSize.
// The byte maps and the copy run over whole buffer fills (TextReader::CopyLinesTo), straight from
// the read buffer into the write buffer; the output is the same as line by line.
// Both files must be open; neither is closed here. Raises rt::IoError when an end-of-file test, a
// read or a write fails; `target` then holds a prefix of the output.
void RecodeFile(rt::TextReader& source, rt::TextWriter& target, int mode);

// RecodeFile over files named by path. Returns false, touching nothing, when `source_path` cannot
// be opened for reading. Otherwise creates (or empties) `target_path`, recodes into it, closes the
// source and then the target, and returns true. Raises rt::IoError when the target cannot be
// created (code 32 when it is the source itself), on a failure while recoding, or when closing
// the target fails; both files are closed before the error leaves, and the target keeps what was
// written.
bool RecodeFileByName(const std::string& source_path, const std::string& target_path, int mode);

}  // namespace perekod::engine
