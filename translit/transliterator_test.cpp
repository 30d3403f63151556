// The standard schemes against the standards' own examples and sentences written out by hand
// from their tables (capitals, all-capital words, context rules at word edges, ё, ъ and ь), each
// fed whole and in pieces of several sizes; the reverse of iso9 and gost-b; and their round trip
// over a large Russian corpus (fortunes-ru and the hunspell-ru dictionary), as it is, in
// capitals and with every word capitalised.
#include "translit/transliterator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "simd/kernels.h"

namespace perekod::translit {
namespace {

struct Case {
  const char* in;
  const char* out;
};

// The transliteration of `in` fed in pieces of `piece` bytes.
std::string InPieces(Scheme scheme, Direction direction, const std::string& in, std::size_t piece) {
  Transliterator t(scheme, direction);
  std::string out;
  std::vector<char> buf;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    buf.assign(Transliterator::MaxOutput(n), '\0');
    out.append(buf.data(), t.Convert(in.data() + at, n, buf.data()));
  }
  buf.assign(Transliterator::MaxOutput(0), '\0');
  out.append(buf.data(), t.Finish(buf.data()));
  return out;
}

void Check(Scheme scheme, Direction direction, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(InfoOf(scheme).name) + ": " + c.in);
    EXPECT_EQ(Transliterate(scheme, direction, c.in), c.out);
    for (std::size_t piece : {1, 2, 3, 5}) {
      EXPECT_EQ(InPieces(scheme, direction, c.in, piece), c.out) << "pieces of " << piece;
    }
  }
}

void CheckForward(Scheme scheme, const std::vector<Case>& cases) {
  Check(scheme, Direction::kForward, cases);
}

TEST(Translit, Iso9) {
  CheckForward(Scheme::kIso9,
               {
                   // The standard's examples.
                   {"щит", "ŝit"},
                   {"съезд", "sʺezd"},
                   {"альбом", "alʹbom"},
                   {"это", "èto"},
                   {"южный", "ûžnyj"},
                   {"яма", "âma"},
                   {"ёлка", "ëlka"},
                   {"химический", "himičeskij"},
                   {"центр", "centr"},
                   {"часы", "časy"},
                   {"школа", "škola"},
                   // One Latin letter per letter: capitals are plain capitals.
                   {"Щукин и ЩУКИН", "Ŝukin i ŜUKIN"},
                   {"ОБЪЕКТ, Объект; ДЕНЬ", "OBʺEKT, Obʺekt; DENʹ"},
                   {"Ёж, ЁЖ, Юля, Яков, Эхо", "Ëž, ËŽ, Ûlâ, Âkov, Èho"},
                   // Ukrainian and Belarusian letters.
                   {"Київ, Європа, ґанок, праўда, Ґ", "Kiïv, Êvropa, g̀anok, praǔda, G̀"},
                   // Everything else passes unchanged.
                   {"Hello, мир! 123 — «ёж»\r\n日本\n", "Hello, mir! 123 — «ëž»\r\n日本\n"},
               });
  EXPECT_EQ(InfoOf(*ParseScheme("gost-a")).name, "iso9");
}

TEST(Translit, GostB) {
  CheckForward(Scheme::kGostB,
               {
                   {"щука", "shhuka"},
                   {"Щука, ЩУКА, Щ", "Shhuka, SHHUKA, Shh"},
                   // ц: "c" before е, и, й, ы, else "cz", also at a word's end or before a
                   // non-letter.
                   {"цирк, Цирк, ЦИРК, цех, цыган, Цйа", "cirk, Cirk, CIRK, cex, cy`gan, Cja"},
                   {"цапля, отец. ЦАРЬ, ц-е, Ц", "czaplya, otecz. CZAR`, cz-e, Cz"},
                   {"съезд, СЪЕЗД, рыба, этаж, ЭТАЖ", "s``ezd, S``EZD, ry`ba, e`tazh, E`TAZH"},
                   {"Ёлка, ЁЛКА, хлеб, Юрий, ЯЩИК", "Yolka, YOLKA, xleb, Yurij, YASHHIK"},
                   {"жираф, Жук, ЖУК, чай, Чай, ЧАЙ", "zhiraf, Zhuk, ZHUK, chaj, Chaj, CHAJ"},
                   {"Київ, Європа, ґанок, праўда", "Kiyiv, Yevropa, g`anok, prau`da"},
               });
}

TEST(Translit, Icao) {
  CheckForward(
      Scheme::kIcao,
      {
          // Passport names: ё e, й i, х kh, ц ts, щ shch, ъ ie, ь nothing, ю iu, я ia.
          {"Юлия, ЮЛИЯ", "Iuliia, IULIIA"},
          {"Щербаков ЩЕРБАКОВ", "Shcherbakov SHCHERBAKOV"},
          {"Подъячев, Артём, Хрущёв, Цой, Эдуард", "Podieiachev, Artem, Khrushchev, Tsoi, Eduard"},
          {"Игорь ИГОРЬ Ь Ъ Ю", "Igor IGOR  Ie Iu"},
          // A word with a small letter is no all-capital word.
          {"ЩукИН", "ShchukIN"},
          // Letters that are not Russian pass unchanged (and end the word).
          {"Київ", "Kiїv"},
      });
}

TEST(Translit, BgnPcgn) {
  CheckForward(Scheme::kBgnPcgn,
               {
                   // "ye" and "yë" at a word's start and after а е ё и й о у ъ ы ь э ю я.
                   {"Ельцин, ЕЛЬЦИН, Е, е", "Yel’tsin, YEL’TSIN, Ye, ye"},
                   {"Горбачёв, ёлка, Ёж, ЁЖ", "Gorbachëv, yëlka, Yëzh, YËZH"},
                   {"объём, Юрьев, моё, её, лес", "ob”yëm, Yur’yev, moyë, yeyë, les"},
                   {"Подъячев, Майя, Чайковский, Тверь", "Pod”yachev, Mayya, Chaykovskiy, Tver’"},
                   {"Щукин, ЩУКИН, Щ, Хабаровск, Цимлянск",
                    "Shchukin, SHCHUKIN, Shch, Khabarovsk, Tsimlyansk"},
                   {"поэт, мэр, выучить, отсюда, веснушчатый",
                    "poet, mer, vyuchit’, otsyuda, vesnushchatyy"},
                   // A non-letter starts a new word.
                   {"1е, а-е, ае", "1ye, a-ye, aye"},
               });
}

TEST(Translit, BgnPcgnStrict) {
  CheckForward(Scheme::kBgnPcgnStrict,
               {
                   // т before с, ш before ч.
                   {"отсюда, Тсс, ТСС", "ot·syuda, T·ss, T·SS"},
                   {"веснушчатый, ШЧ", "vesnush·chatyy, SH·CH"},
                   // э after a consonant; after a vowel or at the start plain.
                   {"мэр, сэр, поэт, Эра, МЭР", "m·er, s·er, poet, Era, M·ER"},
                   // й and ы before а, у, ы, э; ы after a vowel (that rule wins).
                   {"выучить, Йуа, ЫЭ", "vy·uchit’, Y·ua, Y·E"},
                   {"Куыск, КУЫСК, аыа", "Ku·ysk, KU·YSK, a·ya"},
                   // The rules of bgn-pcgn stay.
                   {"Ельцин, объём", "Yel’tsin, ob”yëm"},
               });
}

TEST(Translit, AlaLc) {
  CheckForward(Scheme::kAlaLc,
               {
                   {"Юрий, ЮРИЙ", "I͡uriĭ, I͡URIĬ"},
                   {"Царь, ЦАРЬ, Ц", "T͡sarʹ, T͡SARʹ, T͡s"},
                   {"поэзия, Пётр, съезд, Эхо, Ящик", "poėzii͡a, Pëtr, sʺezd, Ėkho, I͡ashchik"},
                   {"Хрущёв, ХРУЩЁВ", "Khrushchëv, KHRUSHCHËV"},
               });
}

TEST(Translit, Scientific) {
  CheckForward(Scheme::kScientific,
               {
                   {"Щукин, ЩУКИН, Щ", "Ščukin, ŠČUKIN, Šč"},
                   {"Хрущёв, съезд, юность, это", "Xruščëv, sʺezd, junostʹ, èto"},
                   {"Ясная Поляна, ЯСНАЯ ПОЛЯНА", "Jasnaja Poljana, JASNAJA POLJANA"},
                   {"Жуков, Чайка, Цой, Шишкин", "Žukov, Čajka, Coj, Šiškin"},
               });
}

TEST(Translit, BytesThatAreNoUtf8PassUnchanged) {
  // A lead byte of a letter cut off by the end, and stray bytes.
  CheckForward(Scheme::kIcao, {{"я\xd0", "ia\xd0"}, {"\xff\xd1я\x80", "\xff\xd1ia\x80"}});
}

TEST(Translit, AllCapitalWordBeyondTheHoldIsWrittenInCapitals) {
  std::string in(2 * (Transliterator::kMaxHeld + 10), '\0');
  std::string expected;
  for (std::size_t i = 0; i < in.size(); i += 2) {
    in[i] = '\xd0';
    in[i + 1] = '\xa9';  // Щ
    expected += "SHCH";
  }
  EXPECT_EQ(Transliterate(Scheme::kIcao, Direction::kForward, in), expected);
  EXPECT_EQ(InPieces(Scheme::kIcao, Direction::kForward, in, 7), expected);
}

TEST(Translit, Reverse) {
  Check(Scheme::kIso9, Direction::kReverse,
        {
            {"ŜUKIN, Ŝukin, ŝuka", "ЩУКИН, Щукин, щука"},
            // The signs take the case of the letters beside them.
            {"OBʺEKT, Obʺekt, DENʹ, Denʹ, ʹ", "ОБЪЕКТ, Объект, ДЕНЬ, День, ь"},
            // After a word's only letter, a sign follows the word before: ЛЬ and Ль are both Lʹ.
            {"ZAHOČETSÂ Lʹ PETʹ? Zahočetsâ lʹ? Lʹ", "ЗАХОЧЕТСЯ ЛЬ ПЕТЬ? Захочется ль? Ль"},
            {"Kiïv, Êvropa, g̀anok, G̀, praǔda", "Київ, Європа, ґанок, Ґ, праўда"},
            // Latin letters the table does not use pass unchanged.
            {"q w x Q W X 1", "q w x Q W X 1"},
        });
  Check(Scheme::kGostB, Direction::kReverse,
        {
            {"SHHUKA, Shhuka, shhuka, Shh", "ЩУКА, Щука, щука, Щ"},
            {"cirk, CIRK, otecz, CZAR`, czaplya", "цирк, ЦИРК, отец, ЦАРЬ, цапля"},
            {"s``ezd, S``EZD, ry`ba, E`TAZH, e`tazh", "съезд, СЪЕЗД, рыба, ЭТАЖ, этаж"},
            {"Yolka, YOLKA, xleb, shx, sch", "Ёлка, ЁЛКА, хлеб, шх, сч"},
            {"w q h", "w q h"},
        });
}

// Where two texts part: "" when they are equal, else a few bytes of each from there.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at < 16 ? 0 : at - 16;
  return "at byte " + std::to_string(at) + ": \"" + a.substr(from, 48) + "\" against \"" +
         b.substr(from, 48) + "\"";
}

// Random text that reaches every branch of the fast path: words of Russian letters small,
// capitalised, in capitals and mixed, with Ukrainian and Belarusian letters among them; Latin,
// digits, punctuation, other scripts; bytes that are no UTF-8 (a lone lead byte, a lead byte
// before ASCII, stray trail bytes); and all-capital words longer than the hold.
std::string RandomText(std::mt19937& rng, std::size_t words) {
  const auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  // clang-format off
  const char* const others[] = {
      " ", ", ", "\n", "\r\n", "-", "1984", "abc", " Hello ", "—", "«", "日", "ґ", "Є", "ї", "ў",
      "Ў", "", "\xd0", "\xd2", "\xd0\xd0", "\xd1" "A", "\xff", "\x80\x80"};
  // clang-format on
  std::string text;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t length = pick(50) == 0 ? 250 + pick(20) : 1 + pick(9);
    const std::size_t kind = pick(4);  // small, capitalised, capitals, mixed
    for (std::size_t k = 0; k < length; ++k) {
      char32_t cp = pick(34) == 0 ? 0x451 : 0x430 + static_cast<char32_t>(pick(32));
      const bool capital = kind == 2 || (kind == 1 && k == 0) || (kind == 3 && pick(2) == 0);
      if (capital) cp = cp == 0x451 ? 0x401 : cp - 0x20;
      text += static_cast<char>(0xc0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3f));
    }
    text += others[pick(std::size(others))];
  }
  return text;
}

// `latin` with about one byte in `every` changed: its case flipped, dropped, or a piece of a
// text (or of no text) put before it, so that texts are cut, joined and half-matched.
std::string Garbled(const std::string& latin, std::mt19937& rng, unsigned every) {
  // clang-format off
  const char* const pieces[] = {
      "h", "H", "`", "``", "c", "C", "z", "s", "S", "y", "Y", "'", "q", "1", " ", "\n", "\xc3",
      "\xc5", "\xca", "\xcc\x80", "g\xcc\x80", "G\xcc", "\xc3\xab", "\xc5\xa1", "\xca\xb9"};
  // clang-format on
  std::string out;
  for (char c : latin) {
    if (rng() % every == 0) {
      switch (rng() % 3) {
        case 0:
          if (std::isalpha(static_cast<unsigned char>(c))) c ^= 0x20;
          break;
        case 1:
          continue;
        default:
          out += pieces[rng() % std::size(pieces)];
      }
    }
    out += c;
  }
  return out;
}

// `text` through `t` in random pieces (of 1..7 bytes in one round of three, else up to 4 KiB).
std::string InRandomPieces(Transliterator& t, const std::string& text, std::mt19937& rng,
                           int round) {
  std::string got;
  std::vector<char> buf;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t piece =
        std::min<std::size_t>(text.size() - at, round % 3 == 0 ? 1 + rng() % 7 : 1 + rng() % 4096);
    buf.assign(Transliterator::MaxOutput(piece), '\0');
    got.append(buf.data(), t.Convert(text.data() + at, piece, buf.data()));
    at += piece;
  }
  buf.assign(Transliterator::MaxOutput(0), '\0');
  got.append(buf.data(), t.Finish(buf.data()));
  return got;
}

// The fast path writes what the reference path writes, for every scheme and direction, whatever
// the pieces, with the vector kernel of every level the processor has.
TEST(Translit, FastPathMatchesReference) {
  std::mt19937 rng(20);
  for (int round = 0; round < 20 * static_cast<int>(simd::SupportedLevels().size()); ++round) {
    const simd::Level level = simd::SupportedLevels()[round % simd::SupportedLevels().size()];
    const simd::ScopedLevel scoped(level);
    const std::string text = RandomText(rng, 2000);
    for (const SchemeInfo& info : AllSchemes()) {
      for (Direction direction : {Direction::kForward, Direction::kReverse}) {
        if (direction == Direction::kReverse && !info.reversible) continue;
        const std::string in = direction == Direction::kForward
                                   ? text
                                   : Garbled(Transliterate(info.scheme, Direction::kForward, text),
                                             rng, round % 4 == 0 ? 8 : 100);
        SCOPED_TRACE(std::string(info.name) +
                     (direction == Direction::kReverse ? " --reverse" : "") + ", round " +
                     std::to_string(round) + ", level " + std::string(simd::LevelName(level)));
        Transliterator reference(info.scheme, direction, Path::kReference);
        std::string expected(Transliterator::MaxOutput(in.size()), '\0');
        std::size_t n = reference.Convert(in.data(), in.size(), expected.data());
        n += reference.Finish(expected.data() + n);
        expected.resize(n);

        Transliterator fast(info.scheme, direction);
        ASSERT_EQ(FirstDifference(InRandomPieces(fast, in, rng, round), expected), "");
        EXPECT_EQ(FirstDifference(Transliterate(info.scheme, direction, in), expected), "");
      }
    }
  }
}

bool IsSmall(char32_t cp) { return (cp >= 0x430 && cp <= 0x44f) || cp == 0x451; }
bool IsCapital(char32_t cp) { return (cp >= 0x410 && cp <= 0x42f) || cp == 0x401; }
bool IsSign(char32_t cp) { return cp == 0x44a || cp == 0x44c || cp == 0x42a || cp == 0x42c; }

constexpr char32_t kOtherCyrillic = 1;

// The Russian letters of a UTF-8 line, kOtherCyrillic for another Cyrillic letter, 0 for
// anything else.
std::vector<char32_t> Letters(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    if (b >= 0xd0 && b <= 0xd3 && i + 1 < s.size()) {
      cp = ((b & 0x1f) << 6) | (s[i + 1] & 0x3f);
      ++i;
    }
    out.push_back(IsSmall(cp) || IsCapital(cp) ? cp : cp != 0 ? kOtherCyrillic : 0);
  }
  return out;
}

// The corpus: lines of the fortunes and words of the dictionary that hold no Latin letters,
// no character of the tables' Latin texts and no grave accent. Two kinds of jokes are left out,
// which no table can give back: a capital after a small letter inside a word ("полЬзователь":
// the sign's case is lost), two signs in a row ("ььсс": gost-b's ьь is its ъ) and a sign after
// е or ы ("доказатеьства": gost-b's еь is its э); and a sign that begins a word (letters spaced
// out, "Л Ь Н О С Т Ь": its case would follow the word before). Words of one letter and a sign are
// left out too: ЛЬ and Ль are both "Lʹ", and it follows the word before, which the capitalised
// copies below do not always match. Lines with Ukrainian letters are no Russian text.
std::vector<std::string> RussianCorpus() {
  std::vector<std::string> lines;
  const auto usable = [](const std::string& line) {
    const std::vector<char32_t> letters = Letters(line);
    if (!letters.empty() && IsSign(letters[0])) return false;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      if (letters[i] == kOtherCyrillic) return false;
      if (i >= 1 && IsSign(letters[i]) && (i < 2 || letters[i - 2] == 0) &&
          (i + 1 == letters.size() || letters[i + 1] == 0)) {
        return false;
      }
    }
    for (std::size_t i = 1; i < letters.size(); ++i) {
      if (IsSign(letters[i]) && letters[i - 1] == 0) return false;
      if (IsSmall(letters[i - 1]) && IsCapital(letters[i])) return false;
      if (IsSign(letters[i]) &&
          (IsSign(letters[i - 1]) || letters[i - 1] == 0x435 || letters[i - 1] == 0x44b ||
           letters[i - 1] == 0x415 || letters[i - 1] == 0x42b)) {
        return false;
      }
    }
    for (unsigned char c : line) {
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return false;
      if (c == '`' || c == 0xc3 || c == 0xc4 || c == 0xc5 || c == 0xc7 || c == 0xca || c == 0xcc) {
        return false;
      }
    }
    return !line.empty();
  };
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/share/games/fortunes/ru", ec)) {
    if (entry.path().extension() != ".u8") continue;
    std::ifstream f(entry.path());
    for (std::string line; std::getline(f, line);) {
      if (usable(line)) lines.push_back(line);
    }
  }
  std::ifstream dic("/usr/share/hunspell/ru_RU.dic");
  std::string line;
  std::getline(dic, line);  // the count
  while (std::getline(dic, line)) {
    line = line.substr(0, line.find('/'));
    if (usable(line)) lines.push_back(line);
  }
  return lines;
}

// Russian letters (and ASCII) in capitals, or small, as UTF-8.
std::string Cased(const std::string& s, bool upper, bool title_words) {
  std::string out;
  bool word_start = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b == 0xd0 || b == 0xd1) && i + 1 < s.size()) {
      char32_t cp = ((b & 0x1f) << 6) | (s[i + 1] & 0x3f);
      const bool small = IsSmall(cp), capital = IsCapital(cp);
      const bool capital_here = title_words ? word_start : upper;
      if (capital_here && small) cp = cp == 0x451 ? 0x401 : cp - 0x20;
      if (!capital_here && capital) cp = cp == 0x401 ? 0x451 : cp + 0x20;
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
      word_start = !(small || capital);
      ++i;
      continue;
    }
    out += s[i];
    word_start = true;
  }
  return out;
}

TEST(Translit, RoundTripOverARussianCorpus) {
  const std::vector<std::string> lines = RussianCorpus();
  if (lines.size() < 10000) GTEST_SKIP() << "fortunes-ru or hunspell-ru is not installed";
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n" + Cased(line, true, false) + "\n" + Cased(line, false, true) + "\r\n";
  }
  for (Scheme scheme : {Scheme::kIso9, Scheme::kGostB}) {
    SCOPED_TRACE(InfoOf(scheme).name);
    const std::string latin = InPieces(scheme, Direction::kForward, text, 65536 + 1);
    const std::string back = InPieces(scheme, Direction::kReverse, latin, 65536 + 3);
    if (back == text) continue;
    // Name the first line that differs.
    std::istringstream a(text), b(back);
    std::string la, lb;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) {
    }
    ADD_FAILURE() << "first difference: \"" << la << "\" came back as \"" << lb << "\"";
  }
}

}  // namespace
}  // namespace perekod::translit
