// How perekod-cli speaks: the names of the standard streams, how a file is named in a message, and
// the one routine that writes a complaint to standard error.
#pragma once

#include <string>
#include <string_view>

#include "runtime/io_error.h"

namespace perekod::cli {

inline constexpr const char* kProgramName = "perekod-cli";
// The name standing for standard input (as INPUT) and standard output (as OUTPUT).
inline constexpr const char* kStdStream = "-";

inline bool IsStd(const std::string& name) { return name == kStdStream; }

// "стандартный ввод" for "-", else the name in double quotes.
std::string InputName(const std::string& name);
// "стандартный вывод" for "-", else the name in double quotes.
std::string OutputName(const std::string& name);
// The label of a progress bar: the name itself, or "стандартный ввод" for "-".
std::string InputLabel(const std::string& name);

// The text of one of the runtime's I/O error codes, as a message shows it after a colon: the
// runtime's own ("Disk full", "File not found" ...), but plain Russian words where its text would
// say nothing to a user: rt::kSharingViolation (a lock on the file: another copy of the program
// reads or replaces it, or another program holds one; on Windows any program holding it),
// rt::kFileChanged (the file was swapped meanwhile) and a lack of memory.
std::string IoText(rt::IoCode code);

// The words for a lack of memory, also when it is met outside a file step.
inline constexpr const char* kOutOfMemory = "не хватает памяти";

// True for the code of a write into a pipe whose reader has gone (when SIGPIPE is ignored): the
// program then ends without a complaint, as it does by the signal otherwise.
bool IsClosedPipe(rt::IoCode code);

// "perekod-cli: <message>" and a line break on standard error.
void Complain(const std::string& message);

// The program's own text for a person (results, help) on standard output, flushed: through the
// console's wide-character interface when standard output is a Windows console (so that Russian
// shows whatever its code page), else the UTF-8 bytes as they are. Print takes the text, Printf
// a printf format.
void Print(std::string_view text);
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void Printf(const char* format, ...);

// The end of every run: flushes standard output and, when anything Print or Printf wrote there
// was lost (a full disk, a closed pipe), makes the exit status `status` at least kExitIoError,
// with "ошибка записи в стандартный вывод: ..." on standard error (not for a closed pipe, which
// ends a run quietly, as it does a recode).
int FinishPrinting(int status);

// `"NAME": не хватает памяти` as Complain writes it, allocating nothing: for the moments when
// building a message could itself fail.
void ComplainOfMemory(const std::string& name) noexcept;

}  // namespace perekod::cli
