// The standard schemes for writing Russian in Latin letters, as perekod-cli's translit command
// offers them: their names, a line about each, and which of them can be read back.
//
// The letter tables follow the published standards (GOST 7.79-2000 Systems A and B, ISO 9:1995,
// ICAO Doc 9303, BGN/PCGN 1947, ALA-LC, the scientific system); the window's own "Птичий" scheme
// lives in __Str/ and is not one of these.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace perekod::translit {

enum class Scheme {
  kIso9,  // GOST 7.79-2000 System A = ISO 9:1995: one Latin letter per letter
  kGostB,  // GOST 7.79-2000 System B: ASCII only
  kIcao,  // ICAO Doc 9303 (machine-readable passports)
  kBgnPcgn,  // BGN/PCGN 1947
  kBgnPcgnStrict,  // BGN/PCGN 1947 with its optional interpunct
  kAlaLc,  // ALA-LC (libraries), with tie bars
  kScientific,  // the scientific system (linguists)
};

struct SchemeInfo {
  Scheme scheme;
  std::string_view name;  // as typed after --scheme
  std::string_view alias;  // another accepted name, or ""
  std::string_view about;  // one line, in Russian, for --list
  bool reversible;  // --reverse gives every Russian text back exactly
};

// Every scheme, in the order --list prints them.
std::span<const SchemeInfo> AllSchemes();

const SchemeInfo& InfoOf(Scheme scheme);

// A scheme by its name or alias, as typed (small letters); nothing for any other text.
std::optional<Scheme> ParseScheme(std::string_view name);

}  // namespace perekod::translit
