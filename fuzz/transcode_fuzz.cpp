// Fuzzes the streaming transcoder against a plain model written here from the rules alone: bytes
// decoded one character at a time (single-byte pages through their code-point tables, UTF-8 by the
// well-formed sequences of RFC 3629, a leading byte-order mark consumed), line breaks rewritten,
// characters encoded (a missing one replaced or failing). Checked:
//   - the input fed in pieces cut at input-chosen points gives the same bytes, failure and count
//     of replacements as the input fed whole, whatever vector kernels serve;
//   - a run the model finishes gives exactly the model's bytes;
//   - a run the model fails fails the same way (kind, line, column, byte offset, character), and
//     what it wrote is a beginning of the model's output before the failure.
//
// Input layout: byte 0 picks the source and target encodings, byte 1 the line-break rule, the
// byte-order mark and the replacement character, byte 2 seeds the cut points and picks the
// kernels; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "simd/kernels.h"
#include "testing/utf8_reference.h"
#include "transcode/encoding.h"
#include "transcode/transcoder.h"

namespace {

using perekod::fuzz::Check;
using perekod::transcode::CodePoints;
using perekod::transcode::Encoding;
using perekod::transcode::Eol;
using perekod::transcode::Failure;
using perekod::transcode::Options;
using perekod::transcode::Transcoder;

struct Run {
  std::string out;
  Failure failure;
  std::uint64_t replaced = 0;
};

// The well-formed UTF-8 sequence at p[0, n): its length (cp set), 0 when the bytes up to n are a
// proper beginning of one, -1 when they cannot begin one.
int Sequence(const unsigned char* p, std::size_t n, char32_t& cp) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 == 0xE0) len = 3, lo = 0xA0;
  else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
  else if (b0 == 0xED) len = 3, hi = 0x9F;
  else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
  else if (b0 == 0xF0) len = 4, lo = 0x90;
  else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
  else if (b0 == 0xF4) len = 4, hi = 0x8F;
  else return -1;
  cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= n) return 0;
    const unsigned b = p[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}


// Writes `cp` in the target encoding; false when the target lacks it (and has no replacement).
bool Put(const Options& o, char32_t cp, Run& r) {
  if (o.to == Encoding::kUtf8) {
    perekod::testing::AppendUtf8(r.out, cp);
    return true;
  }
  const auto& table = CodePoints(o.to);
  for (int b = 0; b < 256; ++b) {
    if (table[b] == cp) {
      r.out += static_cast<char>(b);
      return true;
    }
  }
  if (!o.replacement) return false;
  ++r.replaced;
  return Put(o, *o.replacement, r);
}

Run Model(const Options& o, const std::string& text) {
  Run r;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  if (o.to == Encoding::kUtf8 && o.bom) r.out = "\xEF\xBB\xBF";
  if (o.from == Encoding::kUtf8 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  std::uint64_t line = 1, column = 0;
  bool after_cr = false;
  const auto fail = [&](Failure::Kind kind, std::size_t at, char32_t cp) {
    r.failure.kind = kind;
    r.failure.line = line;
    r.failure.column = column + 1;
    r.failure.offset = at;
    r.failure.code_point = cp;
  };
  while (i < n) {
    char32_t cp = 0;
    int len = 1;
    if (o.from == Encoding::kUtf8) {
      len = Sequence(p + i, n - i, cp);
      if (len <= 0) {
        fail(len == 0 ? Failure::Kind::kTruncatedUtf8 : Failure::Kind::kInvalidUtf8, i, 0);
        return r;
      }
    } else {
      cp = CodePoints(o.from)[p[i]];
    }
    bool ok = true;
    if ((cp == '\r' || cp == '\n') && o.eol != Eol::kKeep) {
      // A CR LF pair is one break: its LF writes nothing more.
      if (!(cp == '\n' && after_cr)) {
        if (o.eol == Eol::kCrlf) r.out += '\r';
        r.out += '\n';
      }
    } else {
      ok = Put(o, cp, r);
    }
    if (!ok) {
      fail(Failure::Kind::kUnrepresentable, i, cp);
      return r;
    }
    if (cp == '\r' || (cp == '\n' && !after_cr)) {
      ++line;
      column = 0;
    } else if (cp != '\n') {
      ++column;
    }
    after_cr = cp == '\r';
    i += static_cast<std::size_t>(len);
  }
  return r;
}

// Feeds `text` to a transcoder in pieces ending at `cuts` (ascending), then ends it.
Run Feed(const Options& o, const std::string& text, const std::vector<std::size_t>& cuts) {
  Transcoder t(o);
  Run r;
  std::vector<char> out;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
    out.resize(Transcoder::MaxOutput(to - from));
    r.out.append(out.data(), t.Convert(text.data() + from, to - from, out.data()));
    from = to;
  }
  out.resize(Transcoder::MaxOutput(0));
  r.out.append(out.data(), t.Finish(out.data()));
  r.failure = t.failure();
  r.replaced = t.replaced();
  return r;
}

bool SameFailure(const Failure& a, const Failure& b) {
  return a.kind == b.kind && a.line == b.line && a.column == b.column && a.offset == b.offset &&
         a.code_point == b.code_point;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const Encoding kEncodings[] = {Encoding::kKoi8r, Encoding::kWin1251, Encoding::kCp866,
                                        Encoding::kUtf8};
  static const std::vector<perekod::simd::Level> levels = perekod::simd::SupportedLevels();
  Options o;
  o.from = kEncodings[data[0] & 3];
  o.to = kEncodings[(data[0] >> 2) & 3];
  o.eol = (data[1] & 3) == 1 ? Eol::kCrlf : (data[1] & 3) == 2 ? Eol::kLf : Eol::kKeep;
  o.bom = (data[1] & 4) != 0;
  // '?' and Ё are in every page.
  if (data[1] & 8) o.replacement = (data[1] & 16) ? U'\u0401' : U'?';
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

  perekod::simd::UseLevel(levels[data[2] % levels.size()]);
  std::uint32_t seed = data[2] * 2654435761u + 7;
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; text.size() > 0;) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 7;
    if (at >= text.size()) break;
    cuts.push_back(at);
  }

  const Run whole = Feed(o, text, {});
  const Run pieces = Feed(o, text, cuts);
  Check(pieces.out == whole.out, "pieces and whole give different bytes");
  Check(SameFailure(pieces.failure, whole.failure), "pieces and whole fail differently");
  Check(pieces.replaced == whole.replaced, "pieces and whole replace differently");

  const Run model = Model(o, text);
  Check(SameFailure(whole.failure, model.failure), "the failure differs from the model's");
  if (model.failure.kind == Failure::Kind::kNone) {
    Check(whole.out == model.out, "the output differs from the model's");
    Check(whole.replaced == model.replaced, "the count of replacements differs from the model's");
  } else {
    Check(model.out.compare(0, whole.out.size(), whole.out) == 0 && whole.out.size() <= model.out.size(),
          "the output before the failure is no beginning of the model's");
  }
  return 0;
}
