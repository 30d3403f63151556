// gui_bench: times the open and recode commands through the real main window (offscreen) against
// the engine's recode of the same file in the same run, and reports the process's peak memory.
//
// Usage: gui_bench [size in MB ...]   (default: 20 200 1024)
// For each size a seeded KOI8-R text with CR LF lines of about 70 bytes is written to /tmp, each
// step is timed three times (the best run is shown), and the file is deleted.
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/qt/main_window.h"
#include "app/qt/ui_seams.h"
#include "bench/text_gen.h"
#include "engine/recode.h"
#include "runtime/os.h"

namespace {

namespace app = perekod::app;
namespace engine = perekod::engine;
namespace rt = perekod::rt;
using Clock = std::chrono::steady_clock;

// Writes about `bytes` bytes of seeded KOI8-R text with CR LF lines of about 70 bytes.
bool Generate(const std::string& path, std::uint64_t bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  using perekod::bench::TextCodePage;
  const bool written = perekod::bench::WriteText(out, bytes, 42, TextCodePage::kKoi8r, /*crlf=*/true);
  return std::fclose(out) == 0 && written;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

struct Result {
  int mb;
  double open;
  double recode;
  double engine;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {20, 200, 1024};

  QTemporaryDir scratch(QStringLiteral("/tmp/perekod_gui_bench-XXXXXX"));
  if (!scratch.isValid()) return 1;
  const std::string dir = scratch.path().toStdString() + "/";
  app::ProgramDir = dir;
  app::UiSeams::Enable();

  app::Form1Window window;
  window.resize(1024, 768);
  window.show();
  QApplication::processEvents();
  // Warm-up: the first command also pays for fonts, first paints and the allocator's first pools.
  {
    const std::string warm = dir + "warm.txt";
    if (!Generate(warm, std::uint64_t{1} << 20)) return 1;
    app::UiSeams::SetNextFileName(app::Dialog::OD1, warm);
    window.Dispatch(&app::TForm1::KOI8R1Click);
    window.Dispatch(&app::TForm1::N8Click);
    QApplication::processEvents();
    rt::os::DeleteFileQuietly(warm);
  }

  std::vector<Result> results;
  for (const int mb : sizes) {
    const std::string source = dir + "source_" + std::to_string(mb) + ".txt";
    if (!Generate(source, static_cast<std::uint64_t>(mb) << 20)) {
      std::fprintf(stderr, "gui_bench: cannot write %s\n", source.c_str());
      return 1;
    }
    // Best of three runs of each step; each step starts with no dirty pages left by the one
    // before, so write-back is not charged to the wrong step.
    Result r{mb, 1e30, 1e30, 1e30};
    for (int run = 0; run < 3; ++run) {
      ::sync();
      auto start = Clock::now();
      engine::RecodeFileByName(source, dir + "engine.txt", engine::kModeKoiToWin);
      r.engine = std::min(r.engine, Seconds(start));
      rt::os::DeleteFileQuietly(dir + "engine.txt");
      ::sync();

      app::UiSeams::SetNextFileName(app::Dialog::OD1, source);
      start = Clock::now();
      window.Dispatch(&app::TForm1::KOI8R1Click);
      QApplication::processEvents();
      r.open = std::min(r.open, Seconds(start));

      ::sync();
      start = Clock::now();
      window.Dispatch(&app::TForm1::N8Click);
      QApplication::processEvents();
      r.recode = std::min(r.recode, Seconds(start));
    }
    if (!app::UiSeams::TakeErrors().empty()) {
      std::fprintf(stderr, "gui_bench: a command failed\n");
      return 1;
    }
    app::UiSeams::TakeMessages();
    rt::os::DeleteFileQuietly(source);
    rt::os::DeleteFileQuietly(app::WorkFile());
    std::printf("%5d MB  open %7.3f s  recode command %7.3f s  engine recode %7.3f s  "
                "recode/engine %5.2f  peak RSS %ld MB\n",
                r.mb, r.open, r.recode, r.engine, r.recode / r.engine, PeakRssMb());
    std::fflush(stdout);
    results.push_back(r);
  }
  // Linearity between consecutive sizes: time ratio against the size ratio.
  for (std::size_t i = 1; i < results.size(); ++i) {
    const Result& a = results[i - 1];
    const Result& b = results[i];
    std::printf("%d MB / %d MB (size x%.2f): open x%.2f  recode command x%.2f  engine x%.2f\n",
                b.mb, a.mb, static_cast<double>(b.mb) / a.mb, b.open / a.open,
                b.recode / a.recode, b.engine / a.engine);
  }
  std::printf("process peak RSS %ld MB\n", PeakRssMb());
  return 0;
}
