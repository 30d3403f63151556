// The options of recode's conversion form on the command line (CLI11), and its help examples.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/convert.h"

namespace perekod::cli {

// What the parser fills in beside ConvertOptions (flags whose presence matters).
struct ConvertFlags {
  std::string backup;  // the suffix after --backup=, or ".bak"
  CLI::Option* backup_option = nullptr;
  std::string replace;
  CLI::Option* replace_option = nullptr;
  CLI::Option* preserve_option = nullptr;
  std::vector<CLI::Option*> all;  // every option of the form
};

// Adds --from, --to, --eol, --bom, --replace, --in-place, --backup, -p, -r, -j and --dry-run to
// the recode command; the command's -o and --output-dir (`output`, `output_dir`) exclude
// --in-place.
void AddConvertOptions(CLI::App& recode, CLI::Option* output, CLI::Option* output_dir,
                       ConvertOptions& options, ConvertFlags& flags);

// After parsing: copies the flags' values into `options`. With `mode_given` (the byte-map form),
// refuses any option of this form: returns false after a complaint.
bool FinishConvertOptions(const ConvertFlags& flags, bool mode_given, ConvertOptions& options);

// Two examples of the conversion form, for the help texts.
extern const char* const kConvertExamples;
// Examples of fix, for its help.
extern const char* const kFixExamples;

}  // namespace perekod::cli
