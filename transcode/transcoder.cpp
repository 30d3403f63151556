// The streaming transcoder: a byte-order mark and sequences split between pieces are held back in
// a few bytes of carry; the bulk of each piece goes through the active kernels (kernels.h), and
// the transcoder itself deals only with the character a kernel stopped before. Positions are
// kept by counting line breaks and characters over each converted stretch, so a failure can name
// its line and column without keeping any of the text.
#include "transcode/transcoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "transcode/counts.h"
#include "transcode/kernels.h"

namespace perekod::transcode {
namespace {

constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

std::optional<Eol> ParseEol(std::string_view text) {
  if (text == "keep") return Eol::kKeep;
  if (text == "crlf") return Eol::kCrlf;
  if (text == "lf") return Eol::kLf;
  return std::nullopt;
}

bool CanEncode(Encoding encoding, char32_t cp) {
  if (encoding == Encoding::kUtf8) return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  return cp < 0x80 || (cp < EncodeTable::kLimit && EncodeTableFor(encoding).byte[cp] != 0);
}

Transcoder::Transcoder(const Options& options)
    : options_(options),
      utf8_in_(options.from == Encoding::kUtf8),
      utf8_out_(options.to == Encoding::kUtf8),
      at_start_(options.from == Encoding::kUtf8) {
  if (options.replacement) {
    if (!CanEncode(options.to, *options.replacement)) {
      throw std::invalid_argument("the replacement character is not in the target encoding");
    }
    if (!utf8_out_) replacement_byte_ = EncodeTableFor(options.to).byte[*options.replacement];
  }
  if (!utf8_in_ && !utf8_out_) {
    map_storage_ = std::make_unique<std::uint8_t[]>(256);
    const std::array<char16_t, 256>& cps = CodePoints(options.from);
    const EncodeTable& to = EncodeTableFor(options.to);
    for (int b = 0; b < 256; ++b) map_storage_[b] = to.byte[cps[b]];
    map_ = map_storage_.get();
  }
}

Transcoder::~Transcoder() = default;

std::size_t Transcoder::MaxOutput(std::size_t n) { return 3 * (n + 8) + kKernelSlack + 16; }

std::size_t Transcoder::Convert(const char* in, std::size_t n, char* out_chars) {
  if (failed()) return 0;
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  std::size_t w = 0;
  if (!bom_written_) {
    bom_written_ = true;
    if (utf8_out_ && options_.bom) {
      std::memcpy(out, kBom, 3);
      w = 3;
    }
  }
  const auto* src = reinterpret_cast<const unsigned char*>(in);
  if (options_.eol == Eol::kKeep) return w + ConvertBody(src, n, out + w);
  const std::size_t room = MaxOutput(n);
  if (scratch_size_ < room) {
    scratch_ = std::make_unique<unsigned char[]>(room);
    scratch_size_ = room;
  }
  const std::size_t m = ConvertBody(src, n, scratch_.get());
  return w + FilterEol(scratch_.get(), m, out + w);
}

Transcoder::Passed Transcoder::Pass(const char* in, std::size_t n, char* out_chars) {
  if (!utf8_in_ || !utf8_out_ || options_.eol != Eol::kKeep || at_start_ || carry_len_ > 0 ||
      !bom_written_ || failed()) {
    return {{out_chars, Convert(in, n, out_chars)}, {}};
  }
  // As PassUtf8, with the piece's own bytes left where they are.
  const std::size_t h = validator_.held().size();
  std::memcpy(out_chars, validator_.held().data(), h);
  const std::uint64_t before = validator_.settled();
  const auto* src = reinterpret_cast<const unsigned char*>(in);
  validator_.Feed(src, n);
  // Either nothing settled or the held bytes settled first, completed by the piece's first bytes.
  const auto settled = static_cast<std::size_t>(validator_.settled() - before);
  Passed passed;
  if (settled > 0) {
    Advance(reinterpret_cast<const unsigned char*>(out_chars), h);
    Advance(src, settled - h);
    passed = {{out_chars, h}, {in, settled - h}};
  }
  if (!validator_.valid()) Fail(Failure::Kind::kInvalidUtf8, 0);
  return passed;
}

std::size_t Transcoder::Finish(char* out_chars) {
  if (failed()) return 0;
  ending_ = true;
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  std::size_t w = Convert(nullptr, 0, out_chars);
  if (!failed() && eol_pending_cr_) {
    eol_pending_cr_ = false;
    if (options_.eol == Eol::kCrlf) out[w++] = '\r';
    out[w++] = '\n';
  }
  return w;
}

std::size_t Transcoder::ConvertBody(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  if (utf8_in_) {
    if (at_start_) {
      while (carry_len_ < 3 && i < n) carry_[carry_len_++] = in[i++];
      if (carry_len_ == 3 && std::memcmp(carry_, kBom, 3) == 0) {
        offset_ += 3;  // consumed: no character, no column
        carry_len_ = 0;
        at_start_ = false;
      } else if (carry_len_ == 3 || ending_ || std::memcmp(carry_, kBom, carry_len_) != 0) {
        at_start_ = false;  // what was gathered is text, resolved below
      } else {
        return 0;  // all so far may still be a byte-order mark
      }
    }
    if (utf8_out_) {
      if (carry_len_ > 0) {
        o = PassUtf8(carry_, carry_len_, out);
        carry_len_ = 0;
      }
      if (!failed() && i < n) o += PassUtf8(in + i, n - i, out + o);
      if (ending_ && !failed() && !validator_.Finish()) Fail(Failure::Kind::kTruncatedUtf8, 0);
      return o;
    }
    // The carried bytes with the first few of this piece: one character at a time.
    while (carry_len_ > 0) {
      unsigned char buf[8];
      const std::size_t k = carry_len_;
      std::memcpy(buf, carry_, k);
      const std::size_t extra = std::min<std::size_t>(n - i, 4);
      if (extra > 0) std::memcpy(buf + k, in + i, extra);
      std::size_t used = 0;
      const Step step = Slow(buf, k + extra, out, o, used);
      if (step == Step::kFailed) return o;
      if (step == Step::kHeld) return o;  // buf held everything left (fewer than 4 bytes)
      if (used >= k) {
        i += used - k;
        carry_len_ = 0;
      } else {
        std::memmove(carry_, carry_ + used, k - used);
        carry_len_ = k - used;
      }
    }
  }
  if (i == n) return o;
  in += i;
  n -= i;
  if (!utf8_in_) return o + (utf8_out_ ? DecodeSingle(in, n, out + o) : MapSingle(in, n, out + o));
  return o + EncodeUtf8(in, n, out + o);
}

std::size_t Transcoder::DecodeSingle(const unsigned char* in, std::size_t n, unsigned char* out) {
  const std::size_t o = DecodeRun(DecodeTableFor(options_.from), in, n, out);
  Advance(in, n);
  return o;
}

std::size_t Transcoder::MapSingle(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n) {
    const std::size_t start = i;
    for (; i < n; ++i) {
      const std::uint8_t b = map_[in[i]];
      if (b == 0 && in[i] != 0) break;
      out[o++] = b;
    }
    Advance(in + start, i - start);
    if (i == n) break;
    if (!options_.replacement) {
      Fail(Failure::Kind::kUnrepresentable, CodePoints(options_.from)[in[i]]);
      return o;
    }
    out[o++] = replacement_byte_;
    ++replaced_;
    Advance(in + i, 1);
    ++i;
  }
  return o;
}

std::size_t Transcoder::PassUtf8(const unsigned char* in, std::size_t n, unsigned char* out) {
  unsigned char held[4];
  const std::size_t h = validator_.held().size();
  std::memcpy(held, validator_.held().data(), h);
  const std::uint64_t before = validator_.settled();
  validator_.Feed(in, n);
  // Either nothing settled or the held bytes settled first (they begin a valid sequence).
  const auto settled = static_cast<std::size_t>(validator_.settled() - before);
  if (settled > 0) {
    std::memcpy(out, held, h);
    std::memcpy(out + h, in, settled - h);
    Advance(out, settled);
  }
  if (!validator_.valid()) Fail(Failure::Kind::kInvalidUtf8, 0);
  return settled;
}

std::size_t Transcoder::EncodeUtf8(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n) {
    const Progress p = EncodeRun(EncodeTableFor(options_.to), in + i, n - i, out + o);
    const std::size_t took = p.in;
    o += p.out;
    Advance(in + i, took);
    i += took;
    if (i == n) break;
    std::size_t used = 0;
    if (Slow(in + i, n - i, out, o, used) != Step::kTook) break;
    i += used;
  }
  return o;
}

Transcoder::Step Transcoder::Slow(const unsigned char* in, std::size_t n, unsigned char* out,
                                  std::size_t& o, std::size_t& used) {
  char32_t cp = 0;
  const int length = DecodeUtf8(in, n, cp);
  if (length == 0) {
    if (ending_) {
      Fail(Failure::Kind::kTruncatedUtf8, 0);
      return Step::kFailed;
    }
    std::memcpy(carry_, in, n);  // n < 4: a valid beginning cut off by the end of the piece
    carry_len_ = n;
    return Step::kHeld;
  }
  if (length < 0) {
    Fail(Failure::Kind::kInvalidUtf8, 0);
    return Step::kFailed;
  }
  if (cp < EncodeTable::kLimit && (cp == 0 || EncodeTableFor(options_.to).byte[cp] != 0)) {
    out[o++] = EncodeTableFor(options_.to).byte[cp];
  } else if (options_.replacement) {
    out[o++] = replacement_byte_;
    ++replaced_;
  } else {
    Fail(Failure::Kind::kUnrepresentable, cp);
    return Step::kFailed;
  }
  Advance(in, static_cast<std::size_t>(length));
  used = static_cast<std::size_t>(length);
  return Step::kTook;
}

void Transcoder::Fail(Failure::Kind kind, char32_t cp) {
  failure_.kind = kind;
  failure_.line = line_;
  failure_.column = column_ + 1;
  failure_.offset = offset_;
  failure_.code_point = cp;
}

void Transcoder::Advance(const unsigned char* p, std::size_t n) {
  if (n == 0) return;
  offset_ += n;
  // Line breaks: every LF and every CR, less the CR LF pairs (one break each), less an LF whose CR
  // ended the previous stretch.
  std::size_t breaks = CountBreaks(p, n);
  if (breaks == 0) {
    column_ += utf8_in_ ? CountLeads(p, n) : n;
  } else {
    if (after_cr_ && p[0] == '\n') --breaks;
    line_ += breaks;
    std::size_t tail = 0;  // bytes after the last CR or LF
    while (p[n - 1 - tail] != '\n' && p[n - 1 - tail] != '\r') ++tail;
    column_ = utf8_in_ ? CountLeads(p + n - tail, tail) : tail;
  }
  after_cr_ = p[n - 1] == '\r';
}

std::size_t Transcoder::FilterEol(const unsigned char* in, std::size_t n, unsigned char* out) {
  const bool crlf = options_.eol == Eol::kCrlf;
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = in[i];
    if (eol_pending_cr_) {
      eol_pending_cr_ = false;
      if (crlf) out[o++] = '\r';
      out[o++] = '\n';
      if (b == '\n') continue;
    }
    if (b == '\r') {
      eol_pending_cr_ = true;
    } else if (b == '\n') {
      if (crlf) out[o++] = '\r';
      out[o++] = '\n';
    } else {
      out[o++] = b;
    }
  }
  return o;
}

}  // namespace perekod::transcode
