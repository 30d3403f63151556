// Fuzzer for the text line reader and writer: the input becomes a file, TextReader reads it with
// a mix of whole lines, bounded pieces, zero-copy pieces and extra end tests, and the result must
// match a plain reference model of the line rules. The lines are then written back with
// TextWriter and the file's bytes checked, and the file is copied once more by CopyLinesTo through
// a map and compared with what the line loop makes of it.
//
// Reader and writer buffers are set small (from one byte), so a short input meets the buffer
// edges at every phase: a CR LF pair or a Ctrl-Z split between two fills, a line longer than many
// fills, output flushed in the middle of a line.
//
// Input layout: byte 0 picks the piece size (bits 0-3) and the read buffer size (bits 4-7), byte 1
// seeds the mix of calls, byte 2 picks the write buffer size (bits 0-2) and the vector kernels
// (bits 3-7, among those the machine has), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "runtime/text_file.h"
#include "simd/kernels.h"

namespace {

using perekod::fuzz::Check;
using perekod::fuzz::FuzzFile;
using perekod::fuzz::ReadFile;
using perekod::fuzz::WriteFile;
using perekod::rt::TextReader;
using perekod::rt::TextWriter;

// Up to more than any input holds (one fill takes it all); the program's own sizes are left to
// the tests, since a quarter-megabyte allocation per input would slow the fuzzer tenfold.
constexpr std::size_t kReadSizes[16] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 8192};
constexpr std::size_t kWriteSizes[8] = {1, 2, 3, 5, 8, 16, 64, 8192};

// The line rules, written as plainly as possible.
std::vector<std::string> ReferenceLines(const std::string& d) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  for (;;) {
    if (i >= d.size() || d[i] == 26) break;  // the end test before every read
    std::string line;
    while (i < d.size() && d[i] != 13 && d[i] != 26) line += d[i++];
    if (i < d.size() && d[i] == 13) {
      ++i;
      if (i < d.size() && d[i] == 10) ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// Maps for CopyLinesTo: none, one that keeps CR and LF, one that moves them.
void FlipHighCase(const char* in, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    out[i] = static_cast<char>(c >= 0x80 ? c ^ 0x20 : c);
  }
}
void FlipLowBit(const char* in, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(in[i] ^ 1);
}
constexpr TextReader::ByteRunMap kMaps[3] = {nullptr, FlipHighCase, FlipLowBit};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t max = 1 + (data[0] & 0x0f);
  const std::size_t read_size = kReadSizes[data[0] >> 4];
  std::uint32_t mix = data[1] * 2654435761u;
  perekod::rt::SetTextBufferSizes({read_size, kWriteSizes[data[2] & 7]});
  static const std::vector<perekod::simd::Level> levels = perekod::simd::SupportedLevels();
  perekod::simd::UseLevel(levels[(data[2] >> 3) % levels.size()]);
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::vector<std::string> expected = ReferenceLines(bytes);
  static const std::string in = FuzzFile("in");
  static const std::string out = FuzzFile("out");
  WriteFile(in, bytes);

  std::vector<std::string> got;
  {
    TextReader reader;
    Check(reader.Open(in) == 0, "open");
    std::string piece;
    std::string line;
    while (!reader.Eof()) {
      line.clear();
      for (;;) {
        mix = mix * 1103515245u + 12345u;
        const unsigned op = (mix >> 16) % 4;
        if (op == 0) {
          reader.ReadLine(piece);
          line += piece;
          break;
        }
        if (op == 1) reader.Eof();  // an extra end test changes nothing
        if (op == 2) {  // a zero-copy piece: never empty unless it completes the line
          std::string_view view;
          const bool complete = reader.ReadLinePieceView(view);
          Check(complete || !view.empty(), "an empty piece that does not complete the line");
          Check(view.size() <= read_size, "view longer than the buffer");
          line += view;
          if (complete) break;
          continue;
        }
        const bool complete = reader.ReadLinePiece(piece, max);
        Check(piece.size() <= max, "piece longer than max");
        line += piece;
        if (complete) break;
      }
      got.push_back(line);
      Check(got.size() <= expected.size(), "more lines than the model");
    }
    reader.ReadLine(piece);
    Check(piece.empty(), "a read at the end gave bytes");
    Check(reader.Eof(), "end did not stay");
  }
  Check(got == expected, "lines differ from the model");

  // Writing the lines back gives each line plus CR LF, and reading that gives the lines again.
  std::string written;
  {
    TextWriter writer;
    Check(writer.Create(out) == 0, "create");
    for (const auto& l : expected) {
      if (l.size() % 2 == 0) {
        writer.WriteLine(l);
      } else {
        writer.Write(l.substr(0, l.size() / 2));
        writer.Write(l.substr(l.size() / 2));
        writer.WriteLineBreak();
      }
      written += l + "\r\n";
    }
    writer.Close();
  }
  Check(ReadFile(out) == written, "written bytes differ");
  Check(ReferenceLines(written) == expected, "written lines differ");

  // CopyLinesTo, optionally after a first piece, must write what the line loop writes for the
  // rest of the text, whichever kind of map it is given.
  {
    const unsigned choice = data[1] & 7;
    const TextReader::ByteRunMap map = kMaps[choice % 3];
    TextReader reader;
    Check(reader.Open(in) == 0, "open for the copy");
    std::size_t consumed = 0;
    if (choice >= 4 && !reader.Eof()) {
      std::string piece;
      const bool complete = reader.ReadLinePiece(piece, max);
      consumed = piece.size();
      if (complete && consumed < bytes.size() && bytes[consumed] == 13) {
        ++consumed;
        if (consumed < bytes.size() && bytes[consumed] == 10) ++consumed;
      }
    }
    TextWriter writer;
    Check(writer.Create(out) == 0, "create for the copy");
    reader.CopyLinesTo(writer, map);
    writer.Close();
    Check(reader.Eof(), "the copy did not end at the end of the text");
    std::string model;
    for (std::string l : consumed == 0 ? expected : ReferenceLines(bytes.substr(consumed))) {
      if (map != nullptr && !l.empty()) map(l.data(), l.data(), l.size());
      model += l + "\r\n";
    }
    Check(ReadFile(out) == model, "copied bytes differ from the line loop");
  }
  return 0;
}
