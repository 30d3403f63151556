// perekod-cli translit: text written in Latin letters by one of the standard schemes
// (translit/schemes.h), or read back from them (iso9 and gost-b), through the conversion form's
// plan and run (convert.h): the same inputs and outputs, -r, --in-place and safe replacement, the
// same failures and exit statuses.
#pragma once

#include <string>

#include "cli/convert.h"

namespace perekod::cli {

struct TranslitOptions {
  std::string scheme;  // a name of AllSchemes(), or an alias
  bool reverse = false;
  bool list = false;  // print the schemes and do nothing else
};

// The lines --list prints: the name (and alias) of each scheme and a line about it.
std::string SchemeList();

// Runs translit. `convert` holds the conversion form's options (its --from and --to default to
// utf-8). Refuses with kExitUsage: no or an unknown scheme, --reverse for a scheme that cannot be
// read back, a --to page that lacks a character the scheme writes.
int RunTranslit(const TranslitOptions& options, ConvertOptions convert);

}  // namespace perekod::cli
