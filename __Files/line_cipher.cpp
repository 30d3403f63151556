// The keyless line cipher: every byte above the space is moved up (encrypting) or down
// (decrypting) by a shift from a fixed table, chosen by the line's place in a cycle of four lines
// and the byte's position in its line. Spaces and control bytes never change, and encryption never
// produces one, so cipher text keeps the line and spacing structure of the plain text.
#include "__Files/line_cipher.h"

#include <algorithm>
#include <limits>

#include "__Files/file_helpers.h"
#include "__Str/codepages.h"
#include "runtime/io_error.h"
#include "runtime/os.h"
#include "runtime/text_file.h"

namespace perekod::files {
namespace {

// The shift table, generated once by the rule below and kept here as constants so that it is the
// same on every machine and build (it is the only link between a cipher text and its decryption).
//
// Rule: a signed counter starts at 3. For each row r = 1..4 and, within it, each position
// c = 1..255 in this order: advance the counter by 1, back to 1 when it passes 7 (it is never reset
// between rows); v = |trunc(sin(r * c) * 13.0) + counter| with sin taken in double on the integer
// r * c in radians; then, in turn, v > 18 becomes 3, v > 17 becomes 8, v > 16 becomes 13; finally
// v < 1 gets 5 added. Every entry lies in 1..16. No product sin(r * c) * 13.0 over this range comes
// within 1e-4 of an integer, so the truncation is immune to the last-bit differences between math
// libraries; line_cipher_test.cpp regenerates the table by this rule and compares.
//
// Row 0 and position 0 of every row are unused and hold 0.
// clang-format off
constexpr ShiftTableType kShiftTable = {{
    // Row 0: unused.
    {{}},
    // Row 1.
    {{
        /* 0x00 */  0, 14, 16,  7,  2, 11,  1, 11, 16, 10,  1,  5,  5,  7, 15, 12,
        /* 0x10 */  2,  6,  2,  2, 13, 13,  4,  6,  5,  6, 10, 14,  6,  4,  7,  1,
        /* 0x20 */ 14, 13,  8,  2,  8,  3,  9,  3, 10,  5,  8,  6,  5, 13,  8,  2,
        /* 0x30 */  7,  9,  1, 13,  8, 12,  6, 10,  3,  9, 13, 14,  4, 11,  7,  5,
        /* 0x40 */ 15, 15,  6,  4, 10,  1, 13, 16,  8,  2,  5,  4,  9, 15, 10,  5,
        /* 0x50 */  6,  1,  5, 14, 12,  2,  7,  4,  7, 12, 13,  4,  6,  7,  3, 15,
        /* 0x60 */ 13,  6,  4,  8,  1, 11,  3,  9,  2,  9,  5,  7,  8, 13,  1,  9,
        /* 0x70 */  8,  3, 15,  8, 10,  7, 10,  1, 11, 13, 12,  2, 11,  6,  7, 16,
        /* 0x80 */ 14,  4,  5,  9,  2, 14, 15,  6,  4,  5,  1, 11, 15,  8,  2,  6,
        /* 0x90 */  1,  7, 14, 10,  5,  7,  3,  9, 13, 12,  3,  7,  6,  5, 13, 13,
        /* 0xa0 */  4,  6,  8,  1, 13,  3,  7,  4,  9,  3,  9,  8, 16,  1, 10,  7,
        /* 0xb0 */  4, 16, 13,  7,  9, 10,  1, 13, 13, 10,  5, 11,  4,  9, 16, 12,
        /* 0xc0 */  2,  5,  8,  4, 15, 14,  4,  5,  4,  1, 12, 15,  6,  4,  6,  3,
        /* 0xd0 */  8, 14,  9,  2,  7,  1, 11, 13, 11,  1,  8,  5,  7,  8, 12,  2,
        /* 0xe0 */  7,  8,  3, 15,  3,  5,  6,  9,  1, 11,  8, 14,  3, 10,  5,  7,
        /* 0xf0 */ 13, 16,  6, 10,  9,  3, 14, 13,  8,  2, 11,  2, 11, 16, 10,  5,
    }},
    // Row 2.
    {{
        /* 0x00 */  0,  8,  8,  1, 15,  3,  1,  8,  4,  8, 13,  3,  7, 14,  9,  5,
        /* 0x10 */  8,  8,  9,  7, 14,  5,  7, 12,  7,  5, 16,  2,  5,  3,  2,  7,
        /* 0x20 */ 14,  4,  6, 16, 10, 11,  9,  9,  8,  9, 15,  5,  1, 13,  7,  1,
        /* 0x30 */ 13,  1,  1, 13,  2,  6, 16,  5,  5, 13,  4, 10, 10, 10,  7, 10,
        /* 0x40 */ 16, 11,  2, 14,  6,  3,  8,  5,  5, 14,  1,  5, 13,  6,  4, 11,
        /* 0x50 */  4,  9, 11, 11,  6, 11, 10, 10,  3, 15,  5,  4,  3,  6,  4, 15,
        /* 0x60 */  5,  4,  8,  6, 10, 12,  5,  8, 12, 12,  5,  5, 11,  9,  5, 16,
        /* 0x70 */  4,  5, 13,  6,  2, 16,  1,  2,  3,  5,  9, 13,  6,  7, 14, 12,
        /* 0x80 */ 11,  6, 11,  8,  6, 13,  3,  1, 14,  5,  1, 13,  1,  1, 13,  1,
        /* 0x90 */  8, 14,  7,  6, 15,  6, 10,  8, 12,  7,  7,  8,  9,  5, 15,  4,
        /* 0xa0 */  5,  8,  2,  7, 14,  2,  7, 15,  7,  5,  9,  7,  9,  9, 13,  6,
        /* 0xb0 */  8, 11,  8,  2, 16,  3,  1,  3,  4,  6, 15,  3,  5, 13,  8, 11,
        /* 0xc0 */ 10,  8,  8, 10, 14,  5,  3, 12,  8,  3, 13,  2,  2, 13,  3,  5,
        /* 0xd0 */ 16,  3,  4,  8,  2, 10, 11,  9,  7, 11, 15, 11,  4, 13,  7,  4,
        /* 0xe0 */  8,  1,  3, 14,  2,  4, 13,  4,  3, 12,  3,  9, 12,  9,  6, 12,
        /* 0xf0 */  9, 10,  5, 14,  6,  5,  3,  8,  2, 15,  2,  2,  8,  5,  9, 13,
    }},
    // Row 3.
    {{
        /* 0x00 */  0,  4,  1, 10,  5, 15,  8, 12,  8, 16,  7,  8,  5, 13,  9, 14,
        /* 0x10 */  5, 13,  1, 12,  2,  4,  3,  3,  8,  1, 13,  7, 11,  7, 15,  7,
        /* 0x20 */  8,  5, 13, 10, 15,  7, 15,  2, 14,  4,  6,  1,  4,  6,  4, 11,
        /* 0x30 */  5,  9,  6, 14,  6,  8,  5, 13, 10, 15,  8, 16,  4, 16,  6,  8,
        /* 0x40 */  1,  6,  4,  6,  9,  3,  8,  4, 13,  5, 13,  5, 13, 10, 15,  8,
        /* 0x50 */ 13,  5, 13,  8, 10,  3,  8,  2,  7,  7,  1,  6,  2, 11,  3, 16,
        /* 0x60 */  4, 12, 10, 15,  8, 13,  6,  8,  9, 11,  5, 10,  5,  9,  6,  1,
        /* 0x70 */  3,  5,  9,  2, 14,  2, 11,  9, 15,  8, 13,  6,  3, 10, 13,  6,
        /* 0x80 */ 12,  2, 11,  4,  3,  2,  2,  7,  5, 12,  1, 10,  8, 14,  8, 13,
        /* 0x90 */  6,  3, 11, 14,  8, 14,  3, 13,  2,  5,  5,  3,  5,  2, 10,  1,
        /* 0xa0 */  9,  7, 13,  7, 13,  6,  3, 11, 14,  9, 15,  5, 15,  5,  7,  2,
        /* 0xb0 */  5,  4,  5,  8,  3,  7,  5, 12,  6, 16,  6,  3, 11, 14,  9, 16,
        /* 0xc0 */  6, 16,  2,  9,  4,  7,  1,  6,  6,  5,  5,  3, 10,  4, 15,  5,
        /* 0xd0 */  3, 11, 14,  9, 16,  7, 13,  3, 10,  6,  9,  1,  8,  5,  7,  3,
        /* 0xe0 */  1,  8,  3, 13,  3,  8, 10, 14,  9, 16,  7,  8,  4, 11,  7, 11,
        /* 0xf0 */  3, 10,  3,  8,  1,  1,  6,  1, 11,  2, 16,  9, 13,  9, 16,  7,
    }},
    // Row 4.
    {{
        /* 0x00 */  0,  3,  3,  5,  1, 14,  7,  8, 13,  5, 10,  2,  6, 16,  1,  3,
        /* 0x10 */  8, 10,  5, 10,  8, 14,  6,  3, 13,  4,  1, 16,  6,  9, 14, 11,
        /* 0x20 */ 11,  3,  6, 13,  5,  3, 13,  9,  5, 11,  7, 15,  7,  9, 14,  3,
        /* 0x30 */  5, 13,  5,  9,  8, 10, 12,  5,  5,  8,  2,  3, 14,  8,  6, 13,
        /* 0x40 */  6, 15,  2,  8, 15,  1,  5,  8,  4,  3, 10,  9, 12,  6,  4,  3,
        /* 0x50 */  4,  3, 15,  7,  6, 14,  5,  9,  3,  7, 16,  5,  1,  3,  9,  3,
        /* 0x60 */ 11,  8, 13,  8,  4, 13,  3,  2, 16,  5,  7, 15, 11, 10,  5,  7,
        /* 0x70 */ 13,  2,  2, 13,  8,  4, 12,  7, 14,  9, 10, 14,  1,  2, 13,  4,
        /* 0x80 */  8, 10, 10, 10,  6,  6,  8,  3,  5, 14,  7,  4, 14,  6, 14,  3,
        /* 0x90 */  9, 15,  5,  1,  8,  3,  1, 11,  9, 11,  8,  5,  3,  3,  4, 15,
        /* 0xa0 */  6,  5, 15,  5,  8,  5,  8, 15,  2,  5,  3,  8,  2, 12,  8, 12,
        /* 0xb0 */  9,  4, 12,  1,  4, 16,  4,  6, 16, 11,  8,  6,  7, 16,  3,  5,
        /* 0xc0 */ 13,  7,  3, 14,  7, 12, 11, 11, 13,  5,  3, 13,  3,  7, 11, 10,
        /* 0xd0 */  9,  8,  7, 13,  5,  6, 14,  6,  4, 15,  6, 13,  5, 10, 14,  2,
        /* 0xe0 */  2,  8,  2,  5, 12,  9, 10,  9,  6,  8,  1,  6, 15,  4,  4, 16,
        /* 0xf0 */  5,  6,  6,  9, 15,  3,  2,  3,  7,  1, 13,  8, 10, 11,  5, 12,
    }},
}};
// clang-format on

constexpr std::size_t kPositions = 255;  // positions served by one row of the table

// Normalises a row number to 1..4 (callers pass 1..4; anything else is taken modulo 4).
int RowIndex(int row) { return ((row - 1) % 4 + 4) % 4 + 1; }

// Applies the byte rule to `n` bytes whose first byte stands at position `first_pos` (>= 1) of
// its line, with the shifts of one table row. Positions beyond 255 cycle through 1..255.
void ShiftBytes(unsigned char* data, std::size_t n, const std::array<std::uint8_t, 256>& shifts,
                std::size_t first_pos, bool decrypt) {
  std::size_t pos = (first_pos - 1) % kPositions + 1;
  while (n > 0) {
    const std::size_t run = std::min(n, kPositions + 1 - pos);  // positions pos..255
    const std::uint8_t* k = shifts.data() + pos;
    if (decrypt) {
      for (std::size_t j = 0; j < run; ++j) {
        const int b = data[j];
        const int v = b - k[j];
        data[j] = static_cast<unsigned char>(b <= 32 ? b : (v > 0 ? v : 0));
      }
    } else {
      for (std::size_t j = 0; j < run; ++j) {
        const int b = data[j];
        const int v = b + k[j];
        data[j] = static_cast<unsigned char>(b <= 32 ? b : (v < 255 ? v : 255));
      }
    }
    data += run;
    n -= run;
    pos = 1;
  }
}

// A line is streamed in pieces of at most this many bytes, so memory stays flat however long a
// line is. A line that fits in one piece is written whole or not at all.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

// Converts one piece of a line whose first byte stands at position `first_pos`, in place.
void CryptPiece(std::string& piece, const std::array<std::uint8_t, 256>& shifts,
                std::size_t first_pos, bool decrypt, bool dos_wrap) {
  // Both code-page maps work byte by byte, so applying them per piece equals applying them to
  // the whole line.
  if (dos_wrap && !decrypt) str::WinToDos(piece);
  ShiftBytes(reinterpret_cast<unsigned char*>(piece.data()), piece.size(), shifts, first_pos,
             decrypt);
  if (dos_wrap && decrypt) str::DosToWin(piece);
}

enum class LineResult { kWritten, kFailed, kLossy };

// Reads, converts and writes the current line of `input`, piece by piece. A read or write failure
// gives kFailed and its code in `error` (`reading` set for a read). A line longer than one piece that fails part-way leaves
// its first pieces in the output without a line break; it is not counted as written. With
// `check` (a scratch string), a piece whose conversion the opposite direction would not undo gives
// kLossy before that piece is written.
LineResult CryptLine(rt::TextReader& input, rt::TextWriter& output, std::string& piece,
                     const std::array<std::uint8_t, 256>& shifts, bool decrypt, bool dos_wrap,
                     std::string* check, rt::IoCode& error, bool& reading) {
  std::size_t done_bytes = 0;  // bytes of this line already handled: positions continue
  bool line_done = false;
  do {
    try {
      line_done = input.ReadLinePiece(piece, kPieceBytes);
    } catch (const rt::IoError& e) {
      error = e.code();
      reading = true;
      return LineResult::kFailed;
    }
    if (check != nullptr) *check = piece;
    CryptPiece(piece, shifts, done_bytes + 1, decrypt, dos_wrap);
    if (check != nullptr) {
      std::string back = piece;
      CryptPiece(back, shifts, done_bytes + 1, !decrypt, dos_wrap);
      if (back != *check) return LineResult::kLossy;
    }
    try {
      if (line_done && done_bytes == 0) {
        output.WriteLine(piece);
      } else {
        output.Write(piece);
        if (line_done) output.WriteLineBreak();
      }
    } catch (const rt::IoError& e) {
      error = e.code();
      return LineResult::kFailed;
    }
    done_bytes += piece.size();
  } while (!line_done);
  return LineResult::kWritten;
}

}  // namespace

const ShiftTableType& ShiftTable() { return kShiftTable; }

std::uint8_t ShiftAt(int row, std::size_t pos) {
  return kShiftTable[static_cast<std::size_t>(RowIndex(row))][(pos - 1) % kPositions + 1];
}

void ShiftLine(std::string& line, int row, bool decrypt) {
  ShiftBytes(reinterpret_cast<unsigned char*>(line.data()), line.size(),
             kShiftTable[static_cast<std::size_t>(RowIndex(row))], 1, decrypt);
}

CryptRun CryptLines(const CryptSettings& settings, rt::TextReader& input, rt::TextWriter& output) {
  const ShiftTableType& table = ShiftTable();
  CryptRun run;
  int row = 0;
  std::string piece;
  std::string check;
  for (;;) {
    if (input.Eof()) {
      run.complete = true;
      return run;
    }
    row = row % 4 + 1;  // every line takes a row, empty lines included
    switch (CryptLine(input, output, piece, table[static_cast<std::size_t>(row)], settings.decrypt,
                      settings.dos_wrap, settings.stop_when_lossy ? &check : nullptr, run.error,
                      run.error_reading)) {
      case LineResult::kWritten:
        ++run.lines;
        break;
      case LineResult::kFailed:
        return run;
      case LineResult::kLossy:
        run.lossy = true;
        return run;
    }
  }
}

std::int32_t CryptTextFile(bool Decrypt, bool DosWrap, bool InPlace, const std::string& InputName,
                           const std::string& OutputName) {
  rt::TextReader input;
  if (input.Open(InputName) != rt::kOk) return 0;  // silent: nothing created, written or deleted

  rt::TextWriter output;
  // The share rule makes this fail with code 32 when OutputName is InputName (the reader holds
  // it open), so a file is never encrypted onto itself and keeps its contents.
  if (const rt::IoCode code = output.Create(OutputName); code != rt::kOk) {
    input.Close();
    rt::ThrowIoError(code);
  }

  CryptRun run;
  try {
    run = CryptLines({.decrypt = Decrypt, .dos_wrap = DosWrap, .stop_when_lossy = false}, input,
                     output);
  } catch (...) {  // testing for the end failed
    output.CloseQuietly();
    input.Close();
    throw;
  }

  // Close failures are not reported. A failed close of the output (its final flush) does mean the
  // output is incomplete, though, so it must not be copied over the input.
  bool output_closed = true;
  try {
    output.Close();
  } catch (const rt::IoError&) {
    output_closed = false;
  }
  input.Close();

  if (run.complete && output_closed && InPlace) {
    if (CopyFileByBlocks(OutputName, InputName)) rt::os::DeleteFileQuietly(OutputName);
  }
  // Saturates rather than overflowing on inputs of more than 2^31 - 1 lines.
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(run.lines, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace perekod::files
