// Throughput of the text-line files on a generated ~16 MB file of 70-byte CR LF lines, with peers
// measured in the same run: raw read()/write() of 64 KiB blocks (the ceiling for any reader or
// writer) and the C library's getdelim()/fwrite() line I/O. After the usual table it prints each
// runtime benchmark's speed as a ratio of its peers'.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/text_file.h"

namespace {

using perekod::rt::TextReader;
using perekod::rt::TextWriter;

constexpr std::size_t kTargetBytes = 16 * 1024 * 1024;
constexpr std::size_t kLineBytes = 70;

// 70-byte lines of Windows-1251-like text (letters, spaces, punctuation), as one block.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::mt19937 rng(16);
    std::vector<std::string> out;
    for (std::size_t total = 0; total < kTargetBytes; total += kLineBytes + 2) {
      std::string line;
      while (line.size() < kLineBytes) {
        const unsigned kind = rng() % 100;
        line += kind < 82 ? static_cast<char>(0xC0 + rng() % 64) : kind < 97 ? ' ' : ',';
      }
      out.push_back(line);
    }
    return out;
  }();
  return lines;
}

std::int64_t FileBytes() { return static_cast<std::int64_t>(Lines().size() * (kLineBytes + 2)); }

std::string TempName(const char* what) {
  return "/tmp/perekod-text-bench-" + std::to_string(::getpid()) + "-" + what;
}

// The input file, written once per process and removed at exit.
const std::string& InputFile() {
  static const std::string path = [] {
    std::string p = TempName("in.txt");
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (const auto& l : Lines()) {
      std::fwrite(l.data(), 1, l.size(), f);
      std::fwrite("\r\n", 1, 2, f);
    }
    std::fclose(f);
    std::atexit([] { ::unlink(TempName("in.txt").c_str()); });
    return p;
  }();
  return path;
}

const std::string& OutputFile() {
  static const std::string path = [] {
    std::atexit([] { ::unlink(TempName("out.txt").c_str()); });
    return TempName("out.txt");
  }();
  return path;
}

void BM_TextReaderReadLine(benchmark::State& state) {
  const std::string& path = InputFile();
  std::string line;
  for (auto _ : state) {
    TextReader reader;
    if (reader.Open(path) != 0) state.SkipWithError("open");
    std::size_t n = 0;
    while (!reader.Eof()) {
      reader.ReadLine(line);
      n += line.size();
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_TextReaderReadLine)->Unit(benchmark::kMillisecond);

void BM_TextReaderPieces4K(benchmark::State& state) {
  const std::string& path = InputFile();
  std::string piece;
  for (auto _ : state) {
    TextReader reader;
    if (reader.Open(path) != 0) state.SkipWithError("open");
    std::size_t n = 0;
    while (!reader.Eof()) {
      while (!reader.ReadLinePiece(piece, 4096)) n += piece.size();
      n += piece.size();
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_TextReaderPieces4K)->Unit(benchmark::kMillisecond);

// Peer: the C library's line reader, splitting at CR (no LF or Ctrl-Z handling).
void BM_StdioGetdelim(benchmark::State& state) {
  const std::string& path = InputFile();
  char* buf = nullptr;
  std::size_t cap = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t n = 0;
    ssize_t got;
    while ((got = ::getdelim(&buf, &cap, '\r', f)) > 0) n += static_cast<std::size_t>(got);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  std::free(buf);
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_StdioGetdelim)->Unit(benchmark::kMillisecond);

// Peer and ceiling: read() in 64 KiB blocks, looking at nothing.
void BM_RawRead64K(benchmark::State& state) {
  const std::string& path = InputFile();
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t n = 0;
    ssize_t got;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0) n += static_cast<std::size_t>(got);
    ::close(fd);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_RawRead64K)->Unit(benchmark::kMillisecond);

void BM_TextWriterWriteLine(benchmark::State& state) {
  const std::string& path = OutputFile();
  for (auto _ : state) {
    TextWriter writer;
    if (writer.Create(path) != 0) state.SkipWithError("create");
    for (const auto& l : Lines()) writer.WriteLine(l);
    writer.Close();
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_TextWriterWriteLine)->Unit(benchmark::kMillisecond);

// Peer: the C library's buffered fwrite of each line and its break.
void BM_StdioFwrite(benchmark::State& state) {
  const std::string& path = OutputFile();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (const auto& l : Lines()) {
      std::fwrite(l.data(), 1, l.size(), f);
      std::fwrite("\r\n", 1, 2, f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_StdioFwrite)->Unit(benchmark::kMillisecond);

// Peer and ceiling: write() of the same bytes gathered in 64 KiB blocks beforehand.
void BM_RawWrite64K(benchmark::State& state) {
  const std::string& path = OutputFile();
  std::string all;
  all.reserve(static_cast<std::size_t>(FileBytes()));
  for (const auto& l : Lines()) all += l + "\r\n";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (std::size_t off = 0; off < all.size(); off += 64 * 1024) {
      const std::size_t n = std::min<std::size_t>(64 * 1024, all.size() - off);
      if (::write(fd, all.data() + off, n) != static_cast<ssize_t>(n)) state.SkipWithError("write");
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(BM_RawWrite64K)->Unit(benchmark::kMillisecond);

// Prints the table as usual and remembers each benchmark's bytes per second.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) speed_[run.benchmark_name()] = it->second.value;
    }
  }

  void PrintRatios() const {
    const struct {
      const char* ours;
      const char* peer;
    } kPairs[] = {
        {"BM_TextReaderReadLine", "BM_StdioGetdelim"}, {"BM_TextReaderReadLine", "BM_RawRead64K"},
        {"BM_TextReaderPieces4K", "BM_StdioGetdelim"}, {"BM_TextWriterWriteLine", "BM_StdioFwrite"},
        {"BM_TextWriterWriteLine", "BM_RawWrite64K"},
    };
    std::printf("\nSpeed ratios (higher is faster; 1.00 = as fast as the peer):\n");
    for (const auto& p : kPairs) {
      const auto ours = speed_.find(p.ours);
      const auto peer = speed_.find(p.peer);
      if (ours == speed_.end() || peer == speed_.end() || peer->second <= 0) continue;
      std::printf("  %-24s / %-18s %6.2f   (%.0f MB/s vs %.0f MB/s)\n", p.ours, p.peer,
                  ours->second / peer->second, ours->second / 1e6, peer->second / 1e6);
    }
  }

 private:
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
