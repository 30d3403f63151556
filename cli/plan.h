// The plan step of perekod-cli's commands: from the parsed options, what to do with each input and
// where its result goes, with every refusal of the command line made before anything is opened
// for writing. The run step (recode_run.cpp, cipher_run.cpp) then only carries the plan out.
#pragma once

#include <string>
#include <vector>

#include "__Files/line_cipher.h"
#include "cli/commands.h"

namespace perekod::cli {

// One input of recode and the output its result goes to (names, "-" for a standard stream).
struct RecodeStep {
  std::string input;
  std::string output;
};

struct RecodePlan {
  int mode = 0;         // the window's mode 0..4, or kModeAutoWin
  bool to_dir = false;  // each input to its own file; else all of them, in order, to one output
  std::vector<RecodeStep> steps;
};

// Plans recode: the mode, the inputs (standard input when none), and each one's output. Refuses
// (returns kExitUsage after a complaint) an unknown mode, standard input named twice or sent to a
// directory, several inputs into one file, two inputs sharing one name in the output directory,
// and an output naming an input. Otherwise fills `plan` and returns kExitOk.
int PlanRecode(const RecodeOptions& options, RecodePlan& plan);

// Where the cipher writes its result.
enum class CipherTarget {
  kFile,     // a file created (or emptied) for it
  kStream,   // standard output, a device or a named pipe, written as it is
  kInPlace,  // a temporary file beside the input that then replaces it (runtime/safe_replace.h)
};

struct CipherPlan {
  // The direction and the code-page wrap; stop_when_lossy stops, leaving the input as it was, at a
  // line the cipher could not give back unchanged.
  files::CryptSettings cipher;
  std::string input;   // a name or "-"
  std::string output;  // a name or "-" (the input itself for kInPlace)
  CipherTarget target = CipherTarget::kFile;
};

// Plans encrypt/decrypt. Refuses (kExitUsage after a complaint) --in-place on standard input or
// on anything but a regular file, and, without --in-place, an output naming the input. Encrypting
// in place refuses losses unless --lossy says otherwise.
int PlanCipher(const CipherOptions& options, CipherPlan& plan);

// Refuses (returns false after a complaint) when an output names the same regular file as an
// input. `outputs` and `inputs` are names, "-" standing for standard output and input; `hint` is
// appended to the complaint.
bool OutputsSpareInputs(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const char* hint);

}  // namespace perekod::cli
