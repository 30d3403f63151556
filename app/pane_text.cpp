// Pane text rules: whole-file loading, the shown form of a line, capped line reading.
#include "app/pane_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/block_file.h"
#include "simd/kernels.h"
#include "transcode/kernels.h"

namespace perekod::app {
namespace {

constexpr std::size_t kLoadBlockSize = std::size_t{64} << 10;
constexpr const char* kTooMuchText = "Text exceeds memo capacity";

// The position of the first NUL or CR in [data, data + size), or size; one kernel per level of
// the kernel registry.
std::size_t FirstNulOrCrPlain(const char* data, std::size_t size) {
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] == '\0' || data[at] == '\r') return at;
  }
  return size;
}

#if defined(__SSE2__)
std::size_t FirstNulOrCrSse2(const char* data, std::size_t size) {
  if (size < 16) return FirstNulOrCrPlain(data, size);
  const __m128i nul = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8('\r');
  for (std::size_t at = 0;; at += 16) {
    if (at + 16 > size) at = size - 16;  // the last block overlaps the one before
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, cr))));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    if (at + 16 == size) return size;
  }
}
#else
constexpr std::size_t (*FirstNulOrCrSse2)(const char*, std::size_t) = FirstNulOrCrPlain;
#endif

using Finder = std::size_t (*)(const char*, std::size_t);
constexpr simd::KernelTable<Finder> kFirstNulOrCr(FirstNulOrCrPlain, FirstNulOrCrSse2,
                                                  FirstNulOrCrSse2, FirstNulOrCrSse2);

}  // namespace

std::string ReadFileForPane(const std::string& path) {
  rt::BlockFile file;
  if (file.OpenRead(path) != 0) throw PaneError("Cannot open file " + path);
  const std::int64_t size = file.Size();
  if (size < 0 || static_cast<std::uint64_t>(size) > kPaneCapacity) throw PaneError(kTooMuchText);

  std::string text;
  text.reserve(static_cast<std::size_t>(size) + static_cast<std::size_t>(size) / 16 + 2);
  std::string block(kLoadBlockSize, '\0');
  bool after_cr = false;
  bool cut = false;  // the first NUL was met: the shown text ends there
  while (!cut) {
    const std::size_t n = file.Read(block.data(), block.size());
    if (n == 0) break;
    const char* p = block.data();
    const char* const end = p + n;
    while (p < end) {
      // Copy the run of ordinary bytes at once, then handle the break or NUL that ends it.
      const char* q = p;
      while (q < end && *q != '\r' && *q != '\n' && *q != '\0') ++q;
      if (q > p) {
        text.append(p, q);
        after_cr = false;
      }
      if (q == end) break;
      if (*q == '\0') {
        cut = true;
        break;
      }
      if (*q == '\r') {
        text.append("\r\n", 2);
        after_cr = true;
      } else {  // LF: part of a CR LF already written, or a lone LF
        if (!after_cr) text.append("\r\n", 2);
        after_cr = false;
      }
      p = q + 1;
    }
    if (text.size() > kPaneCapacity) throw PaneError(kTooMuchText);
  }
  file.Close();
  return text;
}

std::string_view ShownLine(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

std::string PaneBytesFromUtf8(std::string_view utf8) {
  const transcode::EncodeTable& page = transcode::EncodeTableFor(transcode::Encoding::kWin1251);
  const auto* const in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size;) {
    char32_t cp = 0;
    const int length = transcode::DecodeUtf8(in + i, size - i, cp);
    if (length <= 0) {  // a malformed or cut-off sequence: one unknown character for its first byte
      out.push_back('?');
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const std::uint8_t byte = cp < transcode::EncodeTable::kLimit ? page.byte[cp] : 0;
    out.push_back(byte != 0 ? static_cast<char>(byte) : '?');
  }
  return out;
}

std::string_view ShownLineAndCrLf(std::string_view bytes, bool& crlf) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const std::size_t hit = kFirstNulOrCr.Get()(data, size);
  if (hit == size || data[hit] == '\0') {
    crlf = false;
    return bytes.substr(0, hit);
  }
  const std::string_view shown = ShownLine(bytes);
  crlf = shown.find("\r\n", hit) != std::string_view::npos;
  return shown;
}

}  // namespace perekod::app
