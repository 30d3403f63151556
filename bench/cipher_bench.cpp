// Throughput of the line cipher, with peers measured in the same run:
//   - ShiftLine on 70-byte Russian lines, both directions, against copying the line and against
//     the WinToDos byte map over it (a 256-entry table per byte, the cheapest per-byte step);
//   - CryptTextFile on a generated file of about 16 MB (CR LF lines of about 70 bytes, code-page
//     wrap on as the window uses it), against CopyFileByBlocks of the same file and against a
//     plain line-by-line copy through the text reader and writer (the floor of any line step).
// Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "__Files/file_helpers.h"
#include "__Files/line_cipher.h"
#include "__Str/codepages.h"
#include "runtime/text_file.h"

namespace {

using namespace perekod;

// Russian-looking Windows-1251 lines of exactly 70 bytes: words of 1..11 letters, single spaces,
// a comma now and then.
std::vector<std::string> RussianLines(std::size_t count, std::size_t length) {
  std::mt19937 rng(70);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    while (line.size() < length) {
      if (!line.empty()) line += ' ';
      const unsigned len = 1 + rng() % 11;
      for (unsigned k = 0; k < len; ++k) line += static_cast<char>(0xC0 + rng() % 64);
      if (rng() % 8 == 0) line += ',';
    }
    line.resize(length);
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string>& Lines70() {
  static const std::vector<std::string> lines = RussianLines(1024, 70);
  return lines;
}

// Runs `step` over the 70-byte lines in turn, each copied into one reused buffer first.
template <typename Step>
void RunLines(benchmark::State& state, Step step) {
  const std::vector<std::string>& lines = Lines70();
  std::string buf;
  buf.reserve(128);
  std::size_t i = 0;
  int row = 0;
  for (auto _ : state) {
    buf.assign(lines[i]);
    row = row % 4 + 1;
    step(buf, row);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
    if (++i == lines.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 70));
}

void BM_LineCopy70(benchmark::State& state) {
  RunLines(state, [](std::string&, int) {});
}
BENCHMARK(BM_LineCopy70);

void BM_WinToDos70(benchmark::State& state) {
  RunLines(state, [](std::string& s, int) { str::WinToDos(s); });
}
BENCHMARK(BM_WinToDos70);

void BM_ShiftLineEncrypt70(benchmark::State& state) {
  RunLines(state, [](std::string& s, int row) { files::ShiftLine(s, row, false); });
}
BENCHMARK(BM_ShiftLineEncrypt70);

void BM_ShiftLineDecrypt70(benchmark::State& state) {
  RunLines(state, [](std::string& s, int row) { files::ShiftLine(s, row, true); });
}
BENCHMARK(BM_ShiftLineDecrypt70);

// ---------------------------------------------------------------------------------------------
// Whole files.

// A private directory for the generated files, removed at exit. Plain arrays, so that the paths
// outlive every destructor the exit handler might run after.
char g_dir[] = "/tmp/perekod-cipher-bench-XXXXXX";
char g_plain[64];
char g_cipher[64];
char g_out[64];

void RemoveFiles() {
  ::unlink(g_plain);
  ::unlink(g_cipher);
  ::unlink(g_out);
  ::rmdir(g_dir);
}

// Generates, once, the plain file (about 16 MB of 70-byte CR LF lines) and its cipher text.
std::int64_t PrepareFiles() {
  static const std::int64_t size = [] {
    if (mkdtemp(g_dir) == nullptr) return std::int64_t{-1};
    std::atexit(RemoveFiles);
    std::snprintf(g_plain, sizeof g_plain, "%s/plain.txt", g_dir);
    std::snprintf(g_cipher, sizeof g_cipher, "%s/cipher.txt", g_dir);
    std::snprintf(g_out, sizeof g_out, "%s/out.txt", g_dir);
    rt::TextWriter out;
    if (out.Create(g_plain) != 0) return std::int64_t{-1};
    const std::vector<std::string>& lines = Lines70();
    constexpr std::size_t kLines = 16 * 1024 * 1024 / 72;
    for (std::size_t i = 0; i < kLines; ++i) out.WriteLine(lines[i % lines.size()]);
    out.Close();
    files::CryptTextFile(false, true, false, g_plain, g_cipher);
    return std::int64_t{files::FileSizeByName(g_plain)};
  }();
  return size;
}

template <typename Run>
void RunFile(benchmark::State& state, Run run) {
  const std::int64_t size = PrepareFiles();
  if (size <= 0) {
    state.SkipWithError("cannot generate the test file");
    return;
  }
  for (auto _ : state) run();
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_CopyFileByBlocks16M(benchmark::State& state) {
  RunFile(state, [] { benchmark::DoNotOptimize(files::CopyFileByBlocks(g_plain, g_out)); });
}
BENCHMARK(BM_CopyFileByBlocks16M)->Unit(benchmark::kMillisecond);

void BM_TextLineCopy16M(benchmark::State& state) {
  std::string line;
  RunFile(state, [&line] {
    rt::TextReader in;
    rt::TextWriter out;
    if (in.Open(g_plain) != 0 || out.Create(g_out) != 0) return;
    while (!in.Eof()) {
      in.ReadLine(line);
      out.WriteLine(line);
    }
    out.Close();
  });
}
BENCHMARK(BM_TextLineCopy16M)->Unit(benchmark::kMillisecond);

void BM_CryptTextFileEncrypt16M(benchmark::State& state) {
  RunFile(state, [] { benchmark::DoNotOptimize(files::CryptTextFile(false, true, false, g_plain, g_out)); });
}
BENCHMARK(BM_CryptTextFileEncrypt16M)->Unit(benchmark::kMillisecond);

void BM_CryptTextFileDecrypt16M(benchmark::State& state) {
  RunFile(state, [] { benchmark::DoNotOptimize(files::CryptTextFile(true, true, false, g_cipher, g_out)); });
}
BENCHMARK(BM_CryptTextFileDecrypt16M)->Unit(benchmark::kMillisecond);

}  // namespace
