// perekod-cli's access to files and standard streams below the runtime's text types, over the
// runtime's operating-system seam (runtime/os.h): opening an input by name or "-", raw reads with
// the runtime's codes (writes are rt::os::File's own, raising rt::IoError), and the identity of a
// file for the rule that an output never names an input. Temporary files and replacing a file in
// place are the runtime's (runtime/safe_replace.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/os.h"
#include "runtime/safe_replace.h"

namespace perekod::cli {

// Size of the buffer of every raw copy.
inline constexpr std::size_t kReadChunk = 256 * 1024;

// Opens a named input ("-": a duplicate of standard input) for reading; a directory is refused
// with rt::kAccessDenied. A named pipe is waited on until its writer comes, as `cat` does.
// Returns rt::kOk or the code of the failure.
[[nodiscard]] rt::IoCode OpenInput(const std::string& name, rt::os::File& file);

// Opens an existing output that is no regular file (a device, a pipe; "-": a duplicate of
// standard output) for writing, without creating or emptying anything. Returns rt::kOk or the
// code of the failure.
[[nodiscard]] rt::IoCode OpenExistingOutput(const std::string& name, rt::os::File& file);

// Reads at most `n` bytes into `buffer` and sets `got` to the count, 0 at the end. A silent
// check: returns rt::kOk or the code of the failure (`got` is then 0), so that a caller that also
// writes tells a failed read from a failed write, which raises rt::IoError.
[[nodiscard]] rt::IoCode ReadSome(rt::os::File& file, char* buffer, std::size_t n,
                                  std::size_t& got);

// The last component of a path.
std::string BaseName(const std::string& path);

// The identity of a regular file (device and inode); devices and pipes have none, since they
// hold no data that writing could destroy.
using FileId = rt::os::FileId;

// The identity of a named file (after links), or of the standard stream `std_stream` for "-".
std::optional<FileId> IdOf(const std::string& name, rt::os::StdStream std_stream);

// True when `name` ("-": standard input) is a regular file, which can be read more than once.
bool IsRegularFile(const std::string& name);
// True when `name` exists and is neither a regular file nor a directory (a device, a pipe).
bool IsSpecialFile(const std::string& name);

// The complaint about an input that could not be opened: `"NAME": это каталог, а не файл` for
// a directory (which the system reports only as denied access), else "не удалось открыть NAME:
// <the runtime's text>".
std::string OpenFailure(const std::string& name, rt::IoCode code);

// The complaint about an output `name` that could not be created: "не удалось создать NAME:
// <the runtime's text>", naming its folder when the temporary file there was what failed.
std::string CreateFailure(const std::string& name, const rt::SafeReplace& replace,
                          rt::IoCode code);

// The complaint about a file `name` whose replacement could not begin because no temporary file
// could be made in its folder (SafeReplace::failed_beside: a read-only folder, a full disk):
// names the folder and that step, and says the file is unchanged.
std::string NoRoomBeside(const std::string& name, rt::IoCode code);

// The size of a regular file ("-": standard input), else 0.
std::uint64_t SizeOf(const std::string& name);
std::uint64_t SizeOf(const rt::os::File& file);

}  // namespace perekod::cli
