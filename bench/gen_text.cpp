// Writes seeded Russian-looking text for the whole-file benchmarks: words of Windows-1251 letters
// (about one in eight capitalised) with punctuation, lines of about 70 bytes.
//
//   gen_text SIZE_BYTES SEED {win|koi|dos} {crlf|lf} > file
//
// The same arguments always give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "__Str/codepages.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen_text SIZE_BYTES SEED {win|koi|dos} {crlf|lf}\n");
    return 2;
  }
  const std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  const std::string enc = argv[3];
  const bool crlf = std::strcmp(argv[4], "crlf") == 0;

  std::string out;
  out.reserve(1 << 20);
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
    if (enc == "koi") perekod::str::WinToKoi(line);
    if (enc == "dos") perekod::str::WinToDos(line);
    line += crlf ? "\r\n" : "\n";
    out += line;
    written += line.size();
    if (out.size() >= (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
