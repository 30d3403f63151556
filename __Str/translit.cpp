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

void TranslitLine(std::string& line) {
  if (line.empty()) return;
  std::string out;
  out.reserve(line.size() + line.size() / 4);
  bool emitted_any = false;        // a word has produced output on this line
  std::size_t pending_spaces = 0;  // separators in front of words not yet written
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && line[i] == ' ') ++i;
    if (i == n) break;
    ++pending_spaces;  // the single space that goes in front of this word
    for (; i < n && line[i] != ' '; ++i) {
      const Text& t = TextOf(line[i]);
      if (t.len == 0) continue;
      if (emitted_any) out.append(pending_spaces, ' ');
      pending_spaces = 0;
      emitted_any = true;
      AppendText(t, out);
    }
  }
  line.swap(out);
}

void LineTransliterator::Feed(std::string_view piece, std::string& out) {
  for (char c : piece) {
    if (c == ' ') {
      in_word_ = false;
      continue;
    }
    if (!in_word_) {
      in_word_ = true;
      ++pending_spaces_;
    }
    const Text& t = TextOf(c);
    if (t.len == 0) continue;
    if (emitted_any_) out.append(pending_spaces_, ' ');
    pending_spaces_ = 0;
    emitted_any_ = true;
    AppendText(t, out);
  }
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
