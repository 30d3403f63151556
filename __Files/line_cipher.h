// The keyless line cipher: every byte above the space is shifted by an entry of a fixed table
// chosen by the line's place in a cycle of four and the byte's position in its line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/io_error.h"

namespace perekod::rt {
class TextReader;
class TextWriter;
}  // namespace perekod::rt

namespace perekod::files {

// ShiftTable[row][pos]: rows 1..4, positions 1..255 (row 0 and position 0 unused, 0). Identical
// on every machine and build: stored as constants, generated once by the rule documented in
// line_cipher.cpp. Every shift lies in 1..16: encrypting moves every byte above 32 below 255,
// and decrypting any byte above 32 gives at least 17, so the floor at 0 is never reached.
using ShiftTableType = std::array<std::array<std::uint8_t, 256>, 5>;
const ShiftTableType& ShiftTable();

// The shift for a row 1..4 and a position >= 1. Positions beyond 255 cycle through entries
// 1..255: position p uses entry ((p - 1) % 255) + 1, so 256 uses entry 1, 510 entry 255, 511
// entry 1; the same rule serves both directions. A row outside 1..4 is taken modulo 4.
std::uint8_t ShiftAt(int row, std::size_t pos);

// Shifts one line in place with the shifts of `row` (1..4), position 1 being the first byte: a
// byte b of 0..32 is kept; above 32, encrypting gives min(b + k, 255) and decrypting
// max(b - k, 0). No code-page step; the length never changes.
void ShiftLine(std::string& line, int row, bool decrypt);

// The outcome of CryptLines.
struct CryptRun {
  std::uint64_t lines = 0;  // complete lines written
  bool complete = false;    // the end of the text was reached: every line is written
  rt::IoCode error = rt::kOk;  // the code of the read or write failure that ended the run
  bool error_reading = false;  // that failure was a read
  bool lossy = false;       // stop_when_lossy found a line whose round trip would change it
};

// How CryptLines runs: the direction and code-page wrap of CryptTextFile, named, and whether to
// stop before a line the opposite direction would not give back.
struct CryptSettings {
  bool decrypt = false;
  bool dos_wrap = true;
  bool stop_when_lossy = false;
};

// The cipher's loop over the rest of `input` into `output`, under the rules of CryptTextFile below
// (rows, DosWrap, lines streamed in pieces); both stay open. A line that cannot be read or written
// ends the run with its code in `error` (not raised); testing the input for its end raises
// rt::IoError. With stop_when_lossy the run stops (lossy set) before writing the first piece that
// the opposite direction would not turn back into the same bytes: encrypting, a byte saturated at
// 255 or one that the code-page wrap cannot bring back (48 of the 128 high bytes of Windows-1251:
// Ё, «, no-break space ...); decrypting, bytes that no encryption gives.
CryptRun CryptLines(const CryptSettings& settings, rt::TextReader& input, rt::TextWriter& output);

// Encrypts (Decrypt false) or decrypts InputName line by line into OutputName under the text line
// rules of runtime/text_file.h; returns the number of lines written (saturating at INT32_MAX).
//   - Lines take rows 1, 2, 3, 4, 1, ... in order, empty lines included.
//   - DosWrap: WinToDos runs over each line before it is shifted when encrypting, DosToWin after
//     it is shifted back when decrypting.
//   - InputName cannot be opened: returns 0; no file is created, written or deleted.
//   - OutputName cannot be created: raises rt::IoError after closing the input; nothing written.
//     This includes OutputName naming the input file itself (code 32, the share rule), which
//     therefore keeps its contents.
//   - Testing the input for its end fails: raises rt::IoError after closing both files.
//   - A line that cannot be read or written ends the run quietly: both files are closed, the
//     output keeps what was written, the result counts the complete lines written, and there is
//     no in-place step. Lines are streamed in pieces (at most one fill of the reader's buffer,
//     64 KiB when checked), so memory does not grow with a line's length; a line that fails
//     part-way may leave its first bytes in the output, unterminated and not counted.
//   - Failures while closing are not reported; a failed close of the output (its last flush)
//     does, however, cancel the in-place step, since the output is then incomplete.
//   - InPlace, after a complete run: CopyFileByBlocks(OutputName, InputName); when it returns
//     true OutputName is deleted (quietly), when false both files stay as they are; an
//     rt::IoError from it leaves this routine and OutputName remains.
std::int32_t CryptTextFile(bool Decrypt, bool DosWrap, bool InPlace, const std::string& InputName,
                           const std::string& OutputName);

}  // namespace perekod::files
