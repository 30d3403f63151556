// Transliteration of Windows-1251 text into Latin letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace perekod::str {

// The table's text for the 66 letters (А..я, Ё, ё), otherwise a string of exactly that byte.
std::string TranslitChar(std::uint8_t c);
// Trims spaces (0x20) from both ends, then replaces every byte by its text. Inner spaces, tabs
// and bytes outside the table are copied.
void TranslitWord(std::string& word);
// Words split at spaces, each transliterated once, joined by single spaces, ends trimmed. Any
// number of words; linear time. A word of empty text (only ь/Ь) keeps its separator, so two
// spaces stand where it was inside the line. An empty line stays empty.
void TranslitLine(std::string& line);

// Whole lines at once, for the recode loop. `lines` holds complete lines, each ended by CR LF
// (every CR in it is such a break, as TextReader::ReadLinesView hands them out). Returns the end
// of its longest prefix of whole lines on which TranslitLine comes down to replacing every byte by
// its text: lines with no space at either end, no run of spaces, and no word of only ь and Ь
// beside a space (judged on at most two bytes either side of each space, so a few regular lines
// are taken for irregular ones, never the other way round). Such a line, and an empty one or
// one of only ь and Ь, gives the same bytes through TranslitBytes with its CR LF as TranslitLine
// gives followed by CR LF. Linear time.
std::size_t RegularLinesEnd(std::string_view lines) noexcept;
// Replaces every byte of `bytes` by its text (TranslitChar; a space, CR and LF stand for
// themselves), writing from `out` on; returns the end of what was written. `out` must have room
// for 2 * bytes.size() bytes, which may all be overwritten.
char* TranslitBytes(std::string_view bytes, char* out) noexcept;

// TranslitLine over a line delivered in pieces, holding only a few bytes of state whatever the
// line: feeding the pieces of one line and then calling Finish appends to `out` exactly what
// TranslitLine makes of the whole line. Reset (or a fresh object) starts the next line.
//
// Separators that may still turn out to trail the line are held back as a count, never as bytes,
// until a later byte of text needs them; a line of many words of empty text (" ь" repeated) thus
// holds nothing but that count. When such a run ends in text, its separators are handed out as a
// count too (TakeSpaces), so that a caller writing into memory of its own needs room only in
// proportion to the piece.
class LineTransliterator {
 public:
  // Appends the output that this piece settles, held-back separators it releases included.
  void Feed(std::string_view piece, std::string& out);

  // Feed into memory the caller provides, in two steps per piece:
  //   1. TakeSpaces settles the separators held back from earlier pieces against the front of
  //      `piece`: it drops from `piece` its leading bytes that make no text (spaces, ь and Ь) and
  //      returns how many spaces the caller must write now, in front of the rest's output. That is
  //      the held-back count when a byte of text follows in this piece, and 0 when it does not
  //      (the whole piece is then dropped and the separators stay held back) or when they lead
  //      the line (the final trim drops them). Constant time when nothing is held back.
  //   2. Feed writes the rest's output from `out` on and returns its end. `out` must have
  //      RoomFor(piece.size()) writable bytes; bytes between the returned end and that bound may
  //      be overwritten. Requires step 1 on the same piece just before (or nothing held back).
  static std::size_t RoomFor(std::size_t piece_size) noexcept;  // 2 * piece_size + 2, saturated
  std::uint64_t TakeSpaces(std::string_view& piece) noexcept;
  char* Feed(std::string_view piece, char* out);

  // Ends the line: held-back separators trail it and are dropped, so nothing is appended. The
  // object is ready for the next line.
  void Finish(std::string& out);
  void Reset();

 private:
  bool emitted_any_ = false;          // a word has produced output on this line
  bool in_word_ = false;              // the last byte fed was part of a word
  std::uint64_t pending_spaces_ = 0;  // word separators held back until a word yields output
};

}  // namespace perekod::str
