// Reading perekod-cli's inputs before the engine does: detecting an input's code page, and copying
// an input that can be read only once (standard input, a pipe, a device) into a temporary file.
// Failures are reported here, naming the user's input.
#pragma once

#include <string>

#include "cli/detect.h"
#include "cli/file_access.h"

namespace perekod::cli {

// Reads `fd` into the detector until the answer is settled, or, when `copy_fd` is open, to the
// end while copying every byte there. Throws StreamFailure.
Detection ReadAndDetect(int fd, int copy_fd);

// Copies the input `name` ("-": standard input) into a new temporary file, running the detector
// over it on the way when `detection` is given. False after a complaint.
bool SpoolInput(const std::string& name, TempFile& spool, Detection* detection);

}  // namespace perekod::cli
