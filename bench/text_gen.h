// Seeded Russian-looking text for the whole-file benchmarks: words of Windows-1251 letters (about
// one in eight capitalised) with some punctuation, lines of 50 to 90 bytes. The same arguments
// always give the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "__Str/codepages.h"

namespace perekod::bench {

enum class TextCodePage { kWindows, kKoi8r, kDos };

// Writes about `size` bytes (whole lines, so slightly more) to `out`, lines ended by CR LF or by
// LF alone. Returns false when a write fails.
inline bool WriteText(std::FILE* out, std::uint64_t size, std::uint64_t seed, TextCodePage page,
                      bool crlf) {
  std::mt19937_64 rng(seed);
  std::string chunk;
  chunk.reserve(1 << 20);
  std::string line;
  std::uint64_t written = 0;
  while (written < size) {
    line.clear();
    const std::size_t target = 50 + rng() % 40;
    while (line.size() < target) {
      const std::size_t len = 1 + rng() % 9;
      const bool cap = rng() % 8 == 0;
      for (std::size_t i = 0; i < len; ++i) {
        std::uint8_t c = static_cast<std::uint8_t>(0xE0 + rng() % 32);  // а..я
        if (i == 0 && cap) c = static_cast<std::uint8_t>(c - 0x20);      // А..Я
        line.push_back(static_cast<char>(c));
      }
      switch (rng() % 10) {
        case 0: line.push_back(','); break;
        case 1: line.push_back('.'); break;
        default: break;
      }
      line.push_back(' ');
    }
    line.pop_back();
    if (page == TextCodePage::kKoi8r) str::WinToKoi(line);
    if (page == TextCodePage::kDos) str::WinToDos(line);
    line += crlf ? "\r\n" : "\n";
    chunk += line;
    written += line.size();
    if (chunk.size() >= (1 << 20) || written >= size) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) return false;
      chunk.clear();
    }
  }
  return true;
}

}  // namespace perekod::bench
