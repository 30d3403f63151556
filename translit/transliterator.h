// Streaming transliteration of UTF-8 text by one of the standard schemes (schemes.h): Russian
// letters to Latin, or, for the schemes that allow it, Latin back to Russian.
//
// Forward: every Russian letter (and, for iso9 and gost-b, the Ukrainian and Belarusian letters
// ґ є і ї ў) becomes its scheme's Latin text; every other character passes unchanged, byte for
// byte (Latin, digits, punctuation, line breaks, other scripts, and bytes that are no valid
// UTF-8). A "word" is a run of letters the scheme knows; context rules (the word's start, the
// letter before or after) look at them case-blind. Capitals: a capital whose text has several
// letters is written all in capitals when its word is written in capitals (two or more letters,
// none small: ЩУКИН -> SHCHUKIN); otherwise only the text's first letter is a capital
// (Щукин -> Shchukin, Щ -> Shch). An all-capital word is held until it ends, up to kMaxHeld
// letters; a longer one is taken as all-capital from there on.
//
// Reverse (iso9, gost-b): their Latin text back to Russian letters by the same table, the longest
// match first (gost-b's "shh" before "sh", "cz" before "c", "``" before "`"); a text of several
// letters takes the case of its first letter. The signs for ъ and ь have no case: one is a
// capital when the letter before it is a capital and the letter after it, if any, is one too.
// So Russian text without Latin letters comes back exactly: Reverse(Forward(t)) == t. Latin
// letters that the table does not use pass unchanged.
//
// Input comes in pieces of any size (a character may be split between pieces); memory does not
// grow with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "translit/schemes.h"

namespace perekod::translit {

enum class Direction { kForward, kReverse };

// How a transliterator runs: kFast (the default; forward, whole words at a time through tables
// built from the scheme; reverse, texts read from a table by their first two bytes) or
// kReference (forward letter by letter, each rule applied as written; reverse trying each text
// of the scheme in turn). Both give the same bytes; the reference stays for the tests that hold
// the fast path to it.
enum class Path { kFast, kReference };

class Transliterator {
 public:
  // Letters of one all-capital word held back at most (see above).
  static constexpr std::size_t kMaxHeld = 256;

  // `direction` kReverse needs a reversible scheme (InfoOf(scheme).reversible).
  Transliterator(Scheme scheme, Direction direction, Path path = Path::kFast);
  ~Transliterator();
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  // The output room Convert needs for `n` input bytes (and Finish for 0).
  static std::size_t MaxOutput(std::size_t n);

  // Transliterates the next `n` input bytes into `out` (room: MaxOutput(n)) and returns the count
  // of bytes written. What depends on text not yet seen (the end of a word, a split character) is
  // held back until a later call or Finish.
  std::size_t Convert(const char* in, std::size_t n, char* out);
  // Ends the input: writes whatever was held back.
  std::size_t Finish(char* out);

  class Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

// The characters written for the Russian letters (in either case, under any context rule), each
// once: what a target code page must hold for the scheme's output to fit it.
std::u32string Writes(Scheme scheme, Direction direction);

// Whole-text convenience: the transliteration of all of `text`.
std::string Transliterate(Scheme scheme, Direction direction, std::string_view text);

}  // namespace perekod::translit
