// The list of schemes, their names and their lines for --list.
#include "translit/schemes.h"

#include <array>

namespace perekod::translit {
namespace {

constexpr std::array<SchemeInfo, 7> kSchemes = {{
    {Scheme::kIso9, "iso9", "gost-a",
     "ГОСТ 7.79-2000, система А = ISO 9:1995: одна латинская буква на букву, с диакритикой "
     "(щука → ŝuka); обратима",
     true},
    {Scheme::kGostB, "gost-b", "",
     "ГОСТ 7.79-2000, система Б: только ASCII (щука → shhuka, цирк → cirk, съезд → s``ezd); "
     "обратима",
     true},
    {Scheme::kIcao, "icao", "",
     "ICAO Doc 9303, загранпаспорта России с 2013 года (Юлия → Iuliia, подъезд → podieezd)", false},
    {Scheme::kBgnPcgn, "bgn-pcgn", "",
     "BGN/PCGN 1947, карты и англоязычная пресса (Ельцин → Yel’tsin)", false},
    {Scheme::kBgnPcgnStrict, "bgn-pcgn-strict", "",
     "BGN/PCGN 1947 с необязательной точкой · (отсюда → ot·syuda, мэр → m·er)", false},
    {Scheme::kAlaLc, "ala-lc", "", "ALA-LC, библиотеки (Юрий → I͡uriĭ)", false},
    {Scheme::kScientific, "scientific", "", "научная транслитерация, лингвистика (Щукин → Ščukin)",
     false},
}};

}  // namespace

std::span<const SchemeInfo> AllSchemes() { return kSchemes; }

const SchemeInfo& InfoOf(Scheme scheme) {
  for (const SchemeInfo& info : kSchemes) {
    if (info.scheme == scheme) return info;
  }
  return kSchemes[0];  // not reached: every enumerator is listed
}

std::optional<Scheme> ParseScheme(std::string_view name) {
  for (const SchemeInfo& info : kSchemes) {
    if (name == info.name || (!info.alias.empty() && name == info.alias)) return info.scheme;
  }
  return std::nullopt;
}

}  // namespace perekod::translit
