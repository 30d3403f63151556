// The index of a pane's lines, with its CR LF search in a plain and a vector kernel.
#include "app/line_index.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "simd/kernels.h"

namespace perekod::app {
namespace {

// The position of the first LF at or after `from` (1 <= from) that directly follows a CR in
// text[0, size), or size. One kernel per level of the kernel registry.
std::size_t NextCrLfPlain(const char* text, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size; ++i) {
    if (text[i] == '\n' && text[i - 1] == '\r') return i;
  }
  return size;
}

#if defined(__SSE2__)
std::size_t NextCrLfSse2(const char* text, std::size_t from, std::size_t size) {
  // 16 positions at a time: the bytes there against LF and the bytes one before against CR.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  std::size_t i = from;
  for (; i + 16 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i - 1));
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(before, cr))));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return NextCrLfPlain(text, i, size);
}
#else
constexpr std::size_t (*NextCrLfSse2)(const char*, std::size_t, std::size_t) = NextCrLfPlain;
#endif

using Finder = std::size_t (*)(const char*, std::size_t, std::size_t);
constexpr simd::KernelTable<Finder> kNextCrLf(NextCrLfPlain, NextCrLfSse2, NextCrLfSse2,
                                              NextCrLfSse2);

}  // namespace

void LineIndex::Reset() {
  starts_.assign(1, 0);
  indexed_ = 0;
  longest_closed_ = 0;
}

void LineIndex::AddStart(std::size_t start) {
  // The line before it ends with the CR LF just before `start`.
  longest_closed_ = std::max(longest_closed_, start - 2 - starts_.back());
  starts_.push_back(static_cast<std::uint32_t>(start));
}

void LineIndex::Extend(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = std::min(text.size(), kMaxText);
  const Finder next_crlf = kNextCrLf.Get();
  // An LF at offset 0 has no CR before it.
  for (std::size_t i = std::max<std::size_t>(indexed_, 1); i < size;) {
    const std::size_t lf = next_crlf(data, i, size);
    if (lf == size) break;
    AddStart(lf + 1);
    i = lf + 1;
  }
  indexed_ = std::max(indexed_, size);
}

void LineIndex::ExtendKnown(std::string_view text, std::size_t base,
                            const std::vector<std::uint32_t>& starts) {
  if (base > indexed_) AddStart(base);
  for (const std::uint32_t start : starts) AddStart(base + start);
  indexed_ = std::min(text.size(), kMaxText);
}

std::string_view LineIndex::Line(std::string_view text, std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t begin = starts_[line];
  const std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 2 : indexed_;
  return text.substr(begin, end - begin);
}

std::string_view LineIndex::Lines(std::string_view text, std::size_t first,
                                  std::size_t last) const {
  const std::size_t begin = starts_[first];
  const std::size_t end = last + 1 < starts_.size() ? starts_[last + 1] : indexed_;
  return text.substr(begin, end - begin);
}

std::size_t LineIndex::Longest() const {
  return std::max(longest_closed_, indexed_ - starts_.back());
}

std::size_t LastColumn(std::size_t longest, int view_width, int widest_char) {
  const std::size_t fit = static_cast<std::size_t>(std::max(0, view_width)) /
                          static_cast<std::size_t>(std::max(1, widest_char));
  return longest > fit ? longest - fit : 0;
}

}  // namespace perekod::app
