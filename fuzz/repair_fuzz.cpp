// Fuzzes mojibake repair through its stream: any bytes, fed in pieces cut at input-chosen points
// (with a small line bound, so that long lines are met too), against what holds whatever the
// letter model decides:
//   - the output equals the output of the whole text fed at once, that with passing stretches
//     given as views of the input, and that of the repair on two threads in small chunks;
//   - line ends survive: the output has as many LF bytes as the input, and when no line was
//     changed the output is the input, byte for byte;
//   - every changed line is valid UTF-8 (repair writes nothing else).
//
// Input layout: byte 0 seeds the cut points, the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "repair/parallel_stream.h"
#include "repair/stream.h"
#include "transcode/utf8_validator.h"

namespace {

using perekod::fuzz::Check;
using perekod::repair::ParallelRepairStream;
using perekod::repair::RepairStream;
using perekod::repair::SpareCores;

constexpr std::size_t kSmallBound = 300;

// `text` through `stream` in pieces of 1 to 97 bytes (by `seed`); the count of lines it changed
// in `changed`.
template <class Stream>
std::string FeedInPieces(Stream& stream, std::string_view text, unsigned seed,
                         std::uint64_t& changed) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(text.size() - i, 1 + (seed >> 16) % 97);
    stream.Feed(text.data() + i, n, out);
    i += n;
  }
  stream.Finish(out);
  changed = stream.changed();
  return out;
}

std::string Run(std::string_view text, unsigned seed, std::uint64_t& changed) {
  RepairStream stream({}, nullptr, kSmallBound);
  return FeedInPieces(stream, text, seed, changed);
}

// The same with stretches of passing input given as views (of 1 to 16 bytes and more, by
// `seed`), put back between the stream's own bytes after each piece.
std::string RunViews(std::string_view text, unsigned seed) {
  RepairStream stream({}, nullptr, kSmallBound, 1 + seed % 16);
  std::string out, own;
  std::vector<perekod::repair::InputView> views;
  std::size_t i = 0;
  while (i < text.size()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(text.size() - i, 1 + (seed >> 16) % 97);
    own.clear();
    views.clear();
    stream.Feed(text.data() + i, n, own, &views);
    std::size_t at = 0;
    for (const perekod::repair::InputView& v : views) {
      Check(v.at >= at && v.at <= own.size() && v.p >= text.data() + i &&
                v.p + v.n <= text.data() + i + n,
            "a view out of order or outside the piece fed");
      out.append(own, at, v.at - at);
      out.append(v.p, v.n);
      at = v.at;
    }
    out.append(own, at);
    i += n;
  }
  stream.Finish(out);
  return out;
}

// The same on two threads, in chunks of 1 to 64 bytes (by `seed`).
std::string RunTwo(std::string_view text, unsigned seed, std::uint64_t& changed) {
  SpareCores cores(1);
  ParallelRepairStream stream({}, nullptr, &cores, kSmallBound, 1 + seed % 64, 0, 0);
  return FeedInPieces(stream, text, seed, changed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::uint64_t changed_whole = 0;
  std::uint64_t changed_pieces = 0;
  const std::string whole = Run(text, 0, changed_whole);
  const std::string pieces = Run(text, data[0] | 1u, changed_pieces);
  Check(whole == pieces, "the output depends on how the input is cut");
  Check(changed_whole == changed_pieces, "the changed lines depend on how the input is cut");
  Check(RunViews(text, data[0]) == whole, "the output with views differs from the one without");
  std::uint64_t changed_two = 0;
  Check(RunTwo(text, data[0], changed_two) == whole && changed_two == changed_whole,
        "the repair on two threads differs from the repair on one");
  Check(std::count(whole.begin(), whole.end(), '\n') == std::count(text.begin(), text.end(), '\n'),
        "line breaks were lost or added");
  if (changed_whole == 0) Check(whole == text, "a text with nothing to repair was changed");
  // Lines that differ from the input's are repaired ones, which are UTF-8.
  std::size_t a = 0, b = 0;
  while (a <= whole.size() && b <= text.size()) {
    const std::size_t ea = std::min(whole.find('\n', a), whole.size());
    const std::size_t eb = std::min(text.find('\n', b), text.size());
    const std::string_view out_line(whole.data() + a, ea - a);
    if (out_line != text.substr(b, eb - b)) {
      Check(perekod::transcode::IsValidUtf8(out_line), "a repaired line is not UTF-8");
    }
    a = ea + 1;
    b = eb + 1;
  }
  return 0;
}
