// How perekod-cli names files in its messages and writes them to standard error.
#include "cli/messages.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "runtime/io_error.h"
#include "runtime/os.h"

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

std::string IoText(rt::IoCode code) {
  if (code == rt::kSharingViolation) {
#if defined(_WIN32)
    // There the system keeps every program to the share modes, not only copies of this one.
    return "файл занят: его открыла другая программа или другая копия этой";
#else
    // Any program may hold a lock on it, not only another copy of this one.
    return "файл занят: на нём блокировка другой программы или другой копии этой";
#endif
  }
  if (code == rt::kFileChanged) return "файл изменили, подменили или удалили во время работы";
  if (code == rt::CodeFromErrno(ENOMEM)) return kOutOfMemory;
  // A pipe or socket named as the output whose reader has gone.
  if (IsClosedPipe(code)) return "читающая сторона закрыла канал";
  return rt::IoErrorMessage(code);
}

bool IsClosedPipe(rt::IoCode code) { return code == rt::CodeFromErrno(EPIPE); }

namespace {

// The code of the first write to standard output that failed, kOk while none has. Workers may
// print too (a dry run's lines), hence atomic.
std::atomic<int> print_failure{static_cast<int>(rt::kOk)};

void NotePrintFailure(int error) {
  int none = static_cast<int>(rt::kOk);
  print_failure.compare_exchange_strong(none, static_cast<int>(rt::CodeFromErrno(error)));
}

// Text to standard output or error: the console's wide interface where that is a console, else
// the bytes through stdio; flushed either way, so the two never overtake each other. A failed
// write to standard output is noted for FinishPrinting.
void WriteText(std::FILE* stream, std::string_view text) {
  std::fflush(stream);
  bool written = true;
  if (!rt::os::WriteConsoleText(stream == stderr ? 2 : 1, text)) {
    errno = 0;
    written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  if (std::fflush(stream) != 0 || !written) {
    if (stream == stdout) NotePrintFailure(errno != 0 ? errno : EIO);
  }
}

}  // namespace

int FinishPrinting(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) NotePrintFailure(errno != 0 ? errno : EIO);
  const rt::IoCode code = static_cast<rt::IoCode>(print_failure.load());
  if (code == rt::kOk) return status;
  if (!IsClosedPipe(code)) Complain("ошибка записи в стандартный вывод: " + IoText(code));
  return status == kExitOk ? kExitIoError : status;
}

void Complain(const std::string& message) {
  WriteText(stderr, std::string(kProgramName) + ": " + message + "\n");
}

void Print(std::string_view text) { WriteText(stdout, text); }

void Printf(const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    Print(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(n));
  Print(text);
}

}  // namespace perekod::cli

namespace perekod::cli {

void ComplainOfMemory(const std::string& name) noexcept {
  if (IsStd(name)) {
    std::fprintf(stderr, "%s: стандартный ввод: %s\n", kProgramName, kOutOfMemory);
  } else {
    std::fprintf(stderr, "%s: \"%s\": %s\n", kProgramName, name.c_str(), kOutOfMemory);
  }
  std::fflush(stderr);
}

}  // namespace perekod::cli
