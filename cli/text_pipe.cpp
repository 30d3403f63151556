// The text pipe: a transcoder, or decoder, line repair and encoder in a row.
#include "cli/text_pipe.h"

namespace perekod::cli {

using transcode::Encoding;
using transcode::Transcoder;

TextPipe::TextPipe(const transcode::Options& options, char* buffer)
    : buffer_(buffer), output_(std::make_unique<Transcoder>(options)) {}

TextPipe::TextPipe(Encoding from, const transcode::Options& options, const repair::Chain& fixed,
                   repair::RepairStream::Report report)
    : repair_(std::make_unique<repair::RepairStream>(fixed, std::move(report))) {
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

TextPipe::~TextPipe() = default;

std::string_view TextPipe::Convert(const char* in, std::size_t n) {
  if (!repair_) return {buffer_, output_->Convert(in, n, buffer_)};
  utf8_.clear();
  if (input_) {
    decoded_.resize(Transcoder::MaxOutput(n));
    decoded_.resize(input_->Convert(in, n, decoded_.data()));
    repair_->Feed(decoded_.data(), decoded_.size(), utf8_);
  } else {
    repair_->Feed(in, n, utf8_);
  }
  return Encode(false);
}

std::string_view TextPipe::Finish() {
  if (!repair_) return {buffer_, output_->Finish(buffer_)};
  utf8_.clear();
  if (input_) {
    decoded_.resize(Transcoder::MaxOutput(0));
    decoded_.resize(input_->Finish(decoded_.data()));
    repair_->Feed(decoded_.data(), decoded_.size(), utf8_);
  }
  repair_->Finish(utf8_);
  return Encode(true);
}

std::string_view TextPipe::Encode(bool finish) {
  if (!output_) return utf8_;
  out_.resize(Transcoder::MaxOutput(utf8_.size()));
  std::size_t n = output_->Convert(utf8_.data(), utf8_.size(), out_.data());
  if (finish && !output_->failed()) n += output_->Finish(out_.data() + n);
  return {out_.data(), n};
}

}  // namespace perekod::cli
