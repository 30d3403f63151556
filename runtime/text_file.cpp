// Text-line files: TextReader and TextWriter over the operating-system seam's files, with the line
// rules described in text_file.h (the share rule is the seam's).
#include "runtime/text_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/io_error.h"
#include "runtime/os.h"
#include "simd/kernels.h"

namespace perekod::rt {
namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

// The first CR or Ctrl-Z in [p, p + n), or nullptr. Scans for CR first (the common hit), then for
// Ctrl-Z only up to that CR, so each byte is looked at by at most two memchr passes.
inline const char* FindBreak(const char* p, std::size_t n) {
  const char* cr = static_cast<const char*>(std::memchr(p, kCr, n));
  const std::size_t bound = cr != nullptr ? static_cast<std::size_t>(cr - p) : n;
  const char* z = static_cast<const char*>(std::memchr(p, kCtrlZ, bound));
  return z != nullptr ? z : cr;
}

// Length of the span at the start of [p, p + n) that CopyLinesTo may pass through a map whose
// CR and LF stay put: it stops at the first Ctrl-Z or at the first CR not directly followed by LF
// inside [p, p + n) (a lone CR, or one whose LF may lie in the next fill). So inside the span
// every CR has its LF beside it. The stop rule looks only at a byte and the next one inside the
// range, so a span may be searched in parts: PassSpan(p + i, n - i) continues PassSpan(p, n).
// Vectorised: one pass over the bytes finds both stops together, with no search per line and no
// branch per block but the one that ends the span. One kernel per level of the kernel registry.
std::size_t PassSpanPlain(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == kCtrlZ) return i;
    if (p[i] == kCr) {
      if (i + 1 >= n || p[i + 1] != kLf) return i;
      ++i;  // the LF of the pair
    }
  }
  return n;
}

#if defined(__SSE2__)
std::size_t PassSpanSse2(const char* p, std::size_t n) {
  std::size_t i = 0;
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  for (; i + 17 <= n; i += 16) {  // a block of 16 and the byte after it
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(x, cr));
    const unsigned stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(lone_cr, _mm_cmpeq_epi8(x, ctrl_z))));
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
  }
  return i + PassSpanPlain(p + i, n - i);
}
#endif

#if defined(__x86_64__)
PEREKOD_AVX2 std::size_t PassSpanAvx2(const char* p, std::size_t n) {
  std::size_t i = 0;
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i ctrl_z = _mm256_set1_epi8(kCtrlZ);
  for (; i + 33 <= n; i += 32) {  // a block of 32 and the byte after it
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    const __m256i lone_cr =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(x, cr));
    const auto stops = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(lone_cr, _mm256_cmpeq_epi8(x, ctrl_z))));
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
  }
  return i + PassSpanSse2(p + i, n - i);
}
#endif

#if defined(__x86_64__)
// Blocks of 64 as byte masks, one load each: a CR is lone where the LF mask moved down by one
// (topped up with the byte after the block) has no bit.
PEREKOD_AVX512 std::size_t PassSpanAvx512(const char* p, std::size_t n) {
  std::size_t i = 0;
  const __m512i cr = _mm512_set1_epi8(kCr);
  const __m512i lf = _mm512_set1_epi8(kLf);
  const __m512i ctrl_z = _mm512_set1_epi8(kCtrlZ);
  for (; i + 65 <= n; i += 64) {  // a block of 64 and the byte after it
    const __m512i x = _mm512_loadu_si512(p + i);
    const std::uint64_t lf_after = (_mm512_cmpeq_epi8_mask(x, lf) >> 1) |
                                   (static_cast<std::uint64_t>(p[i + 64] == kLf) << 63);
    const std::uint64_t stops = (_mm512_cmpeq_epi8_mask(x, cr) & ~lf_after) |
                                _mm512_cmpeq_epi8_mask(x, ctrl_z);
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctzll(stops));
  }
  return i + PassSpanAvx2(p + i, n - i);
}
#endif

using SpanFinder = std::size_t (*)(const char*, std::size_t);
#if defined(__x86_64__)
constexpr simd::KernelTable<SpanFinder> kPassSpan(PassSpanPlain, PassSpanSse2, PassSpanSse2,
                                                  PassSpanAvx2, PassSpanAvx512);
#elif defined(__SSE2__)
constexpr simd::KernelTable<SpanFinder> kPassSpan(PassSpanPlain, PassSpanSse2, PassSpanSse2,
                                                  PassSpanSse2);
#else
constexpr simd::KernelTable<SpanFinder> kPassSpan(PassSpanPlain, PassSpanPlain, PassSpanPlain,
                                                  PassSpanPlain);
#endif

std::atomic<std::size_t> g_read_buffer_size{kTextReadBufferSize};
std::atomic<std::size_t> g_write_buffer_size{kTextWriteBufferSize};

// Buffers start on a page boundary. A text whose bytes keep their places (a byte map, a copy)
// then sits at the same offset within a page in the buffer as in the file, both when read and
// when written, and the kernel's copies between the page cache and the buffer run at full speed;
// from a buffer 16 bytes off (where malloc puts a large block) they take about a tenth longer.
constexpr std::size_t kBufferAlignment = 4096;

struct AlignedDelete {
  void operator()(char* p) const noexcept {
    ::operator delete[](p, std::align_val_t{kBufferAlignment});
  }
};
using Buffer = std::unique_ptr<char[], AlignedDelete>;

// Gives `buffer` the size now set for new readers or writers, keeping it when it already has it.
void SizeBuffer(Buffer& buffer, std::size_t& capacity, const std::atomic<std::size_t>& setting) {
  const std::size_t want = setting.load(std::memory_order_relaxed);
  if (buffer && capacity == want) return;
  // bad_alloc: the old buffer stays
  buffer.reset(static_cast<char*>(::operator new[](want, std::align_val_t{kBufferAlignment})));
  capacity = want;
}

}  // namespace

TextBufferSizes GetTextBufferSizes() noexcept {
  return {g_read_buffer_size.load(std::memory_order_relaxed),
          g_write_buffer_size.load(std::memory_order_relaxed)};
}

void SetTextBufferSizes(TextBufferSizes sizes) noexcept {
  g_read_buffer_size.store(sizes.read != 0 ? sizes.read : kTextReadBufferSize,
                           std::memory_order_relaxed);
  g_write_buffer_size.store(sizes.write != 0 ? sizes.write : kTextWriteBufferSize,
                            std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// TextReader

struct TextReader::Impl {
  os::File file;
  Buffer buffer;  // kept across Open calls while the size setting stays
  std::size_t capacity = 0;        // bytes in buffer
  std::size_t pos = 0;             // next unread byte in buffer
  std::size_t end = 0;             // bytes valid in buffer
  bool physical_end = false;       // read() returned 0: nothing more will be read
  bool skip_lf = false;            // a CR ended the last line: an LF right after it belongs to it

  void CheckOpen() const {
    if (!file.is_open()) ThrowIoError(kFileNotOpen);
  }

  // Refills the empty buffer. Returns false at the physical end. Raises on a read failure.
  bool Refill() {
    if (physical_end) return false;
    const std::size_t n = file.Read(buffer.get(), capacity);
    pos = 0;
    end = n;
    if (n == 0) physical_end = true;
    return n > 0;
  }

  // Makes at least one unread byte available; false at the physical end.
  bool Available() { return pos < end || Refill(); }

  // Consumes the LF that follows a CR which ended the previous line, reading ahead if needed.
  void ResolvePendingLf() {
    if (!skip_lf) return;
    if (Available() && buffer[pos] == kLf) ++pos;
    skip_lf = false;
  }

  bool AtTextEnd() {
    ResolvePendingLf();
    return !Available() || buffer[pos] == kCtrlZ;
  }

  // Appends at most `max` bytes of the current line to `out`. Returns true when the line is
  // complete (its CR consumed, or the text ended before the next byte).
  bool ReadPart(std::string& out, std::size_t max) {
    ResolvePendingLf();
    std::size_t taken = 0;
    for (;;) {
      if (!Available()) return true;
      const char* p = buffer.get() + pos;
      const std::size_t avail = std::min(end - pos, max - taken);
      const char* hit = FindBreak(p, avail);
      if (hit != nullptr) {
        const std::size_t len = static_cast<std::size_t>(hit - p);
        out.append(p, len);
        pos += len;
        if (*hit == kCr) {
          ++pos;
          skip_lf = true;
        }
        return true;  // at a Ctrl-Z: the position stays on it, so the text stays ended
      }
      out.append(p, avail);
      pos += avail;
      taken += avail;
      if (taken == max) {
        // Finish the line here when its break is already in the buffer; otherwise the next
        // call reports the (possibly empty) rest.
        if (pos < end && buffer[pos] == kCr) {
          ++pos;
          skip_lf = true;
          return true;
        }
        return pos < end && buffer[pos] == kCtrlZ;
      }
    }
  }

  // The zero-copy piece: see ReadLinePieceView.
  bool ReadView(std::string_view& piece) {
    ResolvePendingLf();
    if (!Available()) {
      piece = {};
      return true;
    }
    const char* p = buffer.get() + pos;
    const std::size_t avail = end - pos;
    const char* hit = FindBreak(p, avail);
    if (hit == nullptr) {
      piece = {p, avail};
      pos = end;
      return false;
    }
    const std::size_t len = static_cast<std::size_t>(hit - p);
    piece = {p, len};
    pos += len;
    if (*hit == kCr) {
      ++pos;
      skip_lf = true;
    }
    return true;  // at a Ctrl-Z: the position stays on it, so the text stays ended
  }

  // See ReadLinesView: the pass span of the unread bytes, cut back to its last CR LF.
  std::string_view LinesView() {
    ResolvePendingLf();
    if (!Available()) return {};
    const char* p = buffer.get() + pos;
    // Inside the span every CR has its LF right after it, so the last CR ends the last line.
    std::size_t cut = kPassSpan.Get()(p, end - pos);
    while (cut > 0 && p[cut - 1] != kCr) --cut;
    if (cut == 0) return {};
    ++cut;  // the LF
    pos += cut;
    return {p, cut};
  }

  // See CopyLinesTo. Each fill is cut into spans that go through the map whole; only a CR that
  // ends a line without its LF beside it (and, for a map that moves CR or LF, every CR) is
  // handled on its own, where the break is written and the LF that may follow is skipped.
  void CopyLines(TextWriter& target, TextReader::ByteRunMap map) {
    bool pairs_pass = true;
    if (map != nullptr) {
      const char pair[2] = {kCr, kLf};
      char mapped[2];
      map(pair, mapped, 2);
      pairs_pass = mapped[0] == kCr && mapped[1] == kLf;
    }
    bool line_open = false;  // bytes of a line were written, its break not yet
    for (;;) {
      ResolvePendingLf();
      if (!Available()) break;
      const char* p = buffer.get() + pos;
      std::size_t span;
      if (pairs_pass) {
        span = kPassSpan.Get()(p, end - pos);
      } else {
        const char* hit = FindBreak(p, end - pos);
        span = hit != nullptr ? static_cast<std::size_t>(hit - p) : end - pos;
      }
      if (span > 0) {
        // Inside a span every CR has its LF beside it, so the span closes its last line exactly
        // when it ends in CR LF -- judged on the bytes read, before a map may turn other bytes
        // into CR or LF.
        line_open = !(span >= 2 && p[span - 1] == kLf && p[span - 2] == kCr);
        // Mapped in place and handed to the writer, which sends a span this long straight to
        // the file: the bytes are touched once between the two system calls.
        if (map != nullptr) map(p, buffer.get() + pos, span);
        target.Write(std::string_view(p, span));
        pos += span;
      }
      if (pos == end) continue;
      if (buffer[pos] == kCtrlZ) break;  // the position stays on it, so the text stays ended
      ++pos;  // a CR
      skip_lf = true;
      target.WriteLineBreak();
      line_open = false;
    }
    if (line_open) target.WriteLineBreak();
  }

  void Close() noexcept {
    if (!file.is_open()) return;
    file.Close();
    pos = end = 0;
    physical_end = false;
    skip_lf = false;
  }
};

TextReader::TextReader() : impl_(std::make_unique<Impl>()) {}

TextReader::~TextReader() { Close(); }

IoCode TextReader::Open(const std::string& path) noexcept {
  Close();
  os::File file;
  if (const IoCode code = file.OpenRead(path, os::ReadMode::kText); code != kOk) return code;
  return Take(std::move(file));
}

IoCode TextReader::OpenFd(os::NativeHandle fd) noexcept {
  Close();
  os::File file(fd);
  if (const IoCode code = file.HoldAsText(); code != kOk) return code;
  return Take(std::move(file));
}

IoCode TextReader::Take(os::File file) noexcept {
  try {
    SizeBuffer(impl_->buffer, impl_->capacity, g_read_buffer_size);
  } catch (const std::bad_alloc&) {
    return CodeFromErrno(ENOMEM);
  }
  impl_->file = std::move(file);
  return kOk;
}

bool TextReader::is_open() const noexcept { return impl_->file.is_open(); }

bool TextReader::Eof() {
  impl_->CheckOpen();
  return impl_->AtTextEnd();
}

void TextReader::ReadLine(std::string& line) {
  impl_->CheckOpen();
  line.clear();
  impl_->ReadPart(line, static_cast<std::size_t>(-1));
}

bool TextReader::ReadLinePiece(std::string& piece, std::size_t max) {
  impl_->CheckOpen();
  piece.clear();
  if (max == 0) max = 1;
  return impl_->ReadPart(piece, max);
}

bool TextReader::ReadLinePieceView(std::string_view& piece) {
  impl_->CheckOpen();
  return impl_->ReadView(piece);
}

std::string_view TextReader::ReadLinesView() {
  impl_->CheckOpen();
  return impl_->LinesView();
}

void TextReader::CopyLinesTo(TextWriter& target, ByteRunMap map) {
  impl_->CheckOpen();
  impl_->CopyLines(target, map);
}

void TextReader::SkipToEndOfText() {
  impl_->CheckOpen();
  Impl& r = *impl_;
  r.ResolvePendingLf();
  while (r.Available()) {
    const char* p = r.buffer.get() + r.pos;
    const void* hit = std::memchr(p, kCtrlZ, r.end - r.pos);
    if (hit != nullptr) {
      r.pos += static_cast<std::size_t>(static_cast<const char*>(hit) - p);
      return;
    }
    r.pos = r.end;
  }
}

void TextReader::Close() noexcept { impl_->Close(); }

// ---------------------------------------------------------------------------------------------
// TextWriter

struct TextWriter::Impl {
  os::File file;
  Buffer buffer;  // kept across Create calls while the size setting stays
  std::size_t capacity = 0;        // bytes in buffer
  std::size_t used = 0;
  // The code of the first failure; later output is refused so the file stays a prefix.
  IoCode failed = kOk;

  void CheckWritable() const {
    if (!file.is_open()) ThrowIoError(kFileNotOpen);
    if (failed != kOk) ThrowIoError(failed);
  }

  // Writes all of [p, p + n) or raises; the first failure is remembered.
  void WriteAll(const char* p, std::size_t n) {
    try {
      file.WriteAll(p, n);
    } catch (const IoError& e) {
      failed = e.code();
      throw;
    }
  }

  void Flush() {
    if (used == 0) return;
    const std::size_t n = used;
    used = 0;
    WriteAll(buffer.get(), n);
  }

  // Buffers small pieces; a piece of at least half the buffer goes to the file directly (after
  // what is buffered), so large pieces are not copied once more on their way.
  void Put(const char* p, std::size_t n) {
    CheckWritable();
    const std::size_t direct = capacity / 2;
    if (n <= capacity - used && (n < direct || used != 0)) {
      std::memcpy(buffer.get() + used, p, n);
      used += n;
      return;
    }
    Flush();
    if (n >= direct) {
      WriteAll(p, n);
    } else {
      std::memcpy(buffer.get(), p, n);
      used = n;
    }
  }

  // Flushes (unless a failure already happened) and closes; returns the first failure's code.
  IoCode CloseReporting() noexcept {
    if (!file.is_open()) return kOk;
    IoCode code = failed;
    if (code == kOk) {
      try {
        Flush();
      } catch (const IoError& e) {
        code = e.code();
      }
    }
    const IoCode closed = file.Close();
    if (code == kOk) code = closed;
    used = 0;
    failed = kOk;
    return code;
  }
};

TextWriter::TextWriter() : impl_(std::make_unique<Impl>()) {}

TextWriter::~TextWriter() { CloseQuietly(); }

IoCode TextWriter::Create(const std::string& path) noexcept {
  CloseQuietly();
  try {
    SizeBuffer(impl_->buffer, impl_->capacity, g_write_buffer_size);
  } catch (const std::bad_alloc&) {
    return CodeFromErrno(ENOMEM);
  }
  if (const IoCode code = impl_->file.CreateEmptied(path); code != kOk) return code;
  impl_->used = 0;
  impl_->failed = kOk;
  return kOk;
}

IoCode TextWriter::OpenFd(os::NativeHandle fd) noexcept {
  CloseQuietly();
  os::File file(fd);
  if (const IoCode code = file.CheckWritable(); code != kOk) {
    if (code != kAccessDenied) file.Release();  // not a descriptor of ours to close
    return code;
  }
  try {
    SizeBuffer(impl_->buffer, impl_->capacity, g_write_buffer_size);
  } catch (const std::bad_alloc&) {
    return CodeFromErrno(ENOMEM);
  }
  impl_->file = std::move(file);
  impl_->used = 0;
  impl_->failed = kOk;
  return kOk;
}

bool TextWriter::is_open() const noexcept { return impl_->file.is_open(); }

void TextWriter::WriteLine(std::string_view line) {
  Write(line);
  WriteLineBreak();
}

void TextWriter::Write(std::string_view bytes) { impl_->Put(bytes.data(), bytes.size()); }

void TextWriter::WriteLineBreak() {
  static constexpr char kBreak[2] = {kCr, kLf};
  impl_->Put(kBreak, 2);
}

char* TextWriter::Reserve(std::size_t& room) {
  impl_->CheckWritable();
  if (impl_->used == impl_->capacity) impl_->Flush();
  room = impl_->capacity - impl_->used;
  return impl_->buffer.get() + impl_->used;
}

void TextWriter::Commit(std::size_t n) noexcept {
  impl_->used = std::min(impl_->used + n, impl_->capacity);
}

void TextWriter::Close() {
  if (!impl_->file.is_open()) return;
  const IoCode code = impl_->CloseReporting();
  if (code != kOk) ThrowIoError(code);
}

void TextWriter::CloseQuietly() noexcept { impl_->CloseReporting(); }

}  // namespace perekod::rt
