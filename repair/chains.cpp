// The pages' tables (the Russian pages from the transcoder, Windows-1252 as WHATWG defines it,
// Latin-1 as the identity) and the undoing of steps over code points.
#include "repair/chains.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "repair/line_kernels.h"
#include "transcode/encoding.h"
#include "transcode/kernels.h"

namespace perekod::repair {
namespace {

// Windows-1252 bytes 0x80..0x9f (WHATWG index; the five bytes it leaves undefined are their own
// C1 characters). Bytes 0xa0..0xff are U+00A0..U+00FF.
// clang-format off
constexpr char16_t kWin1252High[32] = {
    /* 0x80 */ 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    /* 0x88 */ 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    /* 0x90 */ 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    /* 0x98 */ 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

// Every character of the single-byte pages lies below this.
constexpr char32_t kLimit = 0x2600;
constexpr std::uint16_t kAbsent = 0x100;  // above any byte

struct Tables {
  std::array<std::array<char16_t, 256>, kPages> decode{};
  // (One more entry, kAbsent, for any character from kLimit on.)
  std::array<std::array<std::uint16_t, kLimit + 1>, kPages> encode{};
  // Bit (1 << page) per page holding the character; all bits for ASCII, which every page holds,
  // so that a mask of pages can be narrowed by any character with no test.
  // (One more entry, of no page, for any character from kLimit on.)
  std::array<std::uint8_t, kLimit + 1> holders{};
};

const Tables& GetTables() {
  static const std::unique_ptr<Tables> tables = [] {
    auto t = std::make_unique<Tables>();
    const auto set = [&](Page page, const std::array<char16_t, 256>& cps) {
      t->decode[static_cast<int>(page)] = cps;
    };
    set(Page::kWin1251, transcode::CodePoints(transcode::Encoding::kWin1251));
    set(Page::kKoi8r, transcode::CodePoints(transcode::Encoding::kKoi8r));
    set(Page::kCp866, transcode::CodePoints(transcode::Encoding::kCp866));
    std::array<char16_t, 256> w1252{};
    std::array<char16_t, 256> latin1{};
    for (int b = 0; b < 256; ++b) {
      latin1[b] = static_cast<char16_t>(b);
      w1252[b] = b >= 0x80 && b < 0xA0 ? kWin1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    set(Page::kWin1252, w1252);
    set(Page::kLatin1, latin1);
    for (int p = 1; p < kPages; ++p) {
      t->encode[p].fill(kAbsent);
      for (int b = 0; b < 256; ++b) {
        const char16_t cp = t->decode[p][b];
        t->encode[p][cp] = static_cast<std::uint16_t>(b);
        t->holders[cp] |= static_cast<std::uint8_t>(1u << p);
      }
    }
    for (int cp = 0; cp < 0x80; ++cp) t->holders[cp] = 0xFF;
    return t;
  }();
  return *tables;
}

// The character of the three bytes a, b, c when they are a valid sequence led by E1..EC, EE or
// EF (the leads whose sequences need no check beyond their continuation bytes: no overlong form,
// no surrogate), else 0; the other sequences are left to the full decoder.
inline char32_t PlainThreeByte(unsigned a, unsigned b, unsigned c) {
  if (a < 0xE1 || a > 0xEF || a == 0xED || (b & 0xC0) != 0x80 || (c & 0xC0) != 0x80) return 0;
  return static_cast<char32_t>(((a & 0x0Fu) << 12) | ((b & 0x3Fu) << 6) | (c & 0x3Fu));
}

// Undoes "UTF-8 read as a single-byte page" on n characters whose bytes in that page `byte_at(i,
// b)` gives (false when the i-th is not in it) into `out`; the number of characters, or
// kCannotUndo. Each character gives one byte of the original. The commonest sequences (ASCII and
// two bytes: Cyrillic, Latin-1's letters) are decoded straight from the bytes of one or two
// characters; longer ones are gathered and decoded. A byte that cannot lead a sequence (a
// continuation, C0, C1, F5..FF) fails at once.
template <typename ByteAt>
std::size_t UndoUtf8(std::size_t n, ByteAt byte_at, char32_t* out) {
  char32_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    unsigned b = 0;
    if (!byte_at(i, b)) return kCannotUndo;
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    if (b < 0xC2 || b > 0xF4) return kCannotUndo;
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (n - i < need) return kCannotUndo;
    unsigned char seq[4] = {static_cast<unsigned char>(b)};
    for (std::size_t k = 1; k < need; ++k) {
      unsigned c = 0;
      if (!byte_at(i + k, c) || (c & 0xC0) != 0x80) return kCannotUndo;
      seq[k] = static_cast<unsigned char>(c);
    }
    char32_t decoded = 0;
    if (need == 2) {
      // C2..DF then a continuation byte is always a valid two-byte sequence.
      decoded = static_cast<char32_t>(((seq[0] & 0x1Fu) << 6) | (seq[1] & 0x3Fu));
    } else if (need == 3 && (decoded = PlainThreeByte(seq[0], seq[1], seq[2])) != 0) {
      // Punctuation, box drawing and the like, decoded here.
    } else if (transcode::DecodeUtf8(seq, need, decoded) != static_cast<int>(need)) {
      return kCannotUndo;
    }
    *o++ = decoded;
    i += need;
  }
  return static_cast<std::size_t>(o - out);
}

// For the undoing on bytes: each byte's character in one page written back in another, for every
// pair of pages; `wide` with kAbsent for a character the second page lacks, `narrow` with 0xFF,
// which fails the UTF-8 as the missing character would.
struct ByteMaps {
  std::array<std::array<std::array<std::uint16_t, 256>, kPages>, kPages> wide;
  std::array<std::array<std::array<std::uint8_t, 256>, kPages>, kPages> narrow;
};

const ByteMaps& GetByteMaps() {
  static const std::unique_ptr<ByteMaps> maps = [] {
    const Tables& t = GetTables();
    auto m = std::make_unique<ByteMaps>();
    for (int p = 1; p < kPages; ++p) {
      for (int r = 1; r < kPages; ++r) {
        for (int b = 0; b < 256; ++b) {
          const std::uint16_t e = t.encode[r][t.decode[p][b]];
          m->wide[p][r][b] = e;
          m->narrow[p][r][b] = e == kAbsent ? 0xFF : static_cast<std::uint8_t>(e);
        }
      }
    }
    return m;
  }();
  return *maps;
}

}  // namespace

const char* PageName(Page page) {
  switch (page) {
    case Page::kUtf8: return "UTF-8";
    case Page::kWin1251: return "Windows-1251";
    case Page::kKoi8r: return "KOI8-R";
    case Page::kCp866: return "CP866";
    case Page::kWin1252: return "Windows-1252";
    case Page::kLatin1: return "Latin-1";
  }
  return "?";
}

std::string ChainName(const Chain& chain) {
  const auto step = [](const Step& s) {
    return std::string(PageName(s.written)) + ", прочитанный как " + PageName(s.read);
  };
  if (chain.count == 0) return "";
  if (chain.count == 1) return step(chain.steps[0]);
  if (chain.steps[0] == chain.steps[1]) return step(chain.steps[0]) + ", дважды";
  return step(chain.steps[0]) + ", затем " + step(chain.steps[1]);
}

const std::vector<Step>& AllSteps() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    const Page written[] = {Page::kUtf8, Page::kWin1251, Page::kKoi8r, Page::kCp866};
    const Page read[] = {Page::kWin1251, Page::kKoi8r, Page::kCp866, Page::kWin1252,
                         Page::kLatin1};
    for (const Page w : written) {
      for (const Page r : read) {
        if (w != r) s.push_back({w, r});
      }
    }
    return s;
  }();
  return steps;
}

unsigned PagesHolding(std::u32string_view text) {
  // Two chains of ANDs with no branch (ASCII's entries hold every page), and a look every 16
  // characters for a mask run empty.
  const auto& holders = GetTables().holders;
  unsigned mask = 0xFF;
  unsigned odd = 0xFF;
  const std::size_t n = text.size();
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    for (std::size_t j = 0; j < 16; j += 2) {
      mask &= holders[std::min(text[k + j], kLimit)];
      odd &= holders[std::min(text[k + j + 1], kLimit)];
    }
    if ((mask & odd & ~1u) == 0) return 0;
  }
  for (; k < n; ++k) mask &= holders[std::min(text[k], kLimit)];
  return mask & odd & ~1u;
}

bool UndoStep(const Step& step, std::u32string_view text, std::u32string& out) {
  // The result is never longer than the text: written in place, then cut to length.
  out.resize(text.size());
  const std::size_t length = UndoStepInto(step, text, out.data());
  if (length == kCannotUndo) return false;
  out.resize(length);
  return true;
}

std::size_t UndoStepInto(const Step& step, std::u32string_view text, char32_t* out) {
  const Tables& t = GetTables();
  const auto& encode = t.encode[static_cast<int>(step.read)];
  if (step.written != Page::kUtf8) {
    char32_t* o = out;
    // Both pages keep ASCII as it is, so every character goes through the same two tables.
    const auto& decode = t.decode[static_cast<int>(step.written)];
    for (const char32_t cp : text) {
      if (cp >= kLimit || encode[cp] == kAbsent) return kCannotUndo;
      *o++ = decode[encode[cp]];
    }
    return text.size();
  }
  // With a vector line decoder the text is written in the page first, whole (on the stack up to
  // kLineBytes characters), and the decoder takes those bytes; that costs less even though most
  // undoings tried fail. Otherwise each character is written back a byte at a time, and the
  // undoing stops at the first that does not fit.
  constexpr std::size_t kLineBytes = 1024;
  const std::size_t n = text.size();
  if (n <= kLineBytes && DecodeUtf8LineIsVector()) {
    unsigned char bytes[kLineBytes];
    unsigned absent = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const char32_t cp = text[k];
      const std::uint16_t b = cp < kLimit ? encode[cp] : kAbsent;
      absent |= b;
      bytes[k] = static_cast<unsigned char>(b);
    }
    if ((absent & 0xFF00u) != 0) return kCannotUndo;
    return DecodeUtf8Line(bytes, n, nullptr, out);
  }
  return UndoUtf8(
      n,
      [&](std::size_t i, unsigned& b) {
        const char32_t cp = text[i];
        if (cp >= kLimit || encode[cp] == kAbsent) return false;
        b = encode[cp];
        return true;
      },
      out);
}

const char16_t* PageChars(Page page) { return GetTables().decode[static_cast<int>(page)].data(); }

const std::uint8_t* PageToPageBytes(Page written, Page read) {
  return GetByteMaps().narrow[static_cast<int>(written)][static_cast<int>(read)].data();
}

bool EncodeInto(Page page, std::u32string_view text, unsigned char* out, std::uint64_t* holders) {
  // The pages holding each byte's character in each page are one table of words (byte p of a
  // word for page p), narrowed along; the absent mark has a row of its own, of no page. A byte of
  // the page's own always holds that page, so the text is held while bit `page` of byte `page`
  // stays set: the loop has no test of its own, and a verdict every 16 characters.
  static const std::array<std::uint64_t, kAbsent + 1> byte_holders = [] {
    const Tables& t = GetTables();
    std::array<std::uint64_t, kAbsent + 1> h{};
    for (int b = 0; b < 256; ++b) {
      for (int p = 1; p < kPages; ++p) {
        h[b] |= std::uint64_t{t.holders[t.decode[p][b]]} << (8 * p);
      }
    }
    return h;
  }();
  const auto& encode = GetTables().encode[static_cast<int>(page)];
  const int held_bit = 9 * static_cast<int>(page);
  // Two chains of ANDs, so that each character waits for no other.
  std::uint64_t mask = ~std::uint64_t{0};
  std::uint64_t odd = ~std::uint64_t{0};
  const auto put = [&](std::size_t k, std::uint64_t& m) {
    const std::uint16_t b = encode[std::min(text[k], kLimit)];
    m &= byte_holders[b];
    out[k] = static_cast<unsigned char>(b);
  };
  const std::size_t n = text.size();
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    for (std::size_t j = 0; j < 16; j += 2) {
      put(k + j, mask);
      put(k + j + 1, odd);
    }
    if (((mask & odd) >> held_bit & 1u) == 0) return false;
  }
  for (; k < n; ++k) put(k, mask);
  mask &= odd;
  if (holders) *holders = mask;
  return (mask >> held_bit & 1u) != 0;
}

std::size_t UndoUtf8StepOnBytes(Page page, Page read, const unsigned char* bytes, std::size_t n,
                                char32_t* out) {
  const ByteMaps& maps = GetByteMaps();
  const int p = static_cast<int>(page);
  const int r = static_cast<int>(read);
  if (DecodeUtf8LineIsVector()) return DecodeUtf8Line(bytes, n, maps.narrow[p][r].data(), out);
  const auto& wide = maps.wide[p][r];
  return UndoUtf8(
      n,
      [&](std::size_t i, unsigned& b) {
        b = wide[bytes[i]];
        return b != kAbsent;
      },
      out);
}

bool UndoChain(const Chain& chain, std::u32string_view text, std::u32string& out) {
  if (chain.count == 0) {
    out.assign(text);
    return true;
  }
  if (chain.count == 1) return UndoStep(chain.steps[0], text, out);
  std::u32string middle;
  return UndoStep(chain.steps[1], text, middle) && UndoStep(chain.steps[0], middle, out);
}

bool ApplyStep(const Step& step, std::u32string_view text, std::u32string& out) {
  const Tables& t = GetTables();
  const auto& decode = t.decode[static_cast<int>(step.read)];
  out.clear();
  if (step.written == Page::kUtf8) {
    std::string bytes;
    AppendUtf8(text, bytes);
    for (const char c : bytes) out.push_back(decode[static_cast<unsigned char>(c)]);
    return true;
  }
  const auto& encode = t.encode[static_cast<int>(step.written)];
  for (const char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(cp);
      continue;
    }
    if (cp >= kLimit || encode[cp] == kAbsent) return false;
    out.push_back(decode[encode[cp]]);
  }
  return true;
}

bool ApplyChain(const Chain& chain, std::u32string_view text, std::u32string& out) {
  if (chain.count == 0) {
    out.assign(text);
    return true;
  }
  if (chain.count == 1) return ApplyStep(chain.steps[0], text, out);
  std::u32string middle;
  return ApplyStep(chain.steps[0], text, middle) && ApplyStep(chain.steps[1], middle, out);
}

void AppendUtf8(std::u32string_view text, std::string& out) {
  // The UTF-8 of each character below U+0800 (ASCII, Cyrillic, Latin-1), in the order the bytes
  // go in memory: such a character is one read and one store of four bytes (those past its length
  // are overwritten by the next one, or cut at the end). Its length comes from the code point, so
  // that no store waits for the read before it.
  static const std::array<std::uint32_t, 0x800> short_forms = [] {
    std::array<std::uint32_t, 0x800> f{};
    for (std::uint32_t cp = 0; cp < 0x800; ++cp) {
      const unsigned char bytes[4] = {
          static_cast<unsigned char>(cp < 0x80 ? cp : 0xC0 | (cp >> 6)),
          static_cast<unsigned char>(cp < 0x80 ? 0 : 0x80 | (cp & 0x3F)), 0, 0};
      std::memcpy(&f[cp], bytes, 4);
    }
    return f;
  }();
  // At most four bytes a character: written in place, then cut to length.
  const std::size_t start = out.size();
  out.resize(start + 4 * text.size());
  char* o = out.data() + start;
  for (const char32_t cp : text) {
    if (cp < 0x800) {
      const std::uint32_t form = short_forms[cp];
      std::memcpy(o, &form, 4);
      o += cp < 0x80 ? 1 : 2;
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

bool DecodeUtf8(std::string_view bytes, std::u32string& out) {
  // Never more characters than bytes: written in place, then cut to length.
  out.resize(bytes.size());
  const std::size_t length = DecodeUtf8Into(bytes, out.data());
  if (length == kCannotUndo) return false;
  out.resize(length);
  return true;
}

std::size_t DecodeUtf8Into(std::string_view bytes, char32_t* out) {
  return DecodeUtf8Line(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                        out);
}

}  // namespace perekod::repair
