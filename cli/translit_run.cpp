// The translit command: the scheme and its refusals; the rest is the conversion form's.
#include "cli/translit_command.h"

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/messages.h"
#include "transcode/encoding.h"
#include "translit/schemes.h"
#include "translit/transliterator.h"

namespace perekod::cli {
namespace {

using translit::Direction;
using translit::Scheme;

std::string SchemeNames() {
  std::string names;
  for (const translit::SchemeInfo& info : translit::AllSchemes()) {
    if (!names.empty()) names += ", ";
    names += info.name;
    if (!info.alias.empty()) names += " (" + std::string(info.alias) + ")";
  }
  return names;
}

// The first character the scheme writes that `to` lacks, or 0 when every one fits.
char32_t FirstMissing(Scheme scheme, Direction direction, transcode::Encoding to) {
  for (char32_t cp : translit::Writes(scheme, direction)) {
    if (!transcode::CanEncode(to, cp)) return cp;
  }
  return 0;
}

}  // namespace

std::string SchemeList() {
  std::string list;
  for (const translit::SchemeInfo& info : translit::AllSchemes()) {
    std::string name(info.name);
    if (!info.alias.empty()) name += ", " + std::string(info.alias);
    name.resize(std::max<std::size_t>(name.size(), 17), ' ');
    list += name + " " + std::string(info.about) + "\n";
  }
  return list;
}

int RunTranslit(const TranslitOptions& options, ConvertOptions convert) {
  if (options.list) {
    Print(SchemeList());
    return kExitOk;
  }
  const auto usage = [](const std::string& message) {
    Complain(message);
    Complain("справка: perekod-cli translit --help; схемы: perekod-cli translit --list");
    return kExitUsage;
  };
  if (options.scheme.empty()) return usage("не указана схема: --scheme ИМЯ");
  const std::optional<Scheme> scheme = translit::ParseScheme(options.scheme);
  if (!scheme) {
    return usage("неизвестная схема \"" + options.scheme + "\"; схемы: " + SchemeNames());
  }
  const translit::SchemeInfo& info = translit::InfoOf(*scheme);
  if (options.reverse && !info.reversible) {
    return usage("схему " + std::string(info.name) +
                 " нельзя прочитать обратно (--reverse): она теряет буквы; обратимы iso9 и gost-b");
  }
  if (convert.from.empty()) convert.from = "utf-8";
  if (convert.to.empty()) convert.to = "utf-8";

  ConvertPlan plan;
  if (const int status = PlanConvert(convert, plan); status != kExitOk) return status;
  const Direction direction = options.reverse ? Direction::kReverse : Direction::kForward;
  if (const char32_t missing = FirstMissing(*scheme, direction, plan.options.to)) {
    return usage("схема " + std::string(info.name) + " пишет символ " +
                 transcode::CodePointName(missing) + ", которого нет в кодировке " +
                 transcode::EncodingName(plan.options.to) + "; укажите --to utf-8");
  }
  plan.translit = TranslitStep{*scheme, direction};
  return RunPlannedConvert(plan);
}

}  // namespace perekod::cli
