// Pane text rules shared by the real window and the tests' fake window.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace perekod::rt {
class TextReader;
}  // namespace perekod::rt

namespace perekod::app {

// Bytes a pane holds at most. A whole load beyond it fails with "Text exceeds memo capacity";
// a line-by-line fill stops quietly at it.
inline constexpr std::size_t kPaneCapacity = std::size_t{64} << 20;

// A failure of a pane operation ("Cannot open file <path>", "Text exceeds memo capacity").
class PaneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loading a whole file into a pane: reads `path` whole (other writers kept out while reading),
// turns every line break into CR LF (CR LF stays one break; a lone CR and a lone LF each become
// one) and cuts the text at its first NUL. Throws PaneError("Cannot open file <path>") when the
// file cannot be opened and PaneError("Text exceeds memo capacity") when the result would exceed
// kPaneCapacity bytes (a file larger than that is refused before it is read). A read failure
// part-way raises rt::IoError.
std::string ReadFileForPane(const std::string& path);

// The shown form of one appended line: the bytes up to the first NUL.
std::string_view ShownLine(std::string_view bytes);

// ShownLine(bytes), and in `crlf` whether that shown part holds a CR LF. One vectorised pass for
// NUL or CR settles both for a line read from a text, which holds no CR.
std::string_view ShownLineAndCrLf(std::string_view bytes, bool& crlf);

// The bytes a pane shows as the given UTF-8 text: the pane shows bytes as Windows-1251
// characters, so the program's own Russian texts are turned into that code page before they are
// appended. Every character of Windows-1251 becomes its byte; any other character, and each byte
// of a malformed sequence, becomes '?'.
std::string PaneBytesFromUtf8(std::string_view utf8);

}  // namespace perekod::app
