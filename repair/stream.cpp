// The streaming side of line repair: lines that no chain changes (ASCII; plain Russian, unless a
// fixed chain is in force) are copied in bulk; only the others go through the Repairer.
#include "repair/stream.h"

#include <cstring>

#include "repair/plain_lines.h"

namespace perekod::repair {
namespace {

constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

RepairStream::RepairStream(const Chain& fixed, Report report, std::size_t max_line,
                           std::size_t view_min)
    : repairer_(fixed),
      report_(std::move(report)),
      max_line_(max_line),
      view_min_(view_min),
      plain_russian_(fixed.count == 0) {}

void RepairStream::Feed(const char* p, std::size_t n, std::string& out,
                        std::vector<InputView>* views) {
  views_ = views;
  kept_n_ = 0;
  std::size_t i = 0;
  while (i < n) {
    if (passing_) {
      const void* lf = std::memchr(p + i, '\n', n - i);
      const std::size_t end =
          lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1 : n;
      Keep(p + i, end - i, out);
      i = end;
      if (lf) {
        passing_ = false;
        ++line_;
      }
      continue;
    }
    if (pending_.empty()) {
      // Whole lines that need no repair (ASCII, plain Russian) pass at once.
      std::uint64_t lines = 0;
      const std::size_t len = PlainLinesPrefix(reinterpret_cast<const unsigned char*>(p + i), n - i,
                                               plain_russian_, lines);
      if (len > 0) {
        Keep(p + i, len, out);
        line_ += lines;
        i += len;
        continue;
      }
    }
    const void* found = std::memchr(p + i, '\n', n - i);
    if (found == nullptr) {
      pending_.append(p + i, n - i);
      if (pending_.size() > max_line_) {
        Flush(out);
        out += pending_;
        pending_.clear();
        passing_ = true;
      }
      break;
    }
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    if (pending_.empty()) {
      // Beyond the bound however the text was cut.
      if (lf - i > max_line_) {
        Keep(p + i, lf - i, out);
      } else {
        Line(std::string_view(p + i, lf - i), true, out);
      }
    } else {
      pending_.append(p + i, lf - i);
      Flush(out);
      if (pending_.size() > max_line_) {
        out += pending_;
      } else {
        Line(pending_, false, out);
      }
      pending_.clear();
    }
    Keep(p + lf, 1, out);
    ++line_;
    i = lf + 1;
  }
  Flush(out);
  views_ = nullptr;
}

void RepairStream::Keep(const char* p, std::size_t n, std::string& out) {
  if (kept_n_ > 0 && kept_ + kept_n_ == p) {
    kept_n_ += n;
    return;
  }
  Flush(out);
  kept_ = p;
  kept_n_ = n;
}

void RepairStream::Flush(std::string& out) {
  if (kept_n_ == 0) return;
  if (views_ != nullptr && kept_n_ >= view_min_) {
    views_->push_back({out.size(), kept_, kept_n_});
  } else {
    out.append(kept_, kept_n_);
  }
  kept_n_ = 0;
}

void RepairStream::Finish(std::string& out) {
  if (!pending_.empty()) Line(pending_, false, out);
  pending_.clear();
}

void RepairStream::Restart(bool text_start) {
  line_ = 1;
  text_start_ = text_start;
}

void RepairStream::Line(std::string_view line, bool input, std::string& out) {
  ++searched_;
  std::string_view content = line;
  std::size_t head = 0;
  if (line_ == 1 && text_start_ && content.size() >= 3 &&
      std::memcmp(content.data(), kBom, 3) == 0) {
    head = 3;
  }
  content.remove_prefix(head);
  const bool cr = !content.empty() && content.back() == '\r';
  if (cr) content.remove_suffix(1);
  const LineVerdict verdict = repairer_.RepairLine(content, repaired_);
  if (!verdict.changed) {
    if (input) {
      Keep(line.data(), line.size(), out);
    } else {
      out.append(line);
    }
    if (verdict.suspect) {
      ++suspect_;
      if (report_) report_(line_, verdict);
    }
    return;
  }
  ++changed_;
  if (input) {
    Keep(line.data(), head, out);
    Flush(out);
  } else {
    out.append(line.substr(0, head));
  }
  out += repaired_;
  if (cr) out.push_back('\r');
  if (report_) report_(line_, verdict);
}

}  // namespace perekod::repair
