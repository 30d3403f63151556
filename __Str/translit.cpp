// Transliteration of Windows-1251 text into Latin letters.
//
// The letter table covers the 64 letters А..я (0xc0..0xff) and Ё (0xa8), ё (0xb8); each gives a
// text of zero to two bytes, every other byte stands for itself. A line is split into words at
// spaces (0x20 only); the words' texts are joined by single spaces and the ends trimmed. A word
// whose text is empty (only ь/Ь) still takes its place between two spaces.
//
// TranslitLine and LineTransliterator make that result in one pass over the line: the separator
// in front of a word is held back until the word yields its first output byte, and held-back
// separators are dropped at the start and end of the line, which is exactly what the final trim
// of the joined line removes. No word is looked for twice, so any number of words costs linear
// time.
#include "__Str/translit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "__Str/words.h"

namespace perekod::str {
namespace {

// Texts of the Windows-1251 letters 0xc0..0xff, in code order.
constexpr const char* kLetterText[64] = {
    /* 0xc0 */ "A",  "B",  "V",  "G",  "D",  "E", "G", "Z",  // А Б В Г Д Е Ж З
    /* 0xc8 */ "I",  "Ij", "K",  "L",  "M",  "N", "O", "P",  // И Й К Л М Н О П
    /* 0xd0 */ "R",  "S",  "T",  "U",  "F",  "H", "C", "Ch", // Р С Т У Ф Х Ц Ч
    /* 0xd8 */ "Sh", "Sh", "`",  "I",  "",   "E", "U", "Ja", // Ш Щ Ъ Ы Ь Э Ю Я
    /* 0xe0 */ "a",  "b",  "v",  "g",  "d",  "e", "g", "z",  // а б в г д е ж з
    /* 0xe8 */ "i",  "ij", "k",  "l",  "m",  "n", "o", "p",  // и й к л м н о п
    /* 0xf0 */ "r",  "s",  "t",  "u",  "f",  "h", "c", "ch", // р с т у ф х ц ч
    /* 0xf8 */ "sh", "sh", "`",  "i",  "",   "e", "u", "ja", // ш щ ъ ы ь э ю я
};
constexpr std::uint8_t kCapitalYo = 0xa8;  // Ё
constexpr std::uint8_t kSmallYo = 0xb8;    // ё

struct Text {
  char bytes[2];
  std::uint8_t len;
};

constexpr std::array<Text, 256> MakeTable() {
  std::array<Text, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = Text{{static_cast<char>(b), 0}, 1};
  auto set = [&t](int b, const char* s) {
    Text x{{0, 0}, 0};
    while (s[x.len] != '\0') {
      x.bytes[x.len] = s[x.len];
      ++x.len;
    }
    t[b] = x;
  };
  for (int i = 0; i < 64; ++i) set(0xc0 + i, kLetterText[i]);
  set(kCapitalYo, "E");
  set(kSmallYo, "e");
  return t;
}

constexpr std::array<Text, 256> kTable = MakeTable();

inline const Text& TextOf(char c) { return kTable[static_cast<unsigned char>(c)]; }

inline void AppendText(const Text& t, std::string& out) { out.append(t.bytes, t.len); }

// Where a line stands between two pieces of it.
struct LineState {
  bool emitted_any = false;          // a word has produced output on this line
  bool in_word = false;              // the last byte seen was part of a word
  std::uint64_t pending_spaces = 0;  // separators held back until a word yields output
};

// Appends the output for `in`, the next piece of a line, to `out`. Writes through a raw pointer
// into room made up front: a piece of n bytes with s spaces gives at most 2(n - s) bytes of
// letter text plus s + 1 single separators, and the two-byte store of a one-byte text may run
// one byte further, so 2n + 2 bytes suffice; runs of held-back separators (words of empty text)
// grow the room by their own length when they are written.
void TranslitInto(std::string_view in, LineState& st, std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + 2 * in.size() + 2);
  char* p = out.data() + base;
  const char* s = in.data();
  const std::size_t n = in.size();
  bool emitted_any = st.emitted_any;
  bool in_word = st.in_word;
  std::uint64_t pending = st.pending_spaces;
  std::size_t i = 0;
  while (i < n) {
    if (!in_word) {
      while (i < n && s[i] == ' ') ++i;
      if (i == n) break;
      in_word = true;
      ++pending;  // the one separator in front of this word
    }
    if (pending != 0) {
      // Held-back separators go out in front of the word's first byte of text, if any.
      while (i < n && s[i] != ' ' && TextOf(s[i]).len == 0) ++i;
      if (i == n) break;
      if (s[i] == ' ') {
        in_word = false;
        continue;
      }
      if (emitted_any) {
        if (pending > 1) {
          const std::size_t used = static_cast<std::size_t>(p - out.data());
          out.resize(out.size() + pending);
          p = out.data() + used;
        }
        std::memset(p, ' ', pending);
        p += pending;
      }
      pending = 0;
      emitted_any = true;
    }
    // The rest of the word: a table store per byte, no other branch.
    for (; i < n && s[i] != ' '; ++i) {
      const Text& t = TextOf(s[i]);
      p[0] = t.bytes[0];
      p[1] = t.bytes[1];
      p += t.len;
    }
    if (i < n) in_word = false;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  st = LineState{emitted_any, in_word, pending};
}

}  // namespace

std::string TranslitChar(std::uint8_t c) {
  const Text& t = kTable[c];
  return std::string(t.bytes, t.len);
}

void TranslitWord(std::string& word) {
  TrimSpaces(word);
  if (word.empty()) return;
  std::string out;
  out.reserve(word.size() * 2);
  for (char c : word) AppendText(TextOf(c), out);
  word.swap(out);
}

// Builds the result in a per-thread scratch buffer and copies it back, so that a caller reusing
// one line buffer allocates nothing per line. A scratch grown by a huge line is given back.
void TranslitLine(std::string& line) {
  if (line.empty()) return;
  constexpr std::size_t kKeepScratch = std::size_t{1} << 20;
  thread_local std::string scratch;
  scratch.clear();
  LineState st;
  TranslitInto(line, st, scratch);
  line.assign(scratch);
  if (scratch.capacity() > kKeepScratch) std::string().swap(scratch);
}

void LineTransliterator::Feed(std::string_view piece, std::string& out) {
  LineState st{emitted_any_, in_word_, pending_spaces_};
  TranslitInto(piece, st, out);
  emitted_any_ = st.emitted_any;
  in_word_ = st.in_word;
  pending_spaces_ = st.pending_spaces;
}

void LineTransliterator::Finish(std::string& /*out*/) {
  // Separators still held back trail the last visible word: the final trim drops them.
  Reset();
}

void LineTransliterator::Reset() {
  emitted_any_ = false;
  in_word_ = false;
  pending_spaces_ = 0;
}

}  // namespace perekod::str
