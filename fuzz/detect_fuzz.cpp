// Fuzzes the code-page detector through its public entry points (Detector fed in pieces,
// DetectBytes) against what holds whatever its model says:
//   - feeding the bytes in pieces of any size gives what DetectBytes gives on the whole, unless
//     the pieces let the detector settle earlier; then it examined a prefix of what the whole run
//     examined;
//   - the counts (bytes, bytes above 127, NUL and control bytes) are those of the bytes examined,
//     counted here independently; the text ends at the first Ctrl-Z when the detector is told so,
//     and nothing after it is examined;
//   - UTF-8 validity agrees with a plain validator (a sequence cut off by settling early counts
//     as valid so far);
//   - scores are finite log-likelihoods (never above 0), the confidence lies in [0, 1], and text
//     with no byte above 127 is ASCII.
//
// Input layout: byte 0 picks whether Ctrl-Z ends the text (bit 0) and seeds the cut points, the
// rest is the text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detect/detect.h"
#include "fuzz/fuzz_files.h"

namespace {

using perekod::detect::Charset;
using perekod::detect::Detection;
using perekod::detect::Detector;
using perekod::fuzz::Check;

// Whether `s` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), or with
// `cut_ok` a valid prefix of it (a last sequence may lack its continuation bytes).
bool ValidUtf8(std::string_view s, bool cut_ok) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xc2 && b <= 0xdf) {
      need = 1;
    } else if (b >= 0xe0 && b <= 0xef) {
      need = 2;
      if (b == 0xe0) lo = 0xa0;  // overlong
      if (b == 0xed) hi = 0x9f;  // surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3;
      if (b == 0xf0) lo = 0x90;  // overlong
      if (b == 0xf4) hi = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    ++i;
    for (int k = 0; k < need; ++k, ++i) {
      if (i == s.size()) return cut_ok;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xbf)) return false;
    }
  }
  return true;
}

bool IsControl(unsigned char b) {
  if (b == 127) return true;
  if (b >= 32) return false;
  return b != 9 && b != 10 && b != 11 && b != 12 && b != 13 && b != 26 && b != 27;
}

void CheckAgainstBytes(const Detection& d, std::string_view text, bool stop_at_ctrl_z) {
  const std::size_t end = stop_at_ctrl_z ? std::min(text.find('\x1a'), text.size()) : text.size();
  Check(d.bytes <= end, "examined past the end of the text");
  if (!d.stopped_early) Check(d.bytes == end, "did not examine the whole text");
  Check(d.text_mark == (stop_at_ctrl_z && !d.stopped_early && end < text.size()), "Ctrl-Z mark");
  const std::string_view seen = text.substr(0, static_cast<std::size_t>(d.bytes));
  std::uint64_t high = 0, nul = 0, control = 0;
  for (const char c : seen) {
    const auto b = static_cast<unsigned char>(c);
    high += b > 127;
    nul += b == 0;
    control += IsControl(b);
  }
  Check(d.high_bytes == high, "count of bytes above 127");
  Check(d.nul_bytes == nul, "count of NUL bytes");
  Check(d.control_bytes == control, "count of control bytes");
  Check(d.utf8_valid == ValidUtf8(seen, d.stopped_early), "UTF-8 validity");
  Check(d.confidence >= 0.0 && d.confidence <= 1.0, "confidence out of [0, 1]");
  for (const double s : d.scores) Check(std::isfinite(s) && s <= 0.0, "score");
  if (high == 0) Check(d.charset == Charset::kAscii, "no byte above 127 but not ASCII");
}

bool Same(const Detection& a, const Detection& b) {
  return a.charset == b.charset && a.not_text == b.not_text && a.confidence == b.confidence &&
         a.scores == b.scores && a.bytes == b.bytes && a.high_bytes == b.high_bytes &&
         a.nul_bytes == b.nul_bytes && a.control_bytes == b.control_bytes &&
         a.letters == b.letters && a.utf8_valid == b.utf8_valid &&
         a.utf8_cyrillic == b.utf8_cyrillic && a.stopped_early == b.stopped_early &&
         a.text_mark == b.text_mark;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool stop_at_ctrl_z = (data[0] & 1) != 0;
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Detection whole = perekod::detect::DetectBytes(text, stop_at_ctrl_z);
  CheckAgainstBytes(whole, text, stop_at_ctrl_z);

  Detector detector(stop_at_ctrl_z);
  std::string_view rest = text;
  while (!rest.empty()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t cut = (seed >> 8) % (rest.size() + 1);
    const bool more = detector.Feed(rest.substr(0, cut));
    Check(more == !detector.settled(), "Feed's answer and settled() disagree");
    rest.remove_prefix(cut);
  }
  const Detection pieces = detector.Result();
  CheckAgainstBytes(pieces, text, stop_at_ctrl_z);
  Check(pieces.bytes <= whole.bytes, "pieces examined more than the whole");
  if (pieces.bytes == whole.bytes) Check(Same(pieces, whole), "pieces differ from the whole");
  return 0;
}
