// perekod-cli's inputs and outputs as streams: opening them as the runtime's text files (a named
// pipe waited on, a device written as it is), detecting an input's code page, and copying an input
// that can be read only once (standard input, a pipe, a device) into an unnamed temporary file.
// Failures are reported here, naming the user's file.
#pragma once

#include <string>

#include "cli/file_access.h"
#include "detect/detect.h"
#include "runtime/text_file.h"

namespace perekod::cli {

// Opens the input `name` ("-": standard input) for `reader`. False after a complaint.
bool OpenReader(const std::string& name, rt::TextReader& reader);
// Opens the output `name` for `writer`: "-" is standard output, a device or a named pipe is
// written as it is (a pipe waited on until its reader comes), anything else is created or
// emptied. False after a complaint.
bool OpenWriter(const std::string& name, rt::TextWriter& writer);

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
