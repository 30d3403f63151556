// The detector's letter-pair model of Russian, for whoever scores Russian text: the detector
// itself, and mojibake repair, which asks which reading of a line is the most Russian one.
//
// Symbols 0..32 are а..я and ё (case folded), kBoundary a run of non-letters. kPairLogProb[a][b]
// is kModelScale * ln P(b | a), trained on the word forms of a Russian dictionary; kClass* give,
// per byte of a code page, 0..32 a small letter, 64 + i its capital, 128 a byte below 128, 129
// common punctuation above 127 and 130 any other byte above 127.
#pragma once

#include <cstdint>

namespace perekod::detect::model {

#include "detect/detect_model.inc"

// The symbol of a Unicode character that is a Russian letter (0..32, plus 64 for a capital), or
// -1 for any other character.
constexpr int LetterSymbol(char32_t cp) {
  if (cp >= 0x430 && cp <= 0x44F) return static_cast<int>(cp - 0x430);
  if (cp >= 0x410 && cp <= 0x42F) return 64 + static_cast<int>(cp - 0x410);
  if (cp == 0x451) return 32;
  if (cp == 0x401) return 64 + 32;
  return -1;
}

}  // namespace perekod::detect::model
