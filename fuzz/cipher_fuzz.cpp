// Fuzzes the line cipher's round trip, in memory (ShiftLine) and on files (CryptTextFile).
//
// Input: the first byte picks the row (bits 0-1), the code-page wrap (bit 2) and whether the file
// form runs too (bit 3); the rest is the text. Properties checked:
//   - ShiftLine keeps the length, leaves bytes 0..32 alone, never encrypts a byte above 32 into
//     0..32, and decrypt(encrypt(b)) == b wherever b + shift <= 255 (otherwise 255 - shift);
//   - CryptTextFile encrypts and decrypts the text as a file into exactly what an independent
//     model of the text line rules and the byte rule predicts, with the same line count both ways.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "__Files/line_cipher.h"
#include "__Str/codepages.h"

namespace {

using perekod::files::CryptTextFile;
using perekod::files::ShiftAt;
using perekod::files::ShiftLine;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "cipher_fuzz: %s\n", what);
    __builtin_trap();
  }
}

// A private directory for the file form, removed at exit. The path lives in a plain array so
// that it outlives every destructor the exit handler might run after.
char g_temp_dir[] = "/tmp/perekod-cipher-fuzz-XXXXXX";

void RemoveTempDir() {
  for (const char* name : {"/plain", "/cipher", "/back"}) {
    ::unlink((std::string(g_temp_dir) + name).c_str());
  }
  ::rmdir(g_temp_dir);
}

std::string TempDir() {
  static const bool made = [] {
    Check(mkdtemp(g_temp_dir) != nullptr, "mkdtemp failed");
    std::atexit(RemoveTempDir);
    return true;
  }();
  (void)made;
  return g_temp_dir;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "cannot write temp file");
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

void CheckFileRoundTrip(const std::string& text, bool wrap) {
  const std::string plain = TempDir() + "/plain";
  const std::string cipher = TempDir() + "/cipher";
  const std::string back = TempDir() + "/back";
  WriteBytes(plain, text);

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
  Check(ReadBytes(cipher).size() == normalised_size, "cipher text size");
  const std::int32_t n2 = CryptTextFile(true, wrap, false, cipher, back);
  Check(n2 == n1, "decrypt line count");
  Check(ReadBytes(back) == expected, "file round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int row = flags % 4 + 1;
  const bool wrap = (flags & 4) != 0;
  CheckShiftLine(text, row);
  if ((flags & 8) != 0) CheckFileRoundTrip(text, wrap);
  return 0;
}
