// perekod-cli's inputs and outputs as streams: opening them as the runtime's text files (a named
// pipe waited on, a device written as it is), detecting an input's code page, and copying an input
// that can be read only once (standard input, a pipe, a device) into an unnamed temporary file.
// Failures are reported here, naming the user's file.
#pragma once

#include <string>

#include "cli/file_access.h"
#include "detect/detect.h"
#include "runtime/safe_replace.h"
#include "runtime/text_file.h"

namespace perekod::cli {

// Opens the input `name` ("-": standard input) for `reader`. False after a complaint.
bool OpenReader(const std::string& name, rt::TextReader& reader);
// A command's text output. A stream ("-" for standard output, a device, a named pipe) is written
// as it is (a pipe waited on until its reader comes). A file is written beside its name and takes
// the name only in FinishOutput, complete (runtime/safe_replace.h): an existing file is at every
// instant the old one or the whole result, whatever ends the run, and a failed run leaves no new
// file. Destroyed unfinished, it leaves a file output as it was.
struct TextOutput {
  rt::TextWriter writer;
  rt::SafeReplace replace;  // for a file
  bool is_file = false;
  bool existed = false;  // a file output was there before
};

// For the end of a message about a failed output: what is left of a file output ("; файл не
// изменён", "; выходной файл не создан"); "" for a stream.
std::string KeptNote(const TextOutput& output);

// Opens the output `name`. False after a complaint.
bool OpenWriter(const std::string& name, TextOutput& output);
// Closes the writer and puts a file output in place. False after a complaint (quiet for a closed
// pipe on standard output).
bool FinishOutput(const std::string& name, TextOutput& output);

// Reads `in` into the detector until the answer is settled, or, when `copy` is given, to the
// end while copying every byte there; sets `detection`. Returns rt::kOk or the code of a failed
// read; a failed write to `copy` raises rt::IoError.
[[nodiscard]] rt::IoCode ReadAndDetect(rt::os::File& in, rt::os::File* copy,
                                       detect::Detection& detection);

// Copies the input `name` ("-": standard input) into a new temporary file without a name (it
// vanishes with the process, however that ends), running the detector over it on the way, and
// leaves `spool` open at the file's start. False after a complaint.
bool SpoolInput(const std::string& name, rt::os::File& spool,
                 detect::Detection& detection);

}  // namespace perekod::cli
