// perekod-cli translit end to end, through the built program: the schemes from and into the
// single-byte pages, in place and into a folder, a round trip of a few megabytes through pipes
// (words cut by the read buffer and by the steps' pieces), failures that leave no output, the
// refusals of the command line, --list and --help; a failure far into a large input (on the
// second thread).
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "__Str/codepages.h"
#include "cli/cli_test_util.h"

namespace perekod::cli {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::RunCli;
using testing::TempDir;
using testing::Win;
using testing::WriteBytes;

std::string Koi(std::string_view utf8) {
  std::string s = Win(utf8);
  str::WinToKoi(s);
  return s;
}

class TranslitTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(TranslitTest, PagesInAndOut) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string output;
  } cases[] = {
      {"icao, UTF-8 both ways",
       {"--scheme", "icao"},
       "Юлия ЩЕРБАКОВА, ул. Подъездная, 5\r\n",
       "Iuliia SHCHERBAKOVA, ul. Podieezdnaia, 5\r\n"},
      {"gost-b from Windows-1251 into KOI8-R",
       {"-s", "gost-b", "--from", "cp1251", "--to", "koi8-r"},
       Win("Цирк ЦАРЯ, \"щи\"\n"),
       Koi("Cirk CZARYA, \"shhi\"\n")},
      {"gost-b read back into Windows-1251",
       {"-s", "gost-b", "--reverse", "--to", "cp1251"},
       "Cirk CZARYA, shhi, OB``EKT\n",
       Win("Цирк ЦАРЯ, щи, ОБЪЕКТ\n")},
      {"iso9 read back into KOI8-R",
       {"-s", "gost-a", "--reverse", "--to", "koi8-r"},
       "Obʺekt ŜUKA, \"Ëž\"\n",
       Koi("Объект ЩУКА, \"") + "\xB3" + Koi("ж\"\n")},  // Ё is 0xB3 in KOI8-R
      {"a detected KOI8-R input",
       {"-s", "scientific", "--from", "auto"},
       Koi("Съешь же этих мягких французских булок, да выпей чаю.\n"),
       "Sʺešʹ že ètix mjagkix francuzskix bulok, da vypej čaju.\n"},
      {"UTF-8 under --from auto is transliterated, not skipped",
       {"-s", "ala-lc", "--from", "auto"},
       "Съешь же этих мягких французских булок\n",
       "Sʺeshʹ zhe ėtikh mi͡agkikh frant͡suzskikh bulok\n"},
      {"--eol and --bom apply",
       {"-s", "bgn-pcgn", "--eol", "crlf", "--bom"},
       "Ель\nёж",
       "\xEF\xBB\xBFYel’\r\nyëzh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_.File("in.txt"), out = dir_.File("out.txt");
    WriteBytes(in, c.input);
    std::vector<std::string> args = {"translit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {in, "-o", out});
    const auto r = RunCli(dir_, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(out), c.output);
  }
}

TEST_F(TranslitTest, InPlaceAndIntoAFolder) {
  const std::string a = dir_.File("a.txt"), b = dir_.File("b.txt");
  WriteBytes(a, "Щукин\n");
  WriteBytes(b, "ЩУКИН\n");
  auto r = RunCli(dir_, {"translit", "-s", "icao", a, b, "--output-dir", dir_.File("latin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_.File("latin/a.txt")), "Shchukin\n");
  EXPECT_EQ(ReadBytes(dir_.File("latin/b.txt")), "SHCHUKIN\n");
  EXPECT_NE(r.err.find("преобразовано: 2"), std::string::npos) << r.err;

  r = RunCli(dir_, {"translit", "-s", "iso9", "--in-place", "--backup", a});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(a), "Ŝukin\n");
  EXPECT_EQ(ReadBytes(a + ".bak"), "Щукин\n");
}

// A text of a few megabytes through standard input and output, forth and back: lines longer than
// a read, long all-capital words, every letter, so that words and characters fall across every
// boundary of the buffers.
TEST_F(TranslitTest, LargeRoundTripThroughPipes) {
  std::string text;
  const char* const words[] = {"Съешь", "ЩУКУ", "подъезд", "ОБЪЁМ", "Ельцин", "цапля", "ЭТАЖ",
                               "рыбы",  "Юлия", "ЯЩИК",    "хлеб",  "ДЕНЬ",   "ёж",    "ЩИ"};
  for (int i = 0; i < 200000; ++i) {
    text += words[(i * 7 + i / 13) % 14];
    text += i % 40000 == 39999 ? std::string(300000, '-') + "\r\n" : i % 50 == 49 ? "\n" : " ";
  }
  text += "АБВ" + std::string(1000, ' ') + "ЩЩЩЩЩЩЩЩ";
  const std::string in = dir_.File("in.txt"), latin = dir_.File("latin.txt"),
                    back = dir_.File("back.txt");
  WriteBytes(in, text);
  for (const char* scheme : {"iso9", "gost-b"}) {
    SCOPED_TRACE(scheme);
    auto r = RunCli(dir_, {"translit", "-s", scheme}, in, {testing::StreamMode::kTruncate, latin});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(dir_, {"translit", "-s", scheme, "--reverse", "-"}, latin,
               {testing::StreamMode::kTruncate, back});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadBytes(back) == text);
  }
}

TEST_F(TranslitTest, FailuresLeaveNoOutput) {
  const std::string in = dir_.File("in.txt"), out = dir_.File("out.txt");
  WriteBytes(in, "щука\nза 5 €\n");
  auto r = RunCli(dir_, {"translit", "-s", "gost-b", "--to", "koi8-r", in, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "perekod-cli: \"" + in +
                       "\": строка 2, столбец 6: символа U+20AC нет в кодировке KOI8-R; выходной "
                       "файл не создан\n");
  EXPECT_FALSE(Exists(out));
  // The first fault in reading order is the one told, with a fault of the input after it.
  WriteBytes(in, "щука\nза 5 € \xFF\n");
  const auto both = RunCli(dir_, {"translit", "-s", "gost-b", "--to", "koi8-r", in, "-o", out});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, r.err);

  WriteBytes(in, "щука\nза 5 €\n");
  r = RunCli(dir_, {"translit", "-s", "gost-b", "--to", "koi8-r", "--replace", "?", in, "-o", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadBytes(out), "shhuka\nza 5 ?\n");

  WriteBytes(in, "щука\n\xD0\xD0");
  r = RunCli(dir_, {"translit", "-s", "icao", in, "--in-place"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("строка 2, столбец 1 (байт 9): недопустимая последовательность UTF-8; "
                       "файл не изменён"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadBytes(in), "щука\n\xD0\xD0");
}

// Past the first megabyte a second thread transliterates the pieces, a piece behind the reads: a
// failure there is placed and told the same, and the same text goes out before it.
TEST_F(TranslitTest, FailureFarIntoALargeInput) {
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "Щука и ЩУКИ у пруда, " + std::to_string(i) + "\n";
  const std::string good = dir_.File("good.txt"), in = dir_.File("in.txt");
  WriteBytes(good, lines);
  const auto before = RunCli(dir_, {"translit", "-s", "gost-b", "--to", "koi8-r", good});
  ASSERT_EQ(before.status, 0) << before.err;
  const struct {
    std::string fault, message;
  } cases[] = {
      {"за 5 €", "строка 60001, столбец 6: символа U+20AC нет в кодировке KOI8-R"},
      {"за 5 € и \xFF", "строка 60001, столбец 6: символа U+20AC нет в кодировке KOI8-R"},
      {"за 5 \xFF", "строка 60001, столбец 6 (байт " + std::to_string(lines.size() + 7) +
                        "): недопустимая последовательность UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    WriteBytes(in, lines + c.fault + "\n" + lines);
    const auto r = RunCli(dir_, {"translit", "-s", "gost-b", "--to", "koi8-r", in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "perekod-cli: \"" + in + "\": " + c.message + "\n");
    EXPECT_TRUE(r.out == before.out);
  }
}

TEST_F(TranslitTest, CommandLineRefusals) {
  const std::string a = dir_.File("a.txt");
  WriteBytes(a, "щука\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{a}, "не указана схема: --scheme ИМЯ"},
      {{"-s", "din", a},
       "неизвестная схема \"din\"; схемы: iso9 (gost-a), gost-b, icao, bgn-pcgn, "
       "bgn-pcgn-strict, ala-lc, scientific"},
      {{"-s", "icao", "--reverse", a}, "схему icao нельзя прочитать обратно (--reverse)"},
      {{"-s", "bgn-pcgn", "--reverse", a}, "схему bgn-pcgn нельзя прочитать обратно"},
      {{"-s", "iso9", "--to", "cp1251", a},
       "схема iso9 пишет символ U+00EB, которого нет в кодировке Windows-1251; укажите --to "
       "utf-8"},
      {{"-s", "bgn-pcgn", "--to", "koi8-r", a}, "схема bgn-pcgn пишет символ U+00EB"},
      {{"-s", "ala-lc", "--to", "cp866", a}, "схема ala-lc пишет символ U+00EB"},
      {{"-s", "icao", "--to", "latin1", a}, "неизвестная кодировка \"latin1\" у --to"},
      {{"-s", "icao", a, "-o", a}, "— один и тот же файл; ничего не записано"},
      {{"-s", "icao", "--mode", "0", a}, "неизвестные параметры"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"translit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const auto r = RunCli(dir_, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadBytes(a), "щука\n");
}

TEST_F(TranslitTest, ListAndHelp) {
  auto r = RunCli(dir_, {"translit", "--list"});
  EXPECT_EQ(r.status, 0);
  const char* const names[] = {"iso9, gost-a ",    "gost-b ", "icao ",      "bgn-pcgn ",
                               "bgn-pcgn-strict ", "ala-lc ", "scientific "};
  std::size_t at = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.out.compare(at, std::strlen(name), name), 0) << r.out;
    at = r.out.find('\n', at) + 1;
  }
  EXPECT_EQ(at, r.out.size());

  r = RunCli(dir_, {"translit", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--scheme", "--reverse", "--list", "--from", "--to", "--in-place", "--output-dir"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  r = RunCli(dir_, {"--help"});
  EXPECT_NE(r.out.find("translit"), std::string::npos);
}

}  // namespace
}  // namespace perekod::cli
