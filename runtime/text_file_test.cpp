// Tests of TextReader and TextWriter: the line rules on real files, buffer boundaries, streaming
// pieces, output bytes, failures (full disk, missing directory, directory as file) and the share
// rule.
#include "runtime/text_file.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <share.h>
#include <stdio.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/block_file.h"
#include "runtime/io_error.h"
#include "testing/test_files.h"
#include "testing/kernel_levels.h"

namespace perekod::rt {
namespace {

using testing::Escaped;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

// The reading loop every caller uses: test for the end before every read.
Lines ReadAllLines(const std::string& path) {
  Lines lines;
  TextReader reader;
  EXPECT_EQ(reader.Open(path), kOk);
  std::string line;
  while (!reader.Eof()) {
    reader.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

// The same loop streaming each line in pieces of at most `max` bytes.
Lines ReadAllByPieces(const std::string& path, std::size_t max) {
  Lines lines;
  TextReader reader;
  EXPECT_EQ(reader.Open(path), kOk);
  std::string piece;
  while (!reader.Eof()) {
    std::string line;
    bool complete;
    do {
      complete = reader.ReadLinePiece(piece, max);
      EXPECT_LE(piece.size(), max);
      line += piece;
    } while (!complete);
    lines.push_back(line);
  }
  return lines;
}

// The same loop with zero-copy pieces: a piece never exceeds the buffer, and an incomplete one
// is never empty.
Lines ReadAllByViews(const std::string& path) {
  Lines lines;
  TextReader reader;
  EXPECT_EQ(reader.Open(path), kOk);
  std::string_view piece;
  while (!reader.Eof()) {
    std::string line;
    bool complete;
    do {
      complete = reader.ReadLinePieceView(piece);
      EXPECT_LE(piece.size(), GetTextBufferSizes().read);
      EXPECT_TRUE(complete || !piece.empty());
      line += piece;
    } while (!complete);
    lines.push_back(line);
  }
  return lines;
}

// Maps for CopyLinesTo: one that keeps CR and LF (so pairs pass through it inside a span) and
// one that moves every byte, CR and LF too (so every break is handled on its own).
void FlipLetterCase(const char* in, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    out[i] = static_cast<char>(c >= 0x40 ? c ^ 0x20 : c);
  }
}
void FlipLowBit(const char* in, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(in[i] ^ 1);
}
// Keeps CR and LF but makes them of form feed and vertical tab: the output's CR LF must not be
// taken for a break of the input.
void MakeCrLfOfFfVt(const char* in, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = in[i] == 12 ? 13 : in[i] == 11 ? 10 : in[i];
}

struct CopyMap {
  const char* name;
  TextReader::ByteRunMap map;
};
constexpr CopyMap kCopyMaps[] = {{"copy", nullptr},
                                 {"keeps CR LF", FlipLetterCase},
                                 {"moves CR LF", FlipLowBit},
                                 {"makes CR LF of other bytes", MakeCrLfOfFfVt}};

// What a loop of Eof, ReadLine, map, WriteLine makes of `lines`.
std::string MappedLines(const Lines& lines, TextReader::ByteRunMap map) {
  std::string out;
  for (const auto& l : lines) {
    std::string m = l;
    if (map != nullptr && !l.empty()) map(l.data(), m.data(), l.size());
    out += m + "\r\n";
  }
  return out;
}

// CopyLinesTo from `path` into `out_path`; the reader must end at the end of the text.
std::string CopyAll(const std::string& path, const std::string& out_path,
                    TextReader::ByteRunMap map) {
  TextReader reader;
  EXPECT_EQ(reader.Open(path), kOk);
  TextWriter writer;
  std::remove(out_path.c_str());  // a fresh file: emptying a full one may cost a disk flush
  EXPECT_EQ(writer.Create(out_path), kOk);
  reader.CopyLinesTo(writer, map);
  writer.Close();
  EXPECT_TRUE(reader.Eof());
  return ReadBytes(out_path);
}

std::string Show(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + Escaped(l) + "]";
  return out;
}

#define S(literal) std::string(literal, sizeof(literal) - 1)

struct ReaderCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

std::vector<ReaderCase> ReaderCases() {
  std::string all_but_breaks;
  for (int b = 0; b < 256; ++b) {
    if (b != 13 && b != 26) all_but_breaks += static_cast<char>(b);
  }
  return {
      {"empty file", "", {}},
      {"text without break", "abc", {"abc"}},
      {"CR LF at end gives no extra line", "abc\r\n", {"abc"}},
      {"lone CR at end", "abc\r", {"abc"}},
      {"CR LF between", "ab\r\ncd", {"ab", "cd"}},
      {"lone CR between", "ab\rcd\r", {"ab", "cd"}},
      {"two breaks give an empty line", "a\r\n\r\nb", {"a", "", "b"}},
      {"break alone", "\r\n", {""}},
      {"two lone CRs", "\r\r", {"", ""}},
      {"CR CR LF", "\r\r\n", {"", ""}},
      {"LF after CR LF is data", "\r\n\nx", {"", "\nx"}},
      {"LF CR", "a\n\rb", {"a\n", "b"}},
      {"LF only file is one line", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"lone LF", "\n", {"\n"}},
      {"Ctrl-Z alone", "\x1a", {}},
      {"Ctrl-Z at start", "\x1a" "abc\r\n", {}},
      {"Ctrl-Z in the middle of a line", "ab\x1a" "cd\r\nef", {"ab"}},
      {"Ctrl-Z after CR LF", "ab\r\n\x1a" "cd", {"ab"}},
      {"Ctrl-Z after lone CR", "ab\r\x1a\r\n", {"ab"}},
      {"Ctrl-Z at end", "ab\x1a", {"ab"}},
      {"Ctrl-Z after empty line", "\r\n\x1a", {""}},
      {"Ctrl-Z deep in a long line", std::string(40, 'a') + "\x1a" + std::string(40, 'b'),
       {std::string(40, 'a')}},
      {"Ctrl-Z after CR LF in long text", std::string(20, 'a') + "\r\nbb\r\n\x1a" + std::string(40, 'c'),
       {std::string(20, 'a'), "bb"}},
      {"lone CRs in long text", std::string(20, 'a') + "\r\r\n\rb\n" + std::string(20, 'c') + "\rd",
       {std::string(20, 'a'), "", "", "b\n" + std::string(20, 'c'), "d"}},
      {"NUL bytes", S("a\0b\r\n\0"), {S("a\0b"), S("\0")}},
      {"form feed and vertical tab end the text", "ab\x0c\x0b", {"ab\x0c\x0b"}},
      {"form feed before a lone LF", "ab\x0c\ncd\r\n\x0c\n", {"ab\x0c\ncd", "\x0c\n"}},
      {"every other byte value", all_but_breaks + "\r\n" + all_but_breaks,
       {all_but_breaks, all_but_breaks}},
  };
}

// Sets the buffer sizes of readers and writers opened within its scope.
class ScopedBufferSizes {
 public:
  explicit ScopedBufferSizes(TextBufferSizes sizes) : old_(GetTextBufferSizes()) {
    SetTextBufferSizes(sizes);
  }
  ~ScopedBufferSizes() { SetTextBufferSizes(old_); }
  ScopedBufferSizes(const ScopedBufferSizes&) = delete;
  ScopedBufferSizes& operator=(const ScopedBufferSizes&) = delete;

 private:
  TextBufferSizes old_;
};

// Every case with the default buffers and with buffers so small that each break, pair and
// Ctrl-Z of it meets a buffer edge somewhere.
TEST(TextReader, LineRules) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  const TextBufferSizes kSizes[] = {{}, {1, 1}, {2, 3}, {3, 2}, {7, 16}, {64, 5}};
  for (const TextBufferSizes& sizes : kSizes) {
    SCOPED_TRACE("buffers " + std::to_string(sizes.read) + "/" + std::to_string(sizes.write));
    const ScopedBufferSizes scoped(sizes);
    for (const auto& c : ReaderCases()) {
      SCOPED_TRACE(c.name);
      WriteBytes(path, c.bytes);
      EXPECT_EQ(Show(ReadAllLines(path)), Show(c.lines));
      for (std::size_t max : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(max);
        EXPECT_EQ(Show(ReadAllByPieces(path, max)), Show(c.lines));
      }
      EXPECT_EQ(Show(ReadAllByViews(path)), Show(c.lines));
      const auto copies = [&] {
        for (const auto& m : kCopyMaps) {
          SCOPED_TRACE(m.name);
          EXPECT_EQ(Escaped(CopyAll(path, dir.File("out.txt"), m.map)),
                    Escaped(MappedLines(c.lines, m.map)));
        }
      };
      // The span search runs its vector blocks only in fills long enough for them.
      if (sizes.read >= 64) {
        perekod::testing::ForEachKernelLevel(copies);
      } else {
        copies();
      }
    }
  }
  // A size of 0 restores the default.
  const ScopedBufferSizes scoped({5, 0});
  EXPECT_EQ(GetTextBufferSizes().read, 5u);
  EXPECT_EQ(GetTextBufferSizes().write, kTextWriteBufferSize);
}

// SkipToEndOfText leaves the reader at the end of the text from any point: the start, after a
// line, or inside a line that spans buffer fills; a closed reader raises.
TEST(TextReader, SkipToEndOfText) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  const std::string big(kTextReadBufferSize + 5, 'q');
  std::vector<ReaderCase> cases = ReaderCases();
  cases.push_back({"long lines", big + "\r\n" + big + "\x1a" + big, {big, big}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    for (int before : {0, 1, 2}) {  // 0: skip at once; 1: after one line; 2: inside the first line
      SCOPED_TRACE(before);
      TextReader reader;
      ASSERT_EQ(reader.Open(path), kOk);
      std::string s;
      if (before == 1) reader.ReadLine(s);
      if (before == 2) reader.ReadLinePiece(s, 1);
      reader.SkipToEndOfText();
      EXPECT_TRUE(reader.Eof());
      reader.ReadLine(s);
      EXPECT_EQ(s, "");
      reader.SkipToEndOfText();
      EXPECT_TRUE(reader.Eof());
    }
  }
  TextReader closed;
  try {
    closed.SkipToEndOfText();
    ADD_FAILURE() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotOpen);
  }
}

// Files built so that the interesting bytes straddle the boundary between two buffer fills.
TEST(TextReader, BufferBoundaries) {
  const std::size_t n = kTextReadBufferSize;
  const std::string fill(n - 1, 'a');  // the next byte is the last of the first buffer
  const std::string full(n, 'b');      // a line exactly as long as the buffer
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } kCases[] = {
      {"CR last of buffer, LF first of next", fill + "\r\nx", {fill, "x"}},
      {"CR last of buffer, LF first of next, then end", fill + "\r\n", {fill}},
      {"CR last of buffer, text next", fill + "\rx", {fill, "x"}},
      {"CR last of buffer, then end", fill + "\r", {fill}},
      {"CR last of buffer, Ctrl-Z next", fill + "\r\x1a" "x", {fill}},
      {"CR LF last of buffer, LF next is data", fill.substr(1) + "\r\n\nx", {fill.substr(1), "\nx"}},
      {"Ctrl-Z first of next buffer", fill + "c\x1a" "zz", {fill + "c"}},
      {"line as long as the buffer", full + "\r\n" + full, {full, full}},
      {"line longer than two buffers", full + full + "c", {full + full + "c"}},
      {"CR LF last of buffer, text next", fill.substr(1) + "\r\nx", {fill.substr(1), "x"}},
      {"CR LF last of buffer, then end", fill.substr(1) + "\r\n", {fill.substr(1)}},
      {"CR last of buffer, CR LF next", fill + "\r\r\nx", {fill, "", "x"}},
      {"LF first of next buffer is data", fill + "a\nb", {fill + "a\nb"}},
      {"Ctrl-Z right after a CR LF pair", fill.substr(2) + "\r\n\x1a", {fill.substr(2)}},
  };
  TempDir dir;
  const std::string path = dir.File("big.txt");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    const Lines got = ReadAllLines(path);
    EXPECT_TRUE(got == c.lines) << got.size() << " lines";
    for (std::size_t max : {std::size_t{1000}, n - 1, n, n + 1}) {
      SCOPED_TRACE(max);
      EXPECT_TRUE(ReadAllByPieces(path, max) == c.lines);
    }
    EXPECT_TRUE(ReadAllByViews(path) == c.lines);
    perekod::testing::ForEachKernelLevel([&] {
      for (const auto& m : kCopyMaps) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(CopyAll(path, dir.File("out.txt"), m.map) == MappedLines(c.lines, m.map));
      }
    });
  }
}

// `bytes` as a file in `dir`, copied by CopyLinesTo with every map at every kernel level, must
// give the line loop's lines, mapped.
void ExpectCopiesLikeTheLineLoop(TempDir& dir, const std::string& bytes) {
  SCOPED_TRACE(Escaped(bytes));
  const std::string path = dir.File("in.txt");
  std::remove(path.c_str());
  WriteBytes(path, bytes);
  const Lines lines = ReadAllLines(path);
  perekod::testing::ForEachKernelLevel([&] {
    for (const auto& m : kCopyMaps) {
      SCOPED_TRACE(m.name);
      EXPECT_EQ(Escaped(CopyAll(path, dir.File("out.txt"), m.map)),
                Escaped(MappedLines(lines, m.map)));
    }
  });
}

// CR LF pairs, lone CRs and lone LFs at every phase against the buffer boundary: CopyLinesTo
// must give what the line loop gives.
TEST(TextReader, CopyLinesToMatchesTheLineLoopAcrossBoundaries) {
  const std::string pattern = "ab\r\ncd\rx\n\r\n\r\re";
  TempDir dir;
  for (std::size_t shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    std::string bytes(kTextReadBufferSize - 8 + shift, 'a');
    for (int i = 0; i < 4; ++i) bytes += pattern;
    ExpectCopiesLikeTheLineLoop(dir, bytes);
  }
}

// A lone CR, a CR LF pair and a Ctrl-Z after every count of letters up to three vector blocks
// of the widest kernel: the span search must stop exactly there, also where the pair or the CR
// ends a block and the byte that decides lies in the next.
TEST(TextReader, CopyLinesToStopsAtEveryPlaceInAVectorBlock) {
  TempDir dir;
  for (const char* stop : {"\rx\r\n", "\r\nab\r\n", "\x1a"}) {
    for (std::size_t k = 0; k < 200; ++k) {
      const std::string bytes = std::string(k, 'a') + stop + std::string(70, 'b') + "\r\n";
      ExpectCopiesLikeTheLineLoop(dir, bytes);
    }
  }
}

// Random texts of letters, CR, LF and now and then a Ctrl-Z, long enough for several vector
// blocks, with every kernel: the span search must stop exactly where the line loop breaks.
TEST(TextReader, CopyLinesToMatchesTheLineLoopOnRandomTexts) {
  TempDir dir;
  std::mt19937 rng(26);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(rng() % 160, 'a');
    for (char& c : bytes) {
      const unsigned r = rng() % 100;
      c = r < 15 ? '\r' : r < 30 ? '\n' : r == 30 ? '\x1a' : static_cast<char>('a' + r % 3);
    }
    ExpectCopiesLikeTheLineLoop(dir, bytes);
  }
}

// Lines taken whole by ReadLinesView where it hands some out, and by ReadLine where it hands out
// none, are the line loop's lines, on random texts and at every buffer size, with every kernel;
// every view ends in CR LF and holds no other CR.
TEST(TextReader, ReadLinesViewHandsOutTheLineLoopsLines) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  std::mt19937 rng(27);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 200, 'a');
    for (char& c : bytes) {
      const unsigned r = rng() % 100;
      c = r < 12 ? '\r' : r < 24 ? '\n' : r == 24 ? '\x1a' : static_cast<char>('a' + r % 3);
    }
    SCOPED_TRACE(Escaped(bytes));
    std::remove(path.c_str());
    WriteBytes(path, bytes);
    const Lines want = ReadAllLines(path);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{0}}) {
      SetTextBufferSizes({size, 0});
      perekod::testing::ForEachKernelLevel([&] {
        TextReader reader;
        ASSERT_EQ(reader.Open(path), kOk);
        Lines got;
        std::string line;
        while (!reader.Eof()) {
          const std::string_view view = reader.ReadLinesView();
          if (view.empty()) {
            reader.ReadLine(line);
            got.push_back(line);
            continue;
          }
          ASSERT_TRUE(view.size() >= 2 && view.substr(view.size() - 2) == "\r\n");
          for (std::size_t at = 0; at < view.size();) {
            const std::size_t cr = view.find('\r', at);
            ASSERT_EQ(view[cr + 1], '\n');
            got.emplace_back(view.substr(at, cr - at));
            at = cr + 2;
          }
        }
        EXPECT_EQ(Show(got), Show(want)) << "buffer " << size;
      });
    }
  }
  SetTextBufferSizes({});
}

// CopyLinesTo continues the line a piece read has begun, and leaves the reader at the end.
TEST(TextReader, CopyLinesToAfterAPieceAndAtTheEnd) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  const std::string out = dir.File("out.txt");
  WriteBytes(path, "abcdef\r\ngh\x1a" "ij");
  TextReader reader;
  ASSERT_EQ(reader.Open(path), kOk);
  std::string s;
  EXPECT_FALSE(reader.ReadLinePiece(s, 2));
  TextWriter writer;
  ASSERT_EQ(writer.Create(out), kOk);
  reader.CopyLinesTo(writer, nullptr);
  EXPECT_TRUE(reader.Eof());
  reader.CopyLinesTo(writer, nullptr);  // at the end: writes nothing
  reader.ReadLine(s);
  EXPECT_EQ(s, "");
  writer.Close();
  EXPECT_EQ(ReadBytes(out), "cdef\r\ngh\r\n");
  reader.Close();
  try {
    reader.CopyLinesTo(writer, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotOpen);
  }
}

#if !defined(_WIN32)  // /dev/full, descriptors, fork
TEST(TextReader, CopyLinesToFullDiskRaisesDiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string path = dir.File("in.txt");
  WriteBytes(path, std::string(3 * kTextWriteBufferSize, 'x') + "\r\nend");
  TextReader reader;
  ASSERT_EQ(reader.Open(path), kOk);
  TextWriter writer;
  ASSERT_EQ(writer.Create("/dev/full"), kOk);
  try {
    reader.CopyLinesTo(writer, FlipLetterCase);
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
  }
  EXPECT_THROW(writer.Close(), IoError);
}

#endif

TEST(TextReader, HugeLineStreamsInBoundedPieces) {
  TempDir dir;
  const std::string path = dir.File("huge.txt");
  std::string line;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) line += static_cast<char>('a' + i % 23);
  WriteBytes(path, line + "\r\nend");
  TextReader reader;
  ASSERT_EQ(reader.Open(path), kOk);
  std::string piece;
  std::string joined;
  int pieces = 0;
  while (!reader.ReadLinePiece(piece, 4096)) {
    ASSERT_EQ(piece.size(), 4096u);
    joined += piece;
    ++pieces;
  }
  joined += piece;
  EXPECT_EQ(joined, line);
  EXPECT_GE(pieces, 767);
  reader.ReadLine(piece);
  EXPECT_EQ(piece, "end");
  EXPECT_TRUE(reader.Eof());
}

TEST(TextReader, ReadLineAfterPieceReadsTheRest) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  WriteBytes(path, "abcdef\r\ngh");
  TextReader reader;
  ASSERT_EQ(reader.Open(path), kOk);
  std::string s;
  EXPECT_FALSE(reader.ReadLinePiece(s, 2));
  EXPECT_EQ(s, "ab");
  reader.ReadLine(s);
  EXPECT_EQ(s, "cdef");
  reader.ReadLine(s);
  EXPECT_EQ(s, "gh");
  EXPECT_TRUE(reader.Eof());
  // At the end of the text a read gives an empty line and no error, and stays at the end.
  reader.ReadLine(s);
  EXPECT_EQ(s, "");
  EXPECT_TRUE(reader.ReadLinePiece(s, 5));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(reader.Eof());
}

TEST(TextReader, ReusesTheCallersCapacity) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  WriteBytes(path, bytes);
  TextReader reader;
  ASSERT_EQ(reader.Open(path), kOk);
  std::string line;
  line.reserve(100);
  const char* data = line.data();
  int count = 0;
  while (!reader.Eof()) {
    reader.ReadLine(line);
    ++count;
  }
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(line.data(), data);
}

TEST(TextReader, OpenFailuresAndClosedUse) {
  TempDir dir;
  TextReader reader;
  EXPECT_EQ(reader.Open(dir.File("missing.txt")), kFileNotFound);
#if defined(_WIN32)
  EXPECT_EQ(reader.Open(dir.File("no-dir/x.txt")), kInvalidFilename);  // ERROR_PATH_NOT_FOUND
#else
  EXPECT_EQ(reader.Open(dir.File("no-dir/x.txt")), kFileNotFound);
#endif
  EXPECT_EQ(reader.Open(dir.path()), kAccessDenied);
  EXPECT_EQ(reader.Open(""), kFileNotFound);
  EXPECT_FALSE(reader.is_open());
  std::string line;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    try {
      if (step == 0) reader.Eof();
      if (step == 1) reader.ReadLine(line);
      if (step == 2) reader.ReadLinePiece(line, 4);
      ADD_FAILURE() << "no exception";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), kFileNotOpen);
      EXPECT_STREQ(e.what(), "I/O error 103");
    }
  }
}

// A taken-over descriptor reads from its current position, is held for the share rule and is
// closed by the reader.
#if !defined(_WIN32)  // /dev/full, descriptors, fork
TEST(TextReader, OpenFdReadsFromThePosition) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  WriteBytes(path, "skip\r\nab\rcd");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 6, SEEK_SET), 6);
  TextReader reader;
  ASSERT_EQ(reader.OpenFd(fd), kOk);
  TextWriter writer;
  EXPECT_EQ(writer.Create(path), kSharingViolation);
  std::string line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "ab");
  reader.ReadLine(line);
  EXPECT_EQ(line, "cd");
  EXPECT_TRUE(reader.Eof());
  reader.Close();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by the reader
  EXPECT_EQ(reader.OpenFd(-1), kFileNotOpen);
  const int dir_fd = ::open(dir.path().c_str(), O_RDONLY);
  EXPECT_EQ(reader.OpenFd(dir_fd), kAccessDenied);
  EXPECT_FALSE(reader.is_open());
  // A descriptor that cannot be read: the end test raises the read failure.
  ASSERT_EQ(reader.OpenFd(::open(path.c_str(), O_WRONLY)), kOk);
  try {
    reader.Eof();
    ADD_FAILURE() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotOpen);  // EBADF
  }
}

TEST(TextWriter, OpenFdWritesAtThePosition) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteBytes(path, "head\r\n");
  const int ro = ::open(path.c_str(), O_RDONLY);
  TextWriter writer;
  EXPECT_EQ(writer.OpenFd(ro), kAccessDenied);
  EXPECT_FALSE(writer.is_open());
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(writer.OpenFd(fd), kOk);
  writer.WriteLine("tail");
  writer.Close();
  EXPECT_EQ(ReadBytes(path), "head\r\ntail\r\n");
}

#endif

TEST(TextWriter, WritesLinesWithCrLfAndNothingElse) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteBytes(path, std::string(200000, 'z'));  // longer than the output: must be emptied
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  const Lines lines = {"", "abc", S("a\0b"), "lf\nonly", all_bytes, ""};
  TextWriter writer;
  ASSERT_EQ(writer.Create(path), kOk);
  std::string expected;
  for (const auto& l : lines) {
    writer.WriteLine(l);
    expected += l + "\r\n";
  }
  writer.Write("stre");
  writer.Write("");
  writer.Write("amed");
  writer.WriteLineBreak();
  expected += "streamed\r\n";
  writer.Close();
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(Escaped(ReadBytes(path)), Escaped(expected));
}

TEST(TextWriter, LargeOutputRoundTrips) {
  TempDir dir;
  const std::string path = dir.File("big.txt");
  Lines lines;
  for (int i = 0; i < 20000; ++i) lines.push_back(std::string(i % 97, static_cast<char>('A' + i % 26)));
  lines.push_back(std::string(3 * kTextWriteBufferSize + 5, 'q'));  // bigger than the buffer
  lines.push_back("tail");
  {
    TextWriter writer;
    ASSERT_EQ(writer.Create(path), kOk);
    for (const auto& l : lines) writer.WriteLine(l);
    // The destructor flushes and closes.
  }
  EXPECT_TRUE(ReadAllLines(path) == lines);
}

// Reserve/Commit interleaved with Write: only committed bytes count, a reservation that is not
// committed leaves nothing, and reservations keep working across buffer flushes.
TEST(TextWriter, ReserveAndCommit) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  TextWriter writer;
  ASSERT_EQ(writer.Create(path), kOk);
  std::string expected;
  std::size_t room = 0;
  char* p = writer.Reserve(room);
  ASSERT_EQ(room, kTextWriteBufferSize);
  p[0] = 'x';  // abandoned: never committed
  writer.Write("ab");
  expected += "ab";
  for (int i = 0; expected.size() < 3 * kTextWriteBufferSize; ++i) {
    p = writer.Reserve(room);
    ASSERT_GE(room, 1u);
    const std::size_t n = std::min<std::size_t>(room, 1000 + static_cast<std::size_t>(i));
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<char>('a' + (expected.size() + k) % 26);
    for (std::size_t k = 0; k < n; ++k) expected += static_cast<char>('a' + (expected.size()) % 26);
    writer.Commit(n);
    writer.WriteLineBreak();
    expected += "\r\n";
  }
  writer.Close();
  EXPECT_TRUE(ReadBytes(path) == expected);
  try {
    writer.Reserve(room);
    ADD_FAILURE() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotOpen);
  }
}

TEST(TextWriter, EmptyFileWhenNothingWritten) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteBytes(path, "old contents");
  TextWriter writer;
  ASSERT_EQ(writer.Create(path), kOk);
  writer.Close();
  EXPECT_EQ(ReadBytes(path), "");
}

#if !defined(_WIN32)  // /dev/full, descriptors, fork
TEST(TextWriter, FullDiskRaisesDiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // A short line stays in the buffer until the close reports the failure.
  {
    TextWriter writer;
    ASSERT_EQ(writer.Create("/dev/full"), kOk);
    writer.WriteLine("short");
    try {
      writer.Close();
      FAIL() << "no exception";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), kDiskFull);
      EXPECT_STREQ(e.what(), "Disk full");
    }
    EXPECT_FALSE(writer.is_open());
  }
  // Output beyond the buffer fails while writing; later writes keep failing.
  {
    TextWriter writer;
    ASSERT_EQ(writer.Create("/dev/full"), kOk);
    const std::string line(1000, 'x');
    int raised = 0;
    for (std::size_t i = 0; i < 2 * kTextWriteBufferSize / line.size(); ++i) {
      try {
        writer.WriteLine(line);
      } catch (const IoError& e) {
        EXPECT_EQ(e.code(), kDiskFull);
        ++raised;
      }
    }
    EXPECT_GT(raised, 0);
    EXPECT_THROW(writer.Close(), IoError);
    writer.CloseQuietly();  // closed already: nothing happens
  }
}

#endif

TEST(TextWriter, CreateFailures) {
  TempDir dir;
  TextWriter writer;
  WriteBytes(dir.File("plain.txt"), "");
  const struct {
    const char* name;
    std::string path;
    int code;
  } kCases[] = {
      {"missing directory", dir.File("no-dir/out.txt"), kInvalidFilename},
      {"directory as file", dir.path(), kAccessDenied},
      {"file as directory", dir.File("plain.txt/out.txt"), kInvalidFilename},
      {"empty name", "", kFileNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writer.Create(c.path), c.code);
    EXPECT_FALSE(writer.is_open());
  }
  EXPECT_FALSE(os::FileExists(dir.File("no-dir")));
  try {
    writer.WriteLine("x");
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotOpen);
  }
  writer.Close();  // closing a writer that is not open does nothing
}

// A reader of this process keeps its file from being created anew, under any name of that file.
TEST(ShareRule, ReaderBlocksCreateUnderEveryName) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  const std::string link = dir.File("hard-link.txt");
  const std::string symlink = dir.File("sym-link.txt");
  const std::string other = dir.File("other.txt");
  WriteBytes(path, "keep\r\nme\r\n");
  WriteBytes(other, "other");
  std::filesystem::create_hard_link(path, link);
#if defined(_WIN32)
  const std::string& symlink_or_path = path;  // symbolic links need a privilege on Windows
#else
  std::filesystem::create_symlink(path, symlink);
  const std::string& symlink_or_path = symlink;
#endif

  TextReader first;
  TextReader second;
  ASSERT_EQ(first.Open(path), kOk);
  ASSERT_EQ(second.Open(link), kOk);
  for (const std::string& name : {path, link, symlink_or_path, dir.path() + "/./in.txt"}) {
    SCOPED_TRACE(name);
    TextWriter writer;
    EXPECT_EQ(writer.Create(name), kSharingViolation);
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(IoErrorMessage(kSharingViolation), "I/O error 32");
    BlockFile block;
    EXPECT_EQ(block.Create(name), kSharingViolation);
    EXPECT_FALSE(block.is_open());
  }
  EXPECT_EQ(ReadBytes(path), "keep\r\nme\r\n");

  // The readers still read the intact file.
  std::string line;
  first.ReadLine(line);
  EXPECT_EQ(line, "keep");

  // Other files are not affected, and one reader closing leaves the other's hold.
  TextWriter writer;
  EXPECT_EQ(writer.Create(other), kOk);
  writer.Close();
  first.Close();
  EXPECT_EQ(writer.Create(path), kSharingViolation);
  second.Close();
  EXPECT_EQ(writer.Create(path), kOk);
  writer.WriteLine("new");
  writer.Close();
  EXPECT_EQ(ReadBytes(path), "new\r\n");
}

#if !defined(_WIN32)  // /dev/full, descriptors, fork
// A reader in another process (another copy of this program) refuses the create the same way.
TEST(ShareRule, ReaderInAnotherProcessBlocksCreate) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  WriteBytes(path, "keep\r\n");
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TextReader reader;
    const char status = reader.Open(path) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &status, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    _exit(0);
  }
  char status = 0;
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  EXPECT_EQ(status, 'y');
  TextWriter writer;
  EXPECT_EQ(writer.Create(path), kSharingViolation);
  BlockFile block;
  EXPECT_EQ(block.Create(path), kSharingViolation);
  EXPECT_EQ(ReadBytes(path), "keep\r\n");
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_EQ(writer.Create(path), kOk);
  writer.Close();
  EXPECT_EQ(ReadBytes(path), "");
}

#endif

#if defined(_WIN32)
// On Windows the share rule holds against every program: a file read as text may be read by
// others but not written, and a file another program holds without write sharing cannot be
// created anew.
TEST(ShareRule, WindowsKeepsEveryWriterOut) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  WriteBytes(path, "keep\r\n");
  {
    TextReader reader;
    ASSERT_EQ(reader.Open(path), kOk);
    FILE* other_reader = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    EXPECT_NE(other_reader, nullptr);
    if (other_reader != nullptr) std::fclose(other_reader);
    FILE* other_writer = _fsopen(path.c_str(), "ab", _SH_DENYNO);
    EXPECT_EQ(other_writer, nullptr);
    if (other_writer != nullptr) std::fclose(other_writer);
  }
  FILE* holder = _fsopen(path.c_str(), "rb", _SH_DENYWR);
  ASSERT_NE(holder, nullptr);
  TextWriter writer;
  EXPECT_EQ(writer.Create(path), kSharingViolation);
  BlockFile block;
  EXPECT_EQ(block.Create(path), kSharingViolation);
  std::fclose(holder);
  EXPECT_EQ(ReadBytes(path), "keep\r\n");
  EXPECT_EQ(writer.Create(path), kOk);
  writer.Close();
  EXPECT_EQ(ReadBytes(path), "");
}
#endif

TEST(ShareRule, ReopeningReaderReleasesItsOldFile) {
  TempDir dir;
  const std::string a = dir.File("a.txt");
  const std::string b = dir.File("b.txt");
  WriteBytes(a, "a");
  WriteBytes(b, "b");
  TextWriter writer;
  {
    TextReader reader;
    ASSERT_EQ(reader.Open(a), kOk);
    ASSERT_EQ(reader.Open(b), kOk);  // closes a
    EXPECT_EQ(writer.Create(a), kOk);
    writer.Close();
    EXPECT_EQ(writer.Create(b), kSharingViolation);
    EXPECT_EQ(reader.Open(dir.File("missing")), kFileNotFound);  // closes b
    EXPECT_EQ(writer.Create(b), kOk);
    writer.Close();
    ASSERT_EQ(reader.Open(a), kOk);
  }  // the destructor releases a
  EXPECT_EQ(writer.Create(a), kOk);
  writer.Close();
}

}  // namespace
}  // namespace perekod::rt
