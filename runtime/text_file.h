// Text-line files: the reader and writer every line-by-line step of the program uses.
//
// Reading rules: a line ends at CR (byte 13), which is not part of the line; an LF directly after
// that CR is consumed with it, so CR LF and a lone CR each end one line. An LF not after a CR is an
// ordinary byte. Byte 26 (Ctrl-Z) ends the text wherever it stands: Eof() is true as soon as the
// next unread byte is 26, a line being read stops before it, and nothing after it is read. Text
// after the last break is a last line; a break at the very end yields no extra line; an empty file
// yields no lines. Lines have no length limit.
//
// Writing rules: creating empties an existing file; each line is written byte for byte plus CR LF;
// nothing else is ever added. Output is buffered; after a failure part-way the file holds a prefix
// of what was written.
//
// Share rule: while a TextReader holds a file open, creating or replacing that same file (same
// device and inode) through TextWriter::Create or BlockFile::Create fails with code 32 and leaves
// the file as it was. Readers open their file under the operating-system seam's share rule
// (runtime/os.h): on Windows no program may write it meanwhile; on POSIX systems other copies of
// this program meet the same refusal through an advisory lock, other programs are not kept out.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/io_error.h"
#include "runtime/os.h"

namespace perekod::rt {

// Size of the buffer each TextReader reads through (one read() call fills at most this much).
inline constexpr std::size_t kTextReadBufferSize = 256 * 1024;
// Size of the buffer each TextWriter collects output in before one write() call.
inline constexpr std::size_t kTextWriteBufferSize = 256 * 1024;

// The buffer sizes that readers and writers take when they open or create a file, process-wide;
// one already open keeps its size until it is closed. The defaults above serve the program;
// tests and fuzzers set small sizes (1 byte and up) so that short inputs meet every buffer edge.
struct TextBufferSizes {
  std::size_t read = kTextReadBufferSize;
  std::size_t write = kTextWriteBufferSize;
};
TextBufferSizes GetTextBufferSizes() noexcept;
// A size of 0 stands for its default.
void SetTextBufferSizes(TextBufferSizes sizes) noexcept;

class TextWriter;

class TextReader {
 public:
  TextReader();
  ~TextReader();  // closes quietly
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Silent check: opens `path` for reading; returns 0, or the runtime's code of the failure
  // (a directory gives 5). On failure the reader stays closed.
  [[nodiscard]] IoCode Open(const std::string& path) noexcept;
  // Silent check: takes over the open handle `fd` (for example a dup of standard input) and
  // reads from its current position; Close closes it. Returns 0, or the runtime's code (a
  // directory gives 5); on failure `fd` is closed and the reader stays closed. The file counts as
  // held for the share rule, like one opened by path (on POSIX systems; see os::File::HoldAsText).
  [[nodiscard]] IoCode OpenFd(os::NativeHandle fd) noexcept;
  bool is_open() const noexcept;

  // True when the next unread byte is 26 or the physical end of the file. Raises IoError on a
  // read failure, or with code 103 when the reader is not open.
  bool Eof();

  // Reads the next line, without its break, into `line` (replacing its content). At the end of
  // the text `line` becomes empty. Raises IoError on a read failure or when not open.
  void ReadLine(std::string& line);

  // Streams the current line in pieces for callers that must not hold a whole line: reads at
  // most `max` (> 0) bytes of the current line into `piece` (replacing its content). Returns true
  // when this piece completes the line (its break was consumed or the text ended), false when
  // more of the same line follows. Calling ReadLine after a partial piece reads the rest of it.
  bool ReadLinePiece(std::string& piece, std::size_t max);

  // ReadLinePiece without a copy: `piece` views the next bytes of the current line inside the
  // reader's buffer, as many as one buffer fill holds (at most the reader's buffer size), and stays
  // valid until the next call on this reader. Returns true when this piece completes the line;
  // when it returns false the piece is never empty and the next call continues the same line
  // (possibly with an empty rest). At the end of the text the piece is empty and the result true.
  bool ReadLinePieceView(std::string_view& piece);

  // Whole lines without a copy, for callers that convert many lines at once: views the next
  // complete lines inside the reader's buffer, each ended by CR LF inside the view, as many as
  // the buffer holds before a line that is not complete there, one ended by a lone CR, or a
  // Ctrl-Z. Every CR in the view is one of those pairs, so the view's lines are exactly what
  // ReadLine would hand out for them. Empty when the next line is no such line (read it with
  // ReadLine or ReadLinePieceView) or at the end of the text. Valid until the next call.
  std::string_view ReadLinesView();

  // A per-byte map for CopyLinesTo: out[i] becomes the map of in[i] for i < n (n > 0); `out`
  // is either `in` itself (in place) or does not overlap it. The map must not depend on where a
  // byte stands.
  using ByteRunMap = void (*)(const char* in, char* out, std::size_t n);

  // Copies the rest of the text to `target`: every line, its bytes passed through `map` (nullptr
  // copies them), followed by CR LF -- byte for byte what a loop of Eof, ReadLine, map the line,
  // WriteLine makes (an empty line gives a bare CR LF), and the reader ends in the same state
  // (Eof() true). Works on whole buffer fills: when `map` keeps CR and LF unchanged, a CR LF pair
  // inside a fill passes through the map with its neighbours, so the map runs over long spans,
  // in place in the read buffer, and such spans go to the file without another copy (see
  // Write). Memory stays bounded whatever the line length. Raises IoError on a read or write
  // failure (the target then holds a prefix of the output) or when the reader is not open.
  void CopyLinesTo(TextWriter& target, ByteRunMap map);

  // Reads on to the end of the text (the first byte 26, or the physical end) without handing out
  // any line; afterwards Eof() is true. A read failure raises IoError, as it would in a loop of
  // Eof and ReadLine; so does a reader that is not open.
  void SkipToEndOfText();

  void Close() noexcept;

 private:
  // Takes over an opened and held file; sets up the buffer.
  IoCode Take(os::File file) noexcept;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TextWriter {
 public:
  TextWriter();
  ~TextWriter();  // closes quietly (flushing what it can)
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Silent check: creates `path` for writing, emptying an existing file (the share rule above
  // applies). Returns 0 or the runtime's code; on failure the writer stays closed.
  [[nodiscard]] IoCode Create(const std::string& path) noexcept;
  // Silent check: takes over the open handle `fd` (for example a dup of standard output) and
  // writes at its current position; nothing is emptied and the share rule is not consulted.
  // Close closes it. Returns 0, or the runtime's code when `fd` is not open for writing (on
  // failure `fd` is closed and the writer stays closed).
  [[nodiscard]] IoCode OpenFd(os::NativeHandle fd) noexcept;
  bool is_open() const noexcept;

  // Writes `line` followed by CR LF. Raises IoError on failure (101 on a full disk, 103 when not
  // open).
  void WriteLine(std::string_view line);
  // Writes bytes of the current line without a break (for streamed lines); WriteLineBreak ends it.
  // Pieces of at least half the buffer go to the file at once, after what is buffered.
  void Write(std::string_view bytes);
  void WriteLineBreak();

  // Direct output for producers that make bytes in place: returns a pointer to `room` (>= 1)
  // writable bytes after the buffered output, flushing the buffer first when it is full. The
  // bytes count as written only once Commit(n), n <= room, is called; any other call on the
  // writer in between abandons the reservation. Raises IoError like Write.
  char* Reserve(std::size_t& room);
  void Commit(std::size_t n) noexcept;

  // Flushes and closes. Raises IoError when the flush or the close fails; the file is closed in
  // either case.
  void Close();
  void CloseQuietly() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace perekod::rt
