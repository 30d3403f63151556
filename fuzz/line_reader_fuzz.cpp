// Fuzzer for the text line reader and writer: the input becomes a file, TextReader reads it with
// a mix of whole lines, bounded pieces and extra end tests, and the result must match a plain
// reference model of the line rules. The lines are then written back with TextWriter and the
// file's bytes checked.
//
// Input layout: byte 0 picks the piece size and the padding, byte 1 seeds the mix of calls, the
// rest is the file. With padding, the file is preceded by enough filler that the fuzzed bytes
// straddle the boundary between the reader's first and second buffer fill.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/text_file.h"

namespace {

using perekod::rt::kTextReadBufferSize;
using perekod::rt::TextReader;
using perekod::rt::TextWriter;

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

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    abort();
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "cannot create the temporary file");
  Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "short fwrite");
  Check(std::fclose(f) == 0, "fclose");
}

std::string ReadFile(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr, "cannot open the temporary file");
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

const std::string& TempPath(const char* suffix) {
  static std::string base;
  if (base.empty()) base = "/tmp/perekod-line-fuzz-" + std::to_string(::getpid());
  static std::string in = base + ".in";
  static std::string out = base + ".out";
  return suffix[0] == 'i' ? in : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t max = 1 + (data[0] & 0x0f);
  const bool pad = (data[0] & 0x80) != 0;
  std::uint32_t mix = data[1] * 2654435761u;
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t fill = 0;
  if (pad) {
    fill = kTextReadBufferSize - (data[0] & 0x70) / 16 - 1;
    bytes = std::string(fill, 'p') + bytes;
  }
  const std::vector<std::string> expected = ReferenceLines(bytes);
  const std::string& in = TempPath("in");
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
        // The filler is taken in one piece that stops just short of the buffer boundary.
        const std::size_t limit = fill != 0 && got.empty() && line.empty() ? fill - max : max;
        const bool complete = reader.ReadLinePiece(piece, limit);
        Check(piece.size() <= limit, "piece longer than max");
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
  const std::string& out = TempPath("out");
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
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  return 0;
}
