// perekod-cli: the command-line companion of the recoding program. Parses the command line with
// CLI11 (help and error texts in Russian) and runs one command; see commands.h.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/convert_options.h"
#include "cli/file_access.h"
#include "cli/translit_command.h"
#include "runtime/io_error.h"
#include "runtime/os.h"
#include "simd/kernels.h"
#include "transcode/counts.h"

namespace perekod::cli {
namespace {

constexpr const char* kFooter =
    "Коды завершения: 0 — успех, 1 — ошибка ввода-вывода или неподходящий вход, "
    "2 — неверная командная строка.";

// CLI11's help layout for Russian text: the columns are lined up by characters, not bytes (each
// Cyrillic letter is two bytes of UTF-8), long descriptions are wrapped to the terminal's usual
// width, and which options exclude or need each other is said after the description, where it
// does not push the description out of its column.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    const bool several = opt->get_expected_max() == CLI::detail::expected_max_vector_size;
    const std::string left = is_positional
                                 ? make_option_name(opt, true) + (several ? " ..." : "")
                                 : make_option_name(opt, false) + make_option_opts(opt);
    return Row(left, make_option_desc(opt));
  }

  // A positional argument by what it is ("ВХОД"), an option by its names, without a flag's
  // default value in braces ("--backup{.bak}").
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    if (is_positional && !opt->get_type_name().empty()) return get_label(opt->get_type_name());
    std::string name = CLI::Formatter::make_option_name(opt, is_positional);
    for (std::size_t open; (open = name.find('{')) != std::string::npos;) {
      const std::size_t close = name.find('}', open);
      name.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return name;
  }

  // What the option takes (its own text, or its type, "..." for several, whether required).
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    std::string text;
    if (opt->get_type_size() != 0) {
      if (!opt->get_type_name().empty()) text += " " + get_label(opt->get_type_name());
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
      if (opt->get_required()) text += " " + get_label("REQUIRED");
    }
    return text;
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string desc = opt->get_description();
    const auto list = [&](const char* label, const std::set<CLI::Option*>& others) {
      if (others.empty()) return;
      desc += std::string(desc.empty() ? "" : ". ") + label;
      bool first = true;
      for (const CLI::Option* other : others) {
        desc += (first ? " " : ", ") + other->get_name();
        first = false;
      }
    };
    list("Требует", opt->get_needs());
    list("Несовместимо с", opt->get_excludes());
    return desc;
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    return Row(sub->get_display_name(true), sub->get_description());
  }

  std::string make_description(const CLI::App* app) const override {
    return Wrap(CLI::Formatter::make_description(app), 0, 0);
  }

  std::string make_footer(const CLI::App* app) const override {
    return Wrap(CLI::Formatter::make_footer(app), 0, 0);
  }

  // One empty line between groups of options (CLI11 puts two).
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    for (std::size_t at; (at = help.find("\n\n\n")) != std::string::npos;) help.erase(at, 1);
    return help;
  }

 private:
  static constexpr std::size_t kLineWidth = 100;

  // Characters (not bytes) of UTF-8 text.
  static std::size_t Width(std::string_view text) {
    return transcode::CountLeads(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }

  // `text` wrapped at spaces so that no line passes kLineWidth where a space allows, its first
  // line continuing at column `at`, each further one (its own and wrapped) starting at `indent`.
  static std::string Wrap(std::string_view text, std::size_t at, std::size_t indent) {
    const std::string margin(indent, ' ');
    std::string out;
    bool line_start = true;
    for (std::size_t pos = 0; pos <= text.size();) {
      std::size_t end = text.find_first_of(" \n", pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view word = text.substr(pos, end - pos);
      if (!line_start && at + 1 + Width(word) > kLineWidth) {
        out += "\n" + margin;
        at = indent;
        line_start = true;
      }
      if (!line_start) {
        out += ' ';
        ++at;
      }
      out += word;
      at += Width(word);
      line_start = false;
      if (end < text.size() && text[end] == '\n') {
        out += '\n';
        if (end + 1 < text.size()) out += margin;
        at = indent;
        line_start = true;
      }
      pos = end + 1;
    }
    return out;
  }

  // "  NAME" padded to the column, then the description wrapped after the column; a name as wide
  // as the column puts the description on the next line.
  std::string Row(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string out = "  " + name;
    if (!description.empty()) {
      const std::size_t width = Width(out);
      out += width >= column ? "\n" + std::string(column, ' ') : std::string(column - width, ' ');
      out += Wrap(description, column, column);
    }
    return out + "\n";
  }
};

// Russian labels for CLI11's help layout.
void Russify(CLI::App& app) {
  auto formatter = std::make_shared<HelpFormatter>();
  app.formatter(formatter);
  formatter->label("Usage", "Использование");
  formatter->label("OPTIONS", "ПАРАМЕТРЫ");
  formatter->label("SUBCOMMAND", "КОМАНДА");
  formatter->label("SUBCOMMANDS", "КОМАНДЫ");
  formatter->label("Positionals", "Аргументы");
  formatter->label("REQUIRED", "(обязательно)");
  formatter->label("TEXT", "ТЕКСТ");
  formatter->column_width(34);
}

void SetUp(CLI::App& app) {
  app.option_defaults()->group("Параметры");
  app.set_help_flag("-h,--help", "Показать эту справку и выйти");
  app.footer(kFooter);
}

// The command the command line chose, or nothing.
const CLI::App* ChosenCommand(const CLI::App& app) {
  for (const CLI::App* cmd : app.get_subcommands({})) {
    if (cmd->parsed()) return cmd;
  }
  return nullptr;
}

// The options of the program and of the chosen command, in their order.
std::vector<const CLI::Option*> OptionsInForce(const CLI::App& app) {
  std::vector<const CLI::Option*> options = app.get_options();
  if (const CLI::App* cmd = ChosenCommand(app)) {
    for (const CLI::Option* opt : cmd->get_options()) options.push_back(opt);
  }
  return options;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// The first given option that excludes another given one, with it (as CLI11 finds the pair).
std::optional<std::string> ExcludedPair(const CLI::App& app) {
  for (const CLI::Option* opt : OptionsInForce(app)) {
    if (opt->count() == 0) continue;
    for (const CLI::Option* other : opt->get_excludes()) {
      if (other->count() > 0) {
        return "параметры " + opt->get_name() + " и " + other->get_name() + " несовместимы";
      }
    }
  }
  return std::nullopt;
}

// The option named in `args` that takes a value and got none.
const CLI::Option* OptionWithoutValue(const CLI::App& app, const std::vector<std::string>& args) {
  for (const CLI::Option* opt : OptionsInForce(app)) {
    if (!opt->nonpositional() || opt->get_type_size() == 0 || opt->count() > 0) continue;
    for (const std::string& arg : args) {
      if (arg.size() > 1 && arg[0] == '-' && opt->check_name(arg.substr(0, arg.find('=')))) {
        return opt;
      }
    }
  }
  return nullptr;
}

// The Russian text of a parse error. Its subject (the unexpected arguments, the missing option,
// the excluded pair) is read from the parser's state, never from CLI11's English message, so a
// new CLI11 cannot change what the user reads; only an error of an unforeseen kind passes that
// message on. `args`: the command line without the program's name.
std::string RussianParseError(const CLI::ParseError& e, const CLI::App& app,
                              const std::vector<std::string>& args) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    return "неизвестные параметры или лишние аргументы: " + Joined(app.remaining(true));
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    for (const CLI::Option* opt : OptionsInForce(app)) {
      if (opt->get_required() && opt->count() == 0) {
        return "не указан обязательный параметр " + opt->get_name();
      }
    }
    if (ChosenCommand(app) == nullptr && !args.empty() && !args[0].empty() && args[0][0] != '-') {
      return "неизвестная команда \"" + args[0] +
             "\"; команды: recode, encrypt, decrypt, detect, fix, translit";
    }
    return "не указана команда: recode, encrypt, decrypt, detect, fix или translit";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
    if (const std::optional<std::string> pair = ExcludedPair(app)) return *pair;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    if (const CLI::Option* opt = OptionWithoutValue(app, args)) {
      return "у параметра " + opt->get_name() + " нет значения";
    }
    return std::string("неверное число значений: ") + e.what();
  }
  return std::string("неверная командная строка: ") + e.what();
}

// The parsed command line: each command's options and its entry in the parser.
struct Parsed {
  RecodeOptions recode;
  ConvertOptions convert;
  ConvertFlags convert_flags;
  CipherOptions cipher;
  bool no_dos_wrap = false;
  DetectOptions detect;
  ConvertOptions fix;
  ConvertFlags fix_flags;
  RepairOptions repair;
  TranslitOptions translit;
  ConvertOptions translit_convert;
  ConvertFlags translit_flags;
  CLI::App* recode_cmd = nullptr;
  CLI::App* encrypt_cmd = nullptr;
  CLI::App* decrypt_cmd = nullptr;
  CLI::App* detect_cmd = nullptr;
  CLI::App* fix_cmd = nullptr;
  CLI::App* translit_cmd = nullptr;
};

void AddRecode(CLI::App& app, Parsed& p) {
  RecodeOptions& recode = p.recode;
  p.recode_cmd = app.add_subcommand(
      "recode",
      "Перекодировать файлы построчно: строки кончаются CR LF, Ctrl-Z завершает текст, пустые "
      "строки остаются пустыми");
  CLI::App* cmd = p.recode_cmd;
  SetUp(*cmd);
  // Required unless the conversion form (--from/--to) is used; checked after parsing.
  cmd->add_option("-m,--mode", recode.mode,
                      "Режим: koi2win (0), win2koi (1), win2dos (2), dos2win (3), translit (4) "
                      "или auto-win (определить кодировку и перевести в Windows-1251)")
      ->type_name("РЕЖИМ");
  cmd->add_option("inputs", recode.inputs, "Входные файлы; без них или \"-\" — стандартный ввод")
      ->type_name("ВХОД");
  CLI::Option* out_opt =
      cmd->add_option("-o,--output", recode.output,
                      "Выходной файл; без него или \"-\" — стандартный вывод")
          ->type_name("ВЫХОД");
  CLI::Option* dir_opt =
      cmd->add_option("--output-dir", recode.output_dir,
                      "Каталог, куда файлы пишутся под своими именами (для нескольких входов)")
          ->type_name("КАТАЛОГ");
  out_opt->excludes(dir_opt);
  AddConvertOptions(*cmd, out_opt, dir_opt, p.convert, p.convert_flags);
  cmd->footer(std::string(kFooter) + "\n\n" + kConvertExamples);
}

void AddCipher(CLI::App& app, Parsed& p) {
  p.encrypt_cmd = app.add_subcommand(
      "encrypt",
      "Зашифровать текстовый файл строчным шифром (без ключа). Шифр теряет часть байтов: с "
      "переводом в CP866 расшифровка не возвращает 48 из 128 байтов выше 127 (Ё станет и, « — л, "
      "неразрывный пробел — а и т. д.), без него — байты у 255. Поэтому --in-place отказывается "
      "шифровать файл, который не вернулся бы без изменений, если не указан --lossy");
  p.decrypt_cmd =
      app.add_subcommand("decrypt", "Расшифровать файл, зашифрованный командой encrypt");
  for (CLI::App* cmd : {p.encrypt_cmd, p.decrypt_cmd}) {
    SetUp(*cmd);
    cmd->add_option("input", p.cipher.input, "Входной файл; \"-\" — стандартный ввод")
        ->required()
        ->type_name("ВХОД");
    CLI::Option* o = cmd->add_option("-o,--output", p.cipher.output,
                                     "Выходной файл; без него или \"-\" — стандартный вывод")
                         ->type_name("ВЫХОД");
    CLI::Option* in_place = cmd->add_flag("--in-place", p.cipher.in_place,
                                          "Записать результат на место входного файла");
    in_place->excludes(o);
    cmd->add_flag("--no-dos-wrap", p.no_dos_wrap,
                  "Без перевода строк в CP866 перед сдвигом (и обратно после него)");
  }
  p.encrypt_cmd->add_flag("--lossy", p.cipher.lossy,
                          "С --in-place: заменить файл и тогда, когда шифр теряет в нём байты");
}

void AddDetect(CLI::App& app, Parsed& p) {
  p.detect_cmd = app.add_subcommand(
      "detect",
      "Определить кодировку: KOI8-R, Windows-1251 или CP866, а также ASCII и UTF-8");
  SetUp(*p.detect_cmd);
  p.detect_cmd->add_option("files", p.detect.files, "Файлы; без них или \"-\" — стандартный ввод")
      ->type_name("ФАЙЛ");
  p.detect_cmd->add_flag("-a,--all", p.detect.all,
                         "Показать оценки всех кодировок и сколько байтов просмотрено");
}

void AddFix(CLI::App& app, Parsed& p) {
  p.fix_cmd = app.add_subcommand(
      "fix",
      "Исправить кракозябры: русский текст, однажды или дважды прочитанный не в той кодировке "
      "(UTF-8 как Windows-1251, Windows-1252, KOI8-R или CP866, одна русская кодировка как "
      "другая, Windows-1251 как Latin-1), — для каждой строки отдельно");
  CLI::App* cmd = p.fix_cmd;
  SetUp(*cmd);
  cmd->add_option("inputs", p.fix.inputs, "Входные файлы; без них или \"-\" — стандартный ввод")
      ->type_name("ВХОД");
  CLI::Option* out_opt =
      cmd->add_option("-o,--output", p.fix.output,
                      "Выходной файл; без него или \"-\" — стандартный вывод")
          ->type_name("ВЫХОД");
  CLI::Option* dir_opt =
      cmd->add_option("--output-dir", p.fix.output_dir,
                      "Каталог, куда файлы пишутся под своими именами (для нескольких входов)")
          ->type_name("КАТАЛОГ");
  out_opt->excludes(dir_opt);
  AddConvertOptions(*cmd, out_opt, dir_opt, p.fix, p.fix_flags);
  std::vector<CLI::Option*> own = {
      cmd->add_flag("--whole", p.repair.whole,
                    "Одна цепочка ошибок на весь файл (выбирается по его началу), а не своя для "
                    "каждой строки"),
      cmd->add_flag("--check", p.repair.check,
                    "Ничего не менять: перечислить строки, которые были бы исправлены, и выйти "
                    "с кодом 1, если такие есть"),
      cmd->add_flag("--explain", p.repair.explain,
                    "Сообщать в стандартный поток ошибок номер и цепочку каждой исправленной "
                    "строки и итог по файлу")};
  for (CLI::Option* opt : p.fix_flags.all) opt->group("Параметры");
  for (CLI::Option* opt : own) opt->group("Параметры");
  cmd->footer(std::string(kFooter) + "\n\n" + kFixExamples);
}

void AddTranslit(CLI::App& app, Parsed& p) {
  p.translit_cmd = app.add_subcommand(
      "translit",
      "Записать русский текст латиницей по стандартной схеме (ГОСТ 7.79-2000, ISO 9, ICAO, "
      "BGN/PCGN, ALA-LC, научная) или, для iso9 и gost-b, прочитать его обратно");
  CLI::App* cmd = p.translit_cmd;
  SetUp(*cmd);
  cmd->add_option("-s,--scheme", p.translit.scheme,
                  "Схема: iso9 (gost-a), gost-b, icao, bgn-pcgn, bgn-pcgn-strict, ala-lc, "
                  "scientific; список с примерами: --list")
      ->type_name("СХЕМА");
  cmd->add_flag("--reverse", p.translit.reverse,
                "Обратно, из латиницы в кириллицу (только iso9 и gost-b: остальные схемы теряют "
                "буквы)");
  cmd->add_flag("-l,--list", p.translit.list, "Показать схемы, по строке на каждую, и выйти");
  cmd->add_option("inputs", p.translit_convert.inputs,
                  "Входные файлы; без них или \"-\" — стандартный ввод")
      ->type_name("ВХОД");
  CLI::Option* out_opt =
      cmd->add_option("-o,--output", p.translit_convert.output,
                      "Выходной файл; без него или \"-\" — стандартный вывод")
          ->type_name("ВЫХОД");
  CLI::Option* dir_opt =
      cmd->add_option("--output-dir", p.translit_convert.output_dir,
                      "Каталог, куда файлы пишутся под своими именами (для нескольких входов)")
          ->type_name("КАТАЛОГ");
  out_opt->excludes(dir_opt);
  AddConvertOptions(*cmd, out_opt, dir_opt, p.translit_convert, p.translit_flags);
  cmd->footer(std::string(kFooter) +
              "\n\nПо умолчанию вход и выход в UTF-8; --to с однобайтовой кодировкой — только "
              "для схем, чьи буквы в ней есть (gost-b, icao; --reverse — для обеих).\n\n"
              "Примеры:\n"
              "  perekod-cli translit --scheme icao names.txt -o names-latin.txt\n"
              "  perekod-cli translit --scheme gost-b --from cp1251 old.txt | perekod-cli "
              "translit --scheme gost-b --reverse\n"
              "  perekod-cli translit --list");
}

// Parses the command line; returns an exit status when the program is done after it (help,
// version, a parse error), else nothing.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command that asked for it (or of the program).
    const CLI::App* cmd = ChosenCommand(app);
    Print((cmd != nullptr ? cmd : &app)->help());
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    Printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    Complain(RussianParseError(e, app, std::vector<std::string>(argv + 1, argv + argc)));
    const CLI::App* cmd = ChosenCommand(app);
    Complain("справка: perekod-cli " + (cmd != nullptr ? cmd->get_name() + " " : "") + "--help");
    return kExitUsage;
  }
  return std::nullopt;
}

// Options whose values are not file names.
bool IsFileOption(const CLI::Option& opt) {
  for (const char* name : {"--from", "--to", "--eol", "--replace", "--jobs", "--scheme"}) {
    if (opt.check_name(name)) return false;
  }
  return true;
}

// An empty name given on purpose is a mistake, not a request for standard output: false after a
// complaint.
bool NoEmptyNames(const CLI::App& app) {
  for (const CLI::App* cmd : app.get_subcommands({})) {
    if (!cmd->parsed()) continue;
    for (const CLI::Option* opt : cmd->get_options()) {
      if (opt->count() == 0 || opt->get_type_size() == 0 || opt->check_name("--mode") ||
          !IsFileOption(*opt)) {
        continue;
      }
      for (const std::string& value : opt->results()) {
        if (!value.empty()) continue;
        Complain(opt->nonpositional() ? "пустое имя файла у параметра " + opt->get_name()
                                      : std::string("пустое имя файла среди аргументов"));
        return false;
      }
    }
  }
  return true;
}

// The file arguments with each pattern replaced by the files it stands for: on Windows `*` and
// `?` are the program's to expand (os::ExpandWildcards); elsewhere the shell has done it.
std::vector<std::string> ExpandFileArguments(const std::vector<std::string>& args) {
  std::vector<std::string> expanded;
  for (const std::string& arg : args) {
    std::vector<std::string> names = rt::os::ExpandWildcards(arg);
    expanded.insert(expanded.end(), names.begin(), names.end());
  }
  return expanded;
}

// File arguments with * and ? expanded where the shell does not (Windows); elsewhere as given.
void ExpandWildcardArguments(Parsed& p) {
  p.recode.inputs = ExpandFileArguments(p.recode.inputs);
  p.detect.files = ExpandFileArguments(p.detect.files);
  if (const std::vector<std::string> one = rt::os::ExpandWildcards(p.cipher.input);
      one.size() == 1) {
    p.cipher.input = one.front();  // a pattern that matches several files stays as typed
  }
}

// Runs the one command that was parsed and returns its exit status.
int RunParsed(Parsed& p) {
  if (p.recode_cmd->parsed()) {
    if (!FinishConvertOptions(p.convert_flags, !p.recode.mode.empty(), p.convert)) {
      return kExitUsage;
    }
    if (p.convert.requested()) {
      p.convert.inputs = p.recode.inputs;
      p.convert.output = p.recode.output;
      p.convert.output_dir = p.recode.output_dir;
      return RunConvert(p.convert);
    }
    if (p.recode.mode.empty()) {  // as CLI11 says it for a required option
      Complain("не указан обязательный параметр --mode");
      Complain("справка: perekod-cli recode --help");
      return kExitUsage;
    }
    return RunRecode(p.recode);
  }
  if (p.translit_cmd->parsed()) {
    if (!FinishConvertOptions(p.translit_flags, false, p.translit_convert)) return kExitUsage;
    return RunTranslit(p.translit, p.translit_convert);
  }
  if (p.encrypt_cmd->parsed() || p.decrypt_cmd->parsed()) {
    p.cipher.decrypt = p.decrypt_cmd->parsed();
    p.cipher.dos_wrap = !p.no_dos_wrap;
    return RunCipher(p.cipher);
  }
  if (p.fix_cmd->parsed()) {
    if (!FinishConvertOptions(p.fix_flags, false, p.fix)) return kExitUsage;
    if (p.fix.from.empty()) p.fix.from = "auto";
    if (p.fix.to.empty()) p.fix.to = "utf-8";
    p.fix.repair = p.repair;
    return RunConvert(p.fix);
  }
  return RunDetect(p.detect);
}

int Run(int argc, char** argv) {
  CLI::App app("Перекодировка русских текстовых файлов между KOI8-R, Windows-1251 и CP866, "
               "транслитерация, строчный шифр и определение кодировки.",
               kProgramName);
  Russify(app);
  SetUp(app);
  // The second line names the vector kernels in use (the best level this processor supports).
  app.set_version_flag("--version",
                       std::string(kProgramName) + " 1.0\nвекторные ядра: " +
                           std::string(simd::LevelName(simd::ActiveLevel())),
                       "Показать версию и выйти");
  app.require_subcommand(1);
  app.footer(std::string(kFooter) + "\n\n" + kConvertExamples);

  Parsed p;
  AddRecode(app, p);
  AddCipher(app, p);
  AddDetect(app, p);
  AddFix(app, p);
  AddTranslit(app, p);
  for (CLI::App* cmd : app.get_subcommands({})) {
    cmd->formatter(app.get_formatter());
    cmd->group("Команды");
  }

  if (const std::optional<int> done = Parse(app, argc, argv)) return *done;
  if (!NoEmptyNames(app)) return kExitUsage;
  ExpandWildcardArguments(p);
  return RunParsed(p);
}

}  // namespace
}  // namespace perekod::cli

int main(int argc, char** argv) {
  perekod::rt::os::EnsureStdStreams();
  try {
    // The arguments as UTF-8 (on Windows argv would have lost what its ANSI code page lacks).
    std::vector<std::string> args = perekod::rt::os::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return perekod::cli::FinishPrinting(
        perekod::cli::Run(static_cast<int>(args.size()), pointers.data()));
  } catch (const std::bad_alloc&) {
    // Written as it is: a message built now could need memory too.
    std::fprintf(stderr, "%s: %s\n", perekod::cli::kProgramName, perekod::cli::kOutOfMemory);
    return perekod::cli::kExitIoError;
  } catch (const std::exception& e) {
    perekod::cli::Complain(std::string("непредвиденная ошибка: ") + e.what());
    return perekod::cli::kExitIoError;
  }
}
