// The text pipe: a transcoder, or decoder, line repair and encoder in a row.
#include "cli/text_pipe.h"

#include <algorithm>

namespace perekod::cli {

using transcode::Encoding;
using transcode::Transcoder;

TextPipe::TextPipe(const transcode::Options& options, char* buffer)
    : buffer_(buffer), output_(std::make_unique<Transcoder>(options)) {}

TextPipe::TextPipe(Encoding from, const transcode::Options& options, const repair::Chain& fixed,
                   repair::RepairStream::Report report, repair::SpareCores* cores)
    : repair_(std::make_unique<repair::ParallelRepairStream>(fixed, std::move(report), cores)) {
  if (from != Encoding::kUtf8) {
    transcode::Options in;
    in.from = from;
    in.to = Encoding::kUtf8;
    input_ = std::make_unique<Transcoder>(in);
  }
  // UTF-8 passes as it is (a line that is no valid UTF-8 too) unless line ends or a byte-order
  // mark are to be rewritten.
  if (options.to != Encoding::kUtf8 || options.eol != transcode::Eol::kKeep || options.bom) {
    transcode::Options out = options;
    out.from = Encoding::kUtf8;
    output_ = std::make_unique<Transcoder>(out);
  }
}

TextPipe::TextPipe(const transcode::Options& options, const TranslitStep& step)
    : translit_(std::make_unique<translit::Transliterator>(step.scheme, step.direction)) {
  transcode::Options in;
  in.from = options.from;
  in.to = Encoding::kUtf8;
  in.eol = options.eol;
  input_ = std::make_unique<Transcoder>(in);  // validates UTF-8 input too
  if (options.to != Encoding::kUtf8 || options.bom) {
    transcode::Options out = options;
    out.from = Encoding::kUtf8;
    out.eol = transcode::Eol::kKeep;
    output_ = std::make_unique<Transcoder>(out);
  }
  const std::size_t utf8 = Transcoder::MaxOutput(kPiece);
  piece_utf8_ = std::make_unique_for_overwrite<char[]>(utf8);
  piece_latin_ = std::make_unique_for_overwrite<char[]>(translit::Transliterator::MaxOutput(utf8));
}

TextPipe::~TextPipe() = default;

TextPipe::Pieces TextPipe::Convert(const char* in, std::size_t n) {
  if (translit_) return One(Transliterate(in, n, false));
  if (!repair_) return One({buffer_, output_->Convert(in, n, buffer_)});
  utf8_.clear();
  views_.clear();
  // Views of the input only when the UTF-8 goes out as it is.
  std::vector<repair::InputView>* const views = output_ ? nullptr : &views_;
  if (input_) {
    decoded_.resize(Transcoder::MaxOutput(n));
    decoded_.resize(input_->Convert(in, n, decoded_.data()));
    repair_->Feed(decoded_.data(), decoded_.size(), utf8_, views);
  } else {
    repair_->Feed(in, n, utf8_, views);
  }
  return Encode(false);
}

TextPipe::Pieces TextPipe::Finish() {
  if (translit_) return One(Transliterate(nullptr, 0, true));
  if (!repair_) return One({buffer_, output_->Finish(buffer_)});
  utf8_.clear();
  views_.clear();
  if (input_) {
    decoded_.resize(Transcoder::MaxOutput(0));
    decoded_.resize(input_->Finish(decoded_.data()));
    repair_->Feed(decoded_.data(), decoded_.size(), utf8_);
  }
  repair_->Finish(utf8_);
  return Encode(true);
}

TextPipe::Pieces TextPipe::Drain() {
  if (!repair_ || failed()) return {};
  utf8_.clear();
  views_.clear();
  repair_->Drain(utf8_);
  return Encode(false);
}

TextPipe::Pieces TextPipe::One(std::string_view text) {
  pieces_.assign(1, text);
  return pieces_;
}

TextPipe::Pieces TextPipe::Encode(bool finish) {
  if (!output_) {
    pieces_.clear();
    std::size_t at = 0;
    for (const repair::InputView& v : views_) {
      if (v.at > at) pieces_.emplace_back(utf8_.data() + at, v.at - at);
      pieces_.emplace_back(v.p, v.n);
      at = v.at;
    }
    if (utf8_.size() > at) pieces_.emplace_back(utf8_.data() + at, utf8_.size() - at);
    return pieces_;
  }
  out_.resize(Transcoder::MaxOutput(utf8_.size()));
  std::size_t n = output_->Convert(utf8_.data(), utf8_.size(), out_.data());
  if (finish && !output_->failed()) n += output_->Finish(out_.data() + n);
  return One({out_.data(), n});
}

std::string_view TextPipe::Transliterate(const char* in, std::size_t n, bool finish) {
  // The output of one piece at most: its UTF-8, transliterated, encoded.
  const std::size_t piece_output =
      Transcoder::MaxOutput(translit::Transliterator::MaxOutput(Transcoder::MaxOutput(kPiece)));
  const std::size_t room = (n / kPiece + 1) * piece_output;
  if (translit_out_size_ < room) {
    // Only the bytes written are ever touched, so the room costs address space, not memory.
    translit_out_ = std::make_unique_for_overwrite<char[]>(room);
    translit_out_size_ = room;
  }
  char* const out = translit_out_.get();
  std::size_t o = 0;
  for (std::size_t at = 0; (at < n || (finish && at == 0)) && !failed(); at += kPiece) {
    const std::size_t size = std::min(kPiece, n - at);
    // UTF-8 input is checked where it lies, not copied (Transcoder::Pass).
    Transcoder::Passed utf8;
    if (finish) {
      utf8.head = {piece_utf8_.get(), input_->Finish(piece_utf8_.get())};
    } else {
      utf8 = input_->Pass(in + at, size, piece_utf8_.get());
    }
    // After a failure nothing more is read: what the scheme holds back goes out too.
    const bool last = finish || input_->failed();
    char* const latin = output_ ? piece_latin_.get() : out + o;
    std::size_t l = 0;
    for (const std::string_view stretch : {utf8.head, utf8.body}) {
      if (!stretch.empty()) l += translit_->Convert(stretch.data(), stretch.size(), latin + l);
    }
    if (last) l += translit_->Finish(latin + l);
    if (!output_) {
      o += l;
      continue;
    }
    o += output_->Convert(latin, l, out + o);
    if (finish && !output_->failed()) o += output_->Finish(out + o);
  }
  return {out, o};
}

}  // namespace perekod::cli
