// Fuzzes the standard schemes' transliteration (translit/transliterator.h): the fast path
// (forward: word steps and the vector kernel of an input-chosen level; reverse: table lookups),
// fed in pieces cut at input-chosen points and fed whole, gives exactly the bytes of the
// reference path. The reverse of iso9 and gost-b is tried on the text itself and on its forward
// transliteration.
//
// Input layout: byte 0 picks the scheme, byte 1 seeds the cut points and picks the kernels; each
// further byte stands for a piece of text, so that words of Russian letters come easily: below
// 0x40 a letter А..я, 0x40..0x4F a space, ё, Ё, a Ukrainian or Belarusian letter or punctuation,
// and any other byte itself (Latin, digits, bytes that are no UTF-8).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "simd/kernels.h"
#include "translit/schemes.h"
#include "translit/transliterator.h"

namespace {

using perekod::fuzz::Check;
using perekod::translit::Direction;
using perekod::translit::Path;
using perekod::translit::Transliterator;

std::string Text(const std::uint8_t* data, std::size_t size) {
  static const char* const kOthers[16] = {" ", "ё", "Ё", "ґ", "Ґ", "є",  "Є",  "і",
                                          "І", "ї", "Ї", "ў", "Ў", "\n", ", ", "-"};
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned b = data[i];
    if (b < 0x40) {
      const char32_t cp = 0x410 + b;
      text += static_cast<char>(0xc0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (b < 0x50) {
      text += kOthers[b - 0x40];
    } else {
      text += static_cast<char>(b);
    }
  }
  return text;
}

std::string Run(perekod::translit::Scheme scheme, Direction direction, Path path,
                const std::string& text, const std::vector<std::size_t>& cuts) {
  Transliterator t(scheme, direction, path);
  std::string out;
  std::vector<char> buf;
  std::size_t at = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t end = k < cuts.size() ? std::min(cuts[k], text.size()) : text.size();
    buf.assign(Transliterator::MaxOutput(end - at), '\0');
    out.append(buf.data(), t.Convert(text.data() + at, end - at, buf.data()));
    at = end;
  }
  buf.assign(Transliterator::MaxOutput(0), '\0');
  out.append(buf.data(), t.Finish(buf.data()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto schemes = perekod::translit::AllSchemes();
  const auto scheme = schemes[data[0] % schemes.size()].scheme;
  static const std::vector<perekod::simd::Level> levels = perekod::simd::SupportedLevels();
  perekod::simd::UseLevel(levels[data[1] % levels.size()]);
  const std::string text = Text(data + 2, size - 2);
  std::uint32_t seed = data[1] * 2654435761u + 7;
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0;;) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 300;
    if (at >= text.size()) break;
    cuts.push_back(at);
  }
  const std::string reference = Run(scheme, Direction::kForward, Path::kReference, text, {});
  Check(Run(scheme, Direction::kForward, Path::kFast, text, {}) == reference,
        "fast path, whole, differs");
  Check(Run(scheme, Direction::kForward, Path::kFast, text, cuts) == reference,
        "fast path, in pieces, differs");
  if (!perekod::translit::InfoOf(scheme).reversible) return 0;
  for (const std::string& latin : {text, reference}) {
    const std::string back = Run(scheme, Direction::kReverse, Path::kReference, latin, {});
    Check(Run(scheme, Direction::kReverse, Path::kFast, latin, {}) == back,
          "fast reverse, whole, differs");
    Check(Run(scheme, Direction::kReverse, Path::kFast, latin, cuts) == back,
          "fast reverse, in pieces, differs");
  }
  return 0;
}
