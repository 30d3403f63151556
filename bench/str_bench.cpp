// Throughput of the text-conversion routines, with peers measured in the same run:
// the four code-page maps on a 64 KiB buffer of mixed text against a plain memcpy of it, and the
// line transliteration of 70-byte Russian lines against copying the lines and against the
// word-by-word rule built on ExtractWord (one search per word index), and a 16 MiB line of mixed
// text streamed in pieces against one of words that make no text.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "__Str/codepages.h"
#include "__Str/translit.h"
#include "__Str/words.h"

namespace {

using namespace perekod::str;

// Windows-1251-like text: mostly Russian letters in words, with spaces, digits, punctuation,
// Latin letters and the odd byte from 0x80..0xBF.
std::string MixedText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    const unsigned kind = rng() % 100;
    if (kind < 80) {
      s += static_cast<char>(0xC0 + rng() % 64);
    } else if (kind < 92) {
      s += ' ';
    } else if (kind < 95) {
      s += static_cast<char>('0' + rng() % 10);
    } else if (kind < 98) {
      s += ",.!?-:;"[rng() % 7];
    } else {
      s += static_cast<char>(0x80 + rng() % 64);
    }
  }
  return s;
}

// Russian-looking lines of exactly 70 bytes: words of 1..11 letters, single spaces, a comma now
// and then.
std::vector<std::string> RussianLines(std::size_t count) {
  std::mt19937 rng(70);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    while (line.size() < 70) {
      if (!line.empty()) line += ' ';
      const unsigned len = 1 + rng() % 11;
      for (unsigned k = 0; k < len; ++k) line += static_cast<char>(0xC0 + rng() % 64);
      if (rng() % 8 == 0) line += ',';
    }
    line.resize(70);
    lines.push_back(line);
  }
  return lines;
}

constexpr std::size_t kBufferSize = 64 * 1024;

void BM_Memcpy64K(benchmark::State& state) {
  const std::string src = MixedText(kBufferSize, 1);
  std::string dst(src.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Memcpy64K);

template <void (*Map)(std::string&)>
void BM_Map64K(benchmark::State& state) {
  std::string buf = MixedText(kBufferSize, 1);
  for (auto _ : state) {
    Map(buf);  // in place; the buffer's content changes from round to round, the work does not
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_Map64K<KoiToWin>)->Name("BM_KoiToWin64K");
BENCHMARK(BM_Map64K<WinToKoi>)->Name("BM_WinToKoi64K");
BENCHMARK(BM_Map64K<WinToDos>)->Name("BM_WinToDos64K");
BENCHMARK(BM_Map64K<DosToWin>)->Name("BM_DosToWin64K");

// The line rule as written: ExtractWord for index 1, 2, ... (each call trims and rescans the
// whole line), good for fewer than 255 words.
void WordByWordTranslitLine(std::string& line) {
  if (line.empty()) return;
  ByteSet space;
  space.set(' ');
  const std::string source = line;
  line.clear();
  std::string word;
  for (int index = 1; index <= 255; ++index) {
    if (!ExtractWord(space, source, static_cast<std::uint8_t>(index), word)) break;
    TranslitWord(word);
    line += ' ';
    line += word;
  }
  TrimSpaces(line);
}

template <int kWhich>
void BM_Lines(benchmark::State& state) {
  const std::vector<std::string> lines = RussianLines(1024);
  std::string line;
  line.reserve(256);
  std::string out;
  out.reserve(256);
  std::string raw;
  LineTransliterator streamer;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& src = lines[i++ & 1023];
    if constexpr (kWhich == 0) {
      line.assign(src);
      benchmark::DoNotOptimize(line.data());
    } else if constexpr (kWhich == 1) {
      line.assign(src);
      TranslitLine(line);
      benchmark::DoNotOptimize(line.data());
    } else if constexpr (kWhich == 2) {
      out.clear();
      streamer.Feed(src, out);
      streamer.Finish(out);
      benchmark::DoNotOptimize(out.data());
    } else if constexpr (kWhich == 4) {
      // Into caller memory, as the file recode feeds the writer's buffer.
      std::string_view piece = src;
      benchmark::DoNotOptimize(streamer.TakeSpaces(piece));
      const std::size_t room = LineTransliterator::RoomFor(piece.size());
      if (room > raw.size()) raw.resize(room);
      benchmark::DoNotOptimize(streamer.Feed(piece, raw.data()));
      streamer.Finish(out);
    } else {
      line.assign(src);
      WordByWordTranslitLine(line);
      benchmark::DoNotOptimize(line.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 70));
}
BENCHMARK(BM_Lines<0>)->Name("BM_CopyLine70");
BENCHMARK(BM_Lines<1>)->Name("BM_TranslitLine70");
BENCHMARK(BM_Lines<2>)->Name("BM_LineTransliterator70");
BENCHMARK(BM_Lines<4>)->Name("BM_LineTransliteratorInPlace70");
BENCHMARK(BM_Lines<3>)->Name("BM_WordByWordTranslitLine70");

// One 16 MiB line streamed as the file recode streams it (256 KiB pieces, held-back separators
// written as a count, the rest into a reused buffer): mixed text against a line made only of
// words of empty text (" ь" repeated, then " b"), whose separators are all held back until its
// last word. Both must run at a similar rate per input byte, in the same memory.
template <bool kSoftSigns>
void BM_StreamLine16M(benchmark::State& state) {
  constexpr std::size_t kSize = std::size_t{16} << 20;
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::string line;
  if (kSoftSigns) {
    while (line.size() + 4 < kSize) line += " \xfc";
    line += " b";
  } else {
    line = MixedText(kSize, 16);
  }
  std::vector<char> out(LineTransliterator::RoomFor(kPiece));
  LineTransliterator streamer;
  for (auto _ : state) {
    std::uint64_t written = 0;
    for (std::size_t at = 0; at < line.size(); at += kPiece) {
      std::string_view piece = std::string_view(line).substr(at, kPiece);
      written += streamer.TakeSpaces(piece);
      written += static_cast<std::uint64_t>(streamer.Feed(piece, out.data()) - out.data());
    }
    std::string tail;
    streamer.Finish(tail);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_StreamLine16M<false>)->Name("BM_StreamLine16M_Mixed");
BENCHMARK(BM_StreamLine16M<true>)->Name("BM_StreamLine16M_SoftSignWords");

}  // namespace
