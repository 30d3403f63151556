// The commands of perekod-cli: recode, encrypt/decrypt and detect, run on parsed options. Each
// first plans what to do with every input (plan.h), refusing a bad command line before anything
// is written, then runs the plan. Each returns the exit status (kExitOk, kExitIoError,
// kExitUsage) and reports failures on standard error in Russian (messages.h), with the runtime's
// I/O error text where a file step failed.
//
// Guarantees kept by every command:
//   - an input file is never written unless --in-place says so: an output naming the same file
//     as an input (also through another path, a link, or standard input and output) is refused
//     before anything is created or written;
//   - every failed file step is reported with the runtime's I/O error text, and the exit status
//     says what went wrong (1: a file step or an unsuitable input, 2: the command line).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"

namespace perekod::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitIoError = 1;  // a file step failed, or an input cannot be converted
inline constexpr int kExitUsage = 2;    // bad command line

// Recode modes beyond the window's five (0..4): the code page is detected first.
inline constexpr int kModeAutoWin = 100;
// Passed to the recode loop for a text that is already Windows-1251 or ASCII: line rules only.
inline constexpr int kModeLinesOnly = 5;

// "koi2win" or "0" -> 0, "win2koi"/"1", "win2dos"/"2", "dos2win"/"3", "translit"/"4",
// "auto-win" -> kModeAutoWin; nothing for any other text.
std::optional<int> ParseMode(std::string_view text);

struct RecodeOptions {
  std::string mode;
  std::vector<std::string> inputs;  // empty: standard input
  std::string output;               // "" or "-": standard output
  std::string output_dir;           // "": not used
};

struct CipherOptions {
  bool decrypt = false;
  bool dos_wrap = true;
  bool in_place = false;
  bool lossy = false;  // encrypt --in-place even when decrypting would not give the file back
  std::string input;
  std::string output;  // "" or "-": standard output
};

struct DetectOptions {
  std::vector<std::string> files;  // empty: standard input
  bool all = false;
};

int RunRecode(const RecodeOptions& options);
int RunCipher(const CipherOptions& options);
int RunDetect(const DetectOptions& options);

}  // namespace perekod::cli
