// How perekod-cli speaks: the names of the standard streams, how a file is named in a message, and
// the one routine that writes a complaint to standard error.
#pragma once

#include <string>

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

// The text of one of the runtime's I/O error codes, as a message shows it after a colon.
std::string IoText(int code);

// "perekod-cli: <message>" and a line break on standard error.
void Complain(const std::string& message);

}  // namespace perekod::cli
