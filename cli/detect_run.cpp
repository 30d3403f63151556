// The run step of detect: one line per input naming its code page, and with --all the scores
// behind the answer.
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/streams.h"
#include "cli/messages.h"
#include "cli/progress.h"

namespace perekod::cli {

using detect::Charset;
using detect::Detection;
using detect::kCandidates;
using detect::NotText;
namespace {

void PrintDetails(const Detection& d, std::uint64_t size) {
  static constexpr Charset kOrder[kCandidates] = {Charset::kWin1251, Charset::kKoi8r,
                                                  Charset::kCp866};
  for (int i = 0; i < kCandidates; ++i) {
    Printf("  %-13s %14.1f\n", CharsetName(kOrder[i]), d.scores[i]);
  }
  Printf("  %-16s %14.1f\n", "шум", d.noise_score);  // 16 bytes: 13 columns
  Printf("  %-13s %s\n", "UTF-8",
              !d.utf8_valid          ? "нет (недопустимые последовательности)"
              : d.high_bytes == 0    ? "нет (только байты ниже 128)"
              : d.utf8_cyrillic == 0 ? "допустимо, но без кириллицы"
                                     : "да");
  Printf("  байтов просмотрено: %llu", static_cast<unsigned long long>(d.bytes));
  if (size > 0) Printf(" из %llu", static_cast<unsigned long long>(size));
  Printf(", выше 127: %llu\n", static_cast<unsigned long long>(d.high_bytes));
  if (d.stopped_early) Printf("  остановлено досрочно: ответ уже однозначен\n");
  if (d.text_mark) Printf("  текст кончается знаком Ctrl-Z (байт 26)\n");
  if (d.control_bytes > 0 || d.nul_bytes > 0) {
    Printf("  управляющих байтов: %llu, из них NUL: %llu\n",
                static_cast<unsigned long long>(d.control_bytes),
                static_cast<unsigned long long>(d.nul_bytes));
  }
}

}  // namespace

int RunDetect(const DetectOptions& options) {
  std::vector<std::string> names = options.files;
  if (names.empty()) names.push_back(kStdStream);
  int status = kExitOk;
  for (const std::string& name : names) {
    rt::os::File fd;
    if (const rt::IoCode code = OpenInput(name, fd); code != rt::kOk) {
      Complain(OpenFailure(name, code));
      status = kExitIoError;
      continue;
    }
    const std::uint64_t size = SizeOf(fd);
    Detection d;
    rt::IoCode code = rt::kOk;
    {
      ProgressBar bar(InputLabel(name), size);  // erased before any complaint
      code = ReadAndDetect(fd, nullptr, d);
    }
    if (code != rt::kOk) {
      Complain("ошибка чтения " + InputName(name) + ": " + IoText(code));
      status = kExitIoError;
      continue;
    }
    if (d.not_text != NotText::kNone) {
      Printf("%s: не текст (%s)\n", name.c_str(), NotTextReason(d.not_text));
    } else {
      // Floored, so that an answer short of certain never reads as 100%.
      const double percent = std::floor(d.confidence * 1000.0) / 10.0;
      Printf("%s: %s (уверенность %.1f%%)\n", name.c_str(), CharsetName(d.charset), percent);
    }
    if (options.all) PrintDetails(d, size);
    std::fflush(stdout);
  }
  return status;
}

}  // namespace perekod::cli
