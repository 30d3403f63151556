// The conversion form of recode: `recode --from ENC --to ENC ...` converts whole files through
// the full code pages and UTF-8 (transcode/), beside the five byte-map modes of `--mode`, which it
// does not touch. Every byte is a character here: line breaks stay unless --eol rewrites them and
// a Ctrl-Z is the character U+001A; none of the text-line rules of --mode apply.
//
// As the other commands, it plans first (convert_plan.cpp: the inputs, a walk of directories with
// -r, each one's output, every refusal of the command line) and then runs the plan
// (convert_run.cpp), N files at a time with -j. Guarantees:
//   - an output file appears only complete: it is written beside its final name and renamed into
//     place (runtime/safe_replace.h), so a failure (a character the target lacks, invalid UTF-8, a
//     full disk, a kill) leaves no output file and never a half-written one; on standard output
//     nothing is written after the last complete line before the failure (up to kHoldBack bytes
//     of an unfinished line are held back);
//   - a new output file is not flushed to disk before it takes its name (as cp and iconv do not),
//     unless --sync: a power cut soon after the run may lose it, never the input;
//   - --in-place replaces each input the same way, always flushed to disk before the rename: at
//     no instant is an input lost or half written, a power cut included;
//   - a file that does not look like text (NUL bytes, many control bytes, or, for a guessed page,
//     no Russian words) is skipped and counts as a failure, unless an explicit single-byte --from
//     names its page and the file was named on the command line (every byte of such a page is a
//     character, as iconv has it), or --force is given; -r never rewrites a binary it comes across
//     without --force. With --to utf-8 a file that already is UTF-8 or pure ASCII is skipped
//     ("уже UTF-8") and counts as a success.
// Exit status: 0 when no file failed, 1 when one did, 2 for a bad command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/text_pipe.h"
#include "transcode/transcoder.h"

namespace perekod::cli {

// What `perekod-cli fix` adds to the conversion form: each line's mojibake is repaired between
// reading and writing (repair/), with the same inputs, outputs, --in-place, -r, -j, --backup,
// messages and exit statuses. `--from auto` takes a file as UTF-8 when it is valid UTF-8, else as
// the page the detector finds; nothing is skipped as "already" in the target.
struct RepairOptions {
  bool whole = false;    // one chain for the whole file, chosen from its head
  bool check = false;    // write nothing; list the lines that would change; exit 1 if any
  bool explain = false;  // name each changed line and its chain on standard error
};

struct ConvertOptions {
  std::string from;  // an encoding name or "auto"
  std::string to;
  std::string eol = "keep";
  bool bom = false;
  std::optional<std::string> replace;  // one character, as typed (UTF-8)
  bool in_place = false;
  std::optional<std::string> backup;   // the suffix, when --backup was given
  bool preserve = false;
  bool recursive = false;
  int jobs = 0;  // 0: the number of processors
  bool dry_run = false;
  bool force = false;  // convert files that do not look like text too
  bool sync = false;   // flush new output files to disk before they take their names
  std::vector<std::string> inputs;  // empty: standard input
  std::string output;               // "" or "-": standard output
  std::string output_dir;           // "": not used
  std::optional<RepairOptions> repair;  // the fix command

  // True when the command line asked for this form (--from or --to given).
  bool requested() const { return !from.empty() || !to.empty(); }
};

// The longest unfinished line held back on standard output (more is written out).
inline constexpr std::size_t kHoldBack = 1 << 20;

// What to do with one input.
struct ConvertJob {
  std::string input;  // a name or "-"
  // "-" for standard output, the input itself with --in-place, else the output file.
  std::string output;
  // Found by a walk of a directory (-r) rather than named on the command line: such a file is
  // skipped when it does not look like text, whatever --from says (unless --force).
  bool walked = false;
};

struct ConvertPlan {
  std::optional<transcode::Encoding> from;  // nothing: detect per file
  transcode::Options options;              // `from` is set per file
  std::optional<TranslitStep> translit;    // translit: the scheme between decoding and encoding
  bool in_place = false;
  bool keep_times = false;
  std::string backup_suffix;  // "": no backup
  bool dry_run = false;
  bool force = false;
  bool sync = false;  // new outputs flushed to disk before the rename (an input replaced always is)
  bool to_stdout = false;
  bool summary = false;  // several files (or a walk): one summary line at the end
  int jobs = 1;
  std::vector<ConvertJob> jobs_list;
  int walk_failures = 0;  // directories that could not be read through (already reported)
  std::optional<RepairOptions> repair;
};

// Plans the conversion; returns kExitOk with `plan` filled, or kExitUsage after a complaint.
int PlanConvert(const ConvertOptions& options, ConvertPlan& plan);

// Runs a plan; returns the exit status.
int RunPlannedConvert(const ConvertPlan& plan);

// Plans and runs.
int RunConvert(const ConvertOptions& options);

}  // namespace perekod::cli
