// Fuzzes line transliteration: the single-pass TranslitLine against the literal rule built on
// ExtractWord (lines of fewer than 255 words, which a one-byte index can name), and the
// streaming LineTransliterator, fed the line in pieces cut at input-chosen points (into a string
// and into caller memory), against TranslitLine on every line; the whole-lines path
// (RegularLinesEnd and TranslitBytes) against TranslitLine line by line, and the chosen kernels
// against the plain loop.
//
// Input layout: byte 0 seeds the cut points and picks the vector kernels (among those the machine
// has), the rest is the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "__Str/translit.h"
#include "__Str/words.h"
#include "simd/kernels.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::size_t CountWords(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ' ' && (i == 0 || s[i - 1] == ' ')) ++n;
  }
  return n;
}

std::string LiteralTranslitLine(const std::string& line) {
  if (line.empty()) return line;
  perekod::str::ByteSet space;
  space.set(' ');
  std::string out;
  for (int index = 1; index <= 255; ++index) {
    std::string word;
    if (!perekod::str::ExtractWord(space, line, static_cast<std::uint8_t>(index), word)) break;
    perekod::str::TranslitWord(word);
    out += ' ';
    out += word;
  }
  perekod::str::TrimSpaces(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::vector<perekod::simd::Level> levels = perekod::simd::SupportedLevels();
  perekod::simd::UseLevel(levels[data[0] % levels.size()]);
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string fast = line;
  perekod::str::TranslitLine(fast);
  Check(fast.empty() || (fast.front() != ' ' && fast.back() != ' '));
  if (CountWords(line) < 255) Check(fast == LiteralTranslitLine(line));

  // The streaming form, fed the line in pieces: appending to a string, then (reusing the object
  // after Finish) into caller memory of exactly RoomFor bytes, where ASan sees any overrun.
  using perekod::str::LineTransliterator;
  LineTransliterator t;
  std::vector<char> room;
  for (int pass = 0; pass < 2; ++pass) {
    std::string streamed = "#";
    std::string_view rest = line;
    while (!rest.empty()) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t cut = (seed >> 8) % (rest.size() + 1);
      std::string_view piece = rest.substr(0, cut);
      rest.remove_prefix(cut);
      if (pass == 0) {
        t.Feed(piece, streamed);
        continue;
      }
      streamed.append(static_cast<std::size_t>(t.TakeSpaces(piece)), ' ');
      room.assign(LineTransliterator::RoomFor(piece.size()), '\0');
      char* end = t.Feed(piece, room.data());
      streamed.append(room.data(), end);
    }
    t.Finish(streamed);
    Check(streamed == "#" + fast);
  }

  // Whole lines at once: the input's CRs made line breaks (CR LF), the regular prefix mapped byte
  // by byte must be those lines through TranslitLine, each followed by CR LF; and the byte map
  // of the chosen kernels must be the plain loop's, within memory of exactly twice the input.
  std::string lines;
  std::vector<std::string> split(1);
  for (const char c : line) {
    if (c == '\r') {
      lines += split.back() + "\r\n";
      split.emplace_back();
    } else {
      split.back() += c;
    }
  }
  lines += split.back() + "\r\n";
  const std::size_t regular = perekod::str::RegularLinesEnd(lines);
  Check(regular == 0 || lines.compare(regular - 2, 2, "\r\n") == 0);
  std::vector<char> mapped(2 * lines.size());
  const char* mapped_end =
      perekod::str::TranslitBytes(std::string_view(lines).substr(0, regular), mapped.data());
  std::string by_lines;
  for (std::size_t at = 0, k = 0; at < regular; ++k) {
    std::string one = split[k];
    perekod::str::TranslitLine(one);
    by_lines += one + "\r\n";
    at += split[k].size() + 2;
  }
  Check(std::string_view(mapped.data(), static_cast<std::size_t>(mapped_end - mapped.data())) ==
        by_lines);
  const char* all_end = perekod::str::TranslitBytes(lines, mapped.data());
  const std::string chosen(mapped.data(), static_cast<std::size_t>(all_end - mapped.data()));
  {
    const perekod::simd::ScopedLevel plain(perekod::simd::Level::kPlain);
    all_end = perekod::str::TranslitBytes(lines, mapped.data());
  }
  Check(chosen ==
        std::string_view(mapped.data(), static_cast<std::size_t>(all_end - mapped.data())));
  return 0;
}
