// Fuzzes the line cipher's round trip, in memory (ShiftLine) and on files (CryptTextFile).
//
// Input: the first byte picks the row (bits 0-1), the code-page wrap (bit 2), whether the file
// form runs too (bit 3) and the reader's and writer's buffer sizes for it (bits 4-7: from one
// byte, so that lines cross many buffer edges); the rest is the text. Properties checked:
//   - ShiftLine keeps the length, leaves bytes 0..32 alone, never encrypts a byte above 32 into
//     0..32, and decrypt(encrypt(b)) == b wherever b + shift <= 255 (otherwise 255 - shift);
//   - ShiftLine gives the plain loop's bytes with every kernel level the machine has;
//   - CryptTextFile encrypts and decrypts the text as a file into exactly what an independent
//     model of the text line rules and the byte rule predicts, with the same line count both ways.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "__Files/line_cipher.h"
#include "__Str/codepages.h"
#include "fuzz/fuzz_files.h"
#include "runtime/text_file.h"
#include "simd/kernels.h"

namespace {

using perekod::files::CryptTextFile;
using perekod::files::ShiftAt;
using perekod::files::ShiftLine;

using perekod::fuzz::Check;
using perekod::fuzz::FuzzFile;
using perekod::fuzz::ReadFile;
using perekod::fuzz::WriteFile;

// The text line rules, written out independently: CR or CR LF ends a line, Ctrl-Z ends the text,
// text after the last break is a last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes seen since the last break
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 26) break;
    if (c == 13) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < text.size() && text[i + 1] == 10) ++i;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

// What one byte at `pos` of a line in `row` becomes after encrypting and decrypting.
std::uint8_t RoundTripByte(std::uint8_t b, int row, std::size_t pos, bool wrap) {
  if (wrap) perekod::str::WinToDosChar(b);
  if (b > 32) {
    const int k = ShiftAt(row, pos);
    if (b + k > 255) b = static_cast<std::uint8_t>(255 - k);
  }
  if (wrap) perekod::str::DosToWinChar(b);
  return b;
}

void CheckShiftLine(const std::string& text, int row) {
  std::string up = text;
  ShiftLine(up, row, false);
  std::string down = up;
  ShiftLine(down, row, true);
  Check(up.size() == text.size() && down.size() == text.size(), "ShiftLine changed the length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int b = static_cast<unsigned char>(text[i]);
    const int u = static_cast<unsigned char>(up[i]);
    const int d = static_cast<unsigned char>(down[i]);
    const int k = ShiftAt(row, i + 1);
    Check(k >= 1 && k <= 16, "shift out of range");
    if (b <= 32) {
      Check(u == b && d == b, "byte 0..32 changed");
    } else {
      Check(u > 32, "encryption produced a byte 0..32");
      Check(d == (b + k <= 255 ? b : 255 - k), "round trip of one byte");
    }
  }
}

void CheckKernelLevels(const std::string& text, int row) {
  static const std::vector<perekod::simd::Level> levels = perekod::simd::SupportedLevels();
  std::string want[2] = {text, text};
  {
    const perekod::simd::ScopedLevel plain(perekod::simd::Level::kPlain);
    ShiftLine(want[0], row, false);
    ShiftLine(want[1], row, true);
  }
  for (const perekod::simd::Level level : levels) {
    const perekod::simd::ScopedLevel scoped(level);
    for (const bool decrypt : {false, true}) {
      std::string got = text;
      ShiftLine(got, row, decrypt);
      Check(got == want[decrypt ? 1 : 0], "a kernel level differs from the plain loop");
    }
  }
}

void CheckFileRoundTrip(const std::string& text, bool wrap) {
  static const std::string plain = FuzzFile("plain");
  static const std::string cipher = FuzzFile("cipher");
  static const std::string back = FuzzFile("back");
  WriteFile(plain, text);

  const std::vector<std::string> lines = SplitLines(text);
  std::string expected;
  std::size_t normalised_size = 0;
  int row = 0;
  for (const std::string& line : lines) {
    row = row % 4 + 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
      expected.push_back(static_cast<char>(
          RoundTripByte(static_cast<std::uint8_t>(line[i]), row, i + 1, wrap)));
    }
    expected += "\r\n";
    normalised_size += line.size() + 2;
  }

  const std::int32_t n1 = CryptTextFile(false, wrap, false, plain, cipher);
  Check(n1 == static_cast<std::int32_t>(lines.size()), "encrypt line count");
  Check(ReadFile(cipher).size() == normalised_size, "cipher text size");
  const std::int32_t n2 = CryptTextFile(true, wrap, false, cipher, back);
  Check(n2 == n1, "decrypt line count");
  Check(ReadFile(back) == expected, "file round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int row = flags % 4 + 1;
  const bool wrap = (flags & 4) != 0;
  CheckShiftLine(text, row);
  CheckKernelLevels(text, row);
  if ((flags & 8) != 0) {
    constexpr std::size_t kSizes[16] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 31, 64, 100, 255, 4096, 8192};
    perekod::rt::SetTextBufferSizes({kSizes[flags >> 4], kSizes[(flags >> 4) ^ 5]});
    CheckFileRoundTrip(text, wrap);
  }
  return 0;
}
