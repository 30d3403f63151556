// How well line repair restores broken Russian and leaves clean text alone, per chain; and the
// generator of the files scripts/repair_bench.sh times.
//
//   repair_quality [FORTUNES_DIR] [HUNSPELL_DIC]    prints the quality table (Markdown)
//   repair_quality --make FILE SIZE_MB [mixed|clean]  writes a test file from the same corpus
//
// Corpus: the lines of Debian's fortunes-ru (UTF-8 files *.u8), and phrases of 2 to 6 word
// stems of hunspell-ru's dictionary (seeded), both as clean Russian; a few lines of English,
// code, numbers, URLs and other languages as clean text of other kinds. Each Russian line of 8 or
// more characters is broken by every chain of the table and repaired; a line counts as restored
// only when the repair gives it back exactly.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "repair/chains.h"
#include "repair/repair.h"

namespace {

using perekod::repair::Chain;
using perekod::repair::Page;

constexpr Page U = Page::kUtf8, W = Page::kWin1251, K = Page::kKoi8r, D = Page::kCp866,
               C = Page::kWin1252, L = Page::kLatin1;

std::vector<Chain> TableChains() {
  const auto one = [](Page w, Page r) { return Chain{{{w, r}, {}}, 1}; };
  return {one(U, W), one(U, K), one(U, D), one(U, C), one(U, L), one(W, K), one(W, D), one(K, W),
          one(K, D), one(D, W), one(D, K), one(W, C), one(W, L), Chain{{{U, W}, {U, W}}, 2},
          Chain{{{U, W}, {U, C}}, 2}};
}

std::u32string Decode(const std::string& s) {
  std::u32string out;
  perekod::repair::DecodeUtf8(s, out);
  return out;
}

std::string Encode(const std::u32string& s) {
  std::string out;
  perekod::repair::AppendUtf8(s, out);
  return out;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool HasCyrillic(const std::u32string& s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return c >= 0x400 && c <= 0x4FF; });
}

std::vector<std::string> FortuneLines(const std::string& dir) {
  std::vector<std::string> lines;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".u8") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      line = Trim(line);
      if (!line.empty() && line != "%" && HasCyrillic(Decode(line))) lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> HunspellPhrases(const std::string& dic, std::size_t count) {
  std::vector<std::string> stems;
  std::ifstream in(dic);
  std::string line;
  std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    const std::string stem = line.substr(0, line.find('/'));
    if (!stem.empty()) stems.push_back(stem);
  }
  std::vector<std::string> phrases;
  if (stems.empty()) return phrases;
  std::mt19937 rng(20261215);
  for (std::size_t i = 0; i < count; ++i) {
    std::string p;
    const int words = 2 + static_cast<int>(rng() % 5);
    for (int k = 0; k < words; ++k) {
      if (k > 0) p += ' ';
      p += stems[rng() % stems.size()];
    }
    phrases.push_back(p);
  }
  return phrases;
}

const char* const kOtherClean[] = {
    "The quick brown fox jumps over the lazy dog.",
    "if (x->next != nullptr) { return std::max(a, b); }",
    "https://example.org/path?q=1&lang=ru#top",
    "3.14159 2.71828 1e-9 0xDEADBEEF 42",
    "Größe, Maßstab und Übermut — café naïve façade",
    "Le cœur a ses raisons que la raison ne connaît point.",
    "Ελληνικά: καλημέρα κόσμε",
    "中文测试：你好，世界",
    "日本語のテキストです。",
    "Привіт, як справи? Ще не вмерла України і слава, і воля.",
    "Беларуская мова: ўсё добра, дзякуй.",
    "Српски: Љубав и Његош, ђак и џем.",
    "Ünïcödé ßtrëß tést: àéîõü ÀÉÎÕÜ",
    "Prix : 10 € — 20 ¥ — 30 £ © ® ™ ± ° µ ¶ §",
    "│ ┌──┐ └──┘ ║ ╔══╗ ╚══╝ ░▒▓█",
    "Mixed: Привет, world! Как дела? OK.",
    "Цена: 100 ₽, скидка 5 %, № 7 «акция» — до 31.12.",
};

struct Row {
  long long long_total = 0, long_ok = 0, short_total = 0, short_ok = 0;
};

int Quality(const std::string& fortunes, const std::string& dic) {
  std::vector<std::string> russian = FortuneLines(fortunes);
  const std::size_t from_fortunes = russian.size();
  for (std::string& p : HunspellPhrases(dic, 20000)) russian.push_back(std::move(p));
  perekod::repair::Repairer repairer;
  std::string out;

  long long clean_total = 0, clean_changed = 0;
  for (const std::string& line : russian) {
    ++clean_total;
    if (repairer.RepairLine(line, out).changed) {
      ++clean_changed;
      if (clean_changed <= 5) std::fprintf(stderr, "clean line changed: %s -> %s\n", line.c_str(), out.c_str());
    }
  }
  long long other_changed = 0;
  for (const char* line : kOtherClean) {
    if (repairer.RepairLine(line, out).changed) {
      ++other_changed;
      std::fprintf(stderr, "other line changed: %s -> %s\n", line, out.c_str());
    }
  }

  const std::vector<Chain> chains = TableChains();
  std::vector<Row> rows(chains.size());
  std::u32string broken;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    int shown = 0;
    for (const std::string& line : russian) {
      const std::u32string text = Decode(line);
      if (text.size() < 8) continue;
      if (!perekod::repair::ApplyChain(chains[c], text, broken)) continue;
      const bool ok = repairer.RepairLine(Encode(broken), out).changed && out == line;
      Row& r = rows[c];
      if (text.size() >= 20) {
        ++r.long_total;
        r.long_ok += ok;
      } else {
        ++r.short_total;
        r.short_ok += ok;
      }
      if (!ok && text.size() >= 20 && shown++ < 3 && std::getenv("REPAIR_SHOW")) {
        std::fprintf(stderr, "[%s] not restored: %s -> %s\n",
                     perekod::repair::ChainName(chains[c]).c_str(), Encode(broken).c_str(),
                     out.c_str());
      }
    }
  }

  std::printf("Corpus: %zu fortune lines and %zu dictionary phrases (clean Russian), %zu lines of "
              "other kinds.\n\n",
              from_fortunes, russian.size() - from_fortunes, std::size(kOtherClean));
  std::printf("| chain | lines of 20+ chars | restored | lines of 8-19 chars | restored |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  Row all;
  const auto pct = [](long long ok, long long total) { return total ? 100.0 * ok / total : 0.0; };
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const Row& r = rows[c];
    std::printf("| %s | %lld | %.2f%% | %lld | %.2f%% |\n",
                perekod::repair::ChainName(chains[c]).c_str(), r.long_total,
                pct(r.long_ok, r.long_total), r.short_total, pct(r.short_ok, r.short_total));
    all.long_total += r.long_total;
    all.long_ok += r.long_ok;
    all.short_total += r.short_total;
    all.short_ok += r.short_ok;
  }
  std::printf("| all chains | %lld | %.2f%% | %lld | %.2f%% |\n", all.long_total,
              pct(all.long_ok, all.long_total), all.short_total, pct(all.short_ok, all.short_total));
  std::printf("\nClean lines changed: %lld of %lld Russian, %lld of %zu of other kinds.\n",
              clean_changed, clean_total, other_changed, std::size(kOtherClean));
  return 0;
}

// A file of about `mb` MB of corpus lines (CR LF and LF ends alternating by paragraph); `mixed`
// breaks every other Russian line by a chain of the table, in turn.
int Make(const std::string& path, long mb, bool mixed, const std::string& fortunes) {
  const std::vector<std::string> russian = FortuneLines(fortunes);
  const std::vector<Chain> chains = TableChains();
  std::vector<std::string> lines;
  std::u32string broken;
  for (std::size_t i = 0; i < russian.size(); ++i) {
    if (mixed && i % 2 == 1 &&
        perekod::repair::ApplyChain(chains[(i / 2) % chains.size()], Decode(russian[i]), broken)) {
      lines.push_back(Encode(broken));
    } else {
      lines.push_back(russian[i]);
    }
    if (i % 5 == 0) lines.push_back("int main(int argc, char** argv) { return 0; }  // code");
  }
  std::ofstream out(path, std::ios::binary);
  const long long target = mb * 1000000LL;
  long long written = 0;
  for (std::size_t i = 0; written < target; i = (i + 1) % lines.size()) {
    const std::string line = lines[i] + ((i / 100) % 2 ? "\r\n" : "\n");
    out << line;
    written += static_cast<long long>(line.size());
  }
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fortunes = "/usr/share/games/fortunes/ru";
  if (argc >= 4 && std::string(argv[1]) == "--make") {
    const bool mixed = argc < 5 || std::string(argv[4]) != "clean";
    return Make(argv[2], std::atol(argv[3]), mixed, fortunes);
  }
  return Quality(argc > 1 ? argv[1] : fortunes, argc > 2 ? argv[2] : "/usr/share/hunspell/ru_RU.dic");
}
