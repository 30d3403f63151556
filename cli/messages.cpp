// How perekod-cli names files in its messages and writes them to standard error.
#include "cli/messages.h"

#include <cerrno>
#include <cstdio>

#include "runtime/io_error.h"

namespace perekod::cli {

std::string InputName(const std::string& name) {
  return IsStd(name) ? std::string("стандартный ввод") : "\"" + name + "\"";
}

std::string OutputName(const std::string& name) {
  return IsStd(name) ? std::string("стандартный вывод") : "\"" + name + "\"";
}

std::string InputLabel(const std::string& name) {
  return IsStd(name) ? std::string("стандартный ввод") : name;
}

std::string IoText(int code) {
  if (code == rt::kSharingViolation) {
#if defined(_WIN32)
    // There the system keeps every program to the share modes, not only copies of this one.
    return "файл занят: его открыла другая программа или другая копия этой";
#else
    return "файл занят: его читает или заменяет другая копия программы";
#endif
  }
  if (code == rt::kFileChanged) return "файл подменили или удалили во время работы";
  if (code == rt::CodeFromErrno(ENOMEM)) return kOutOfMemory;
  return rt::IoErrorMessage(rt::IoCode{code});
}

bool IsClosedPipe(int code) { return code == rt::CodeFromErrno(EPIPE); }

void Complain(const std::string& message) {
  const std::string line = std::string(kProgramName) + ": " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace perekod::cli
