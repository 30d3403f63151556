// Tests of repair on two threads: against one RepairStream fed the whole text, the output, the
// reports (line numbers, order, chains) and the counts are the same, whatever the chunk size
// and however the text comes in pieces; a text with a line at every kind of chunk edge (a line
// or a CR LF cut by it, a byte-order mark, lines longer than a chunk or than the bound).
#include "repair/parallel_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "repair/chains.h"
#include "repair/stream.h"

namespace perekod::repair {
namespace {

struct Result {
  std::string out;
  std::vector<std::string> reports;  // "line changed chain"
  std::uint64_t changed = 0, suspect = 0;
  bool helper = false;
};

RepairStream::Report Recorder(std::vector<std::string>& reports) {
  return [&reports](std::uint64_t line, const LineVerdict& v) {
    reports.push_back(std::to_string(line) + (v.changed ? " changed " : " suspect ") +
                      ChainName(v.chain));
  };
}

constexpr std::size_t kBound = 200;

Result OneThread(const std::string& text, const Chain& fixed = {}) {
  Result r;
  RepairStream stream(fixed, Recorder(r.reports), kBound);
  stream.Feed(text.data(), text.size(), r.out);
  stream.Finish(r.out);
  r.changed = stream.changed();
  r.suspect = stream.suspect();
  return r;
}

// Fed in pieces of 1 to `piece` bytes (chosen by `seed`); with `drain`, ended by Drain at `drain`
// bytes instead of Finish. A helper is worth it whatever the text unless `searched_per_mb` says
// otherwise.
Result TwoThreads(const std::string& text, std::size_t chunk, std::size_t piece, unsigned seed,
                  const Chain& fixed = {}, std::size_t serial = 0,
                  std::size_t drain = std::string::npos, std::size_t searched_per_mb = 0) {
  Result r;
  SpareCores cores(1);
  {
    ParallelRepairStream stream(fixed, Recorder(r.reports), &cores, kBound, chunk, serial,
                                searched_per_mb);
    std::mt19937 rng(seed);
    const std::size_t end = std::min(drain, text.size());
    for (std::size_t i = 0; i < end;) {
      const std::size_t n = std::min<std::size_t>(end - i, 1 + rng() % piece);
      stream.Feed(text.data() + i, n, r.out);
      i += n;
    }
    if (drain == std::string::npos) {
      stream.Finish(r.out);
    } else {
      stream.Drain(r.out);
    }
    r.changed = stream.changed();
    r.suspect = stream.suspect();
    r.helper = stream.helper_started();
  }
  EXPECT_TRUE(cores.TryTake()) << "the helper's core was not given back";
  return r;
}

void ExpectSame(const Result& a, const Result& b) {
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.reports, b.reports);
  EXPECT_EQ(a.changed, b.changed);
  EXPECT_EQ(a.suspect, b.suspect);
}

const std::string kBroken = "РџСЂРёРІРµС‚ РјРёСЂ";  // 22 bytes

// A text of `lines` lines drawn from broken, clean, suspect, empty and long ones, with LF or
// CR LF ends, sometimes a byte-order mark and sometimes no final break.
std::string MixedText(unsigned seed, int lines) {
  const std::string pool[] = {
      kBroken,
      "оПХБЕР, ЙЮЙ ДЕКЮ?",
      "Ïðèâåò, êàê äåëà?",
      "п÷я─п╦п╡п╣я┌, п╨п╟п╨ п╢п╣п╩п╟?",
      "clean line",
      "Привет, как дела?",
      "Р?РЅС‚РµСЂРЅРµС‚ РџСЂРёРІРµС‚",  // suspect
      "",
      kBroken + " " + kBroken + " " + kBroken + " " + kBroken,  // 91 bytes: longer than a chunk
      kBroken + kBroken + kBroken + kBroken + kBroken + kBroken + kBroken + kBroken + kBroken +
          kBroken,  // 220 bytes: beyond the bound, passes
  };
  std::mt19937 rng(seed);
  std::string text = rng() % 3 == 0 ? "\xEF\xBB\xBF" : "";
  for (int i = 0; i < lines; ++i) {
    text += pool[rng() % std::size(pool)];
    if (i + 1 < lines || rng() % 2) text += rng() % 3 == 0 ? "\r\n" : "\n";
  }
  return text;
}

TEST(ParallelRepairStreamTest, SameAsOneStreamAtEveryChunkEdge) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a broken line cut by every chunk edge", "ok\n" + kBroken + "\n" + kBroken + "\nok\n"},
      {"CR LF cut between CR and LF", kBroken + "\r\n" + kBroken + "\r\nclean\r\n" + kBroken},
      {"a byte-order mark before a broken first line", "\xEF\xBB\xBF" + kBroken + "\n" + kBroken},
      {"a mark later in the text is not one", kBroken + "\n\xEF\xBB\xBF" + kBroken + "\n"},
      {"a line longer than a chunk", "a\n" + kBroken + " " + kBroken + " " + kBroken + "\nb\n"},
      {"a line beyond the bound", "a\n" + std::string(300, 'x') + kBroken + "\n" + kBroken},
      {"line numbers of changed and suspect lines",
       "\n\n" + kBroken + "\nР?РЅС‚РµСЂРЅРµС‚ РџСЂРёРІРµС‚\n\n" + kBroken + "\n"},
      {"no final line break", kBroken + "\n" + kBroken},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result one = OneThread(c.text);
    for (const std::size_t chunk : {1, 2, 3, 7, 16, 23, 64}) {
      for (const std::size_t piece : {1, 5, 40, 1000}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk) + ", pieces up to " + std::to_string(piece));
        ExpectSame(TwoThreads(c.text, chunk, piece, chunk * 31 + piece), one);
      }
    }
  }
}

TEST(ParallelRepairStreamTest, SameAsOneStreamOnSeededMixedTexts) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string text = MixedText(seed, 200);
    const Result one = OneThread(text);
    ASSERT_GT(one.changed, 0u);
    const Result two = TwoThreads(text, 16 + seed * 13 % 300, 1 + seed * 7 % 500, seed);
    EXPECT_TRUE(two.helper);
    ExpectSame(two, one);
    // With one chain for the whole file (--whole) too.
    const Chain fixed{{{Page::kUtf8, Page::kWin1251}, {}}, 1};
    ExpectSame(TwoThreads(text, 100, 64, seed, fixed), OneThread(text, fixed));
  }
}

// After a failed read the lines completed so far go out, as one stream gives them by then.
TEST(ParallelRepairStreamTest, DrainGivesEveryCompletedLine) {
  const std::string text = MixedText(7, 300);
  for (const std::size_t at : {text.size() / 3, text.size() / 2 + 1, text.size() - 1}) {
    Result one;
    RepairStream stream({}, Recorder(one.reports), kBound);
    stream.Feed(text.data(), at, one.out);
    one.changed = stream.changed();
    one.suspect = stream.suspect();
    ExpectSame(TwoThreads(text, 50, 70, static_cast<unsigned>(at), {}, 0, at), one);
  }
}

// Text that passes almost whole in bulk keeps one thread; a helper starts at the first stretch
// (of `serial` bytes) that searched enough lines. (A line cut by a piece's end is searched too:
// the pieces are long.)
TEST(ParallelRepairStreamTest, HelperOnlyWhereLinesAreSearched) {
  std::string clean;
  for (int i = 0; i < 2000; ++i) clean += i % 2 ? "Привет, как дела?\n" : "clean line\n";
  const std::string mixed = MixedText(5, 600);
  const std::size_t serial = 20000;
  const Result clean_two =
      TwoThreads(clean, 100, 5000, 1, {}, serial, std::string::npos, kSearchedPerMb);
  EXPECT_FALSE(clean_two.helper);
  ExpectSame(clean_two, OneThread(clean));
  const Result later =
      TwoThreads(clean + mixed, 100, 5000, 2, {}, serial, std::string::npos, kSearchedPerMb);
  EXPECT_TRUE(later.helper);
  ExpectSame(later, OneThread(clean + mixed));
}

TEST(ParallelRepairStreamTest, NoHelperForASmallTextOrWithoutASpareCore) {
  const std::string text = MixedText(3, 100);
  const Result one = OneThread(text);
  const Result small = TwoThreads(text, 16, 64, 1, {}, text.size() + 1);
  EXPECT_FALSE(small.helper);
  ExpectSame(small, one);

  SpareCores none(0);
  Result r;
  ParallelRepairStream stream({}, Recorder(r.reports), &none, kBound, 16, 0);
  stream.Feed(text.data(), text.size(), r.out);
  stream.Finish(r.out);
  r.changed = stream.changed();
  r.suspect = stream.suspect();
  EXPECT_FALSE(stream.helper_started());
  ExpectSame(r, one);
}

}  // namespace
}  // namespace perekod::repair
