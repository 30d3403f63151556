// The conversion form's options and help examples, added to the recode command's parser.
#include "cli/convert_options.h"

#include "cli/messages.h"

namespace perekod::cli {

const char* const kConvertExamples =
    "Примеры:\n"
    "  perekod-cli recode --from koi8-r --to utf-8 letter.txt -o letter-utf8.txt\n"
    "  perekod-cli recode --from auto --to utf-8 -r --in-place --backup docs/";

const char* const kFixExamples =
    "Примеры:\n"
    "  perekod-cli fix log.txt -o log-fixed.txt       # исправить каждую строку, итог в UTF-8\n"
    "  perekod-cli fix --check --explain -r dump/     # только найти испорченные строки\n"
    "  perekod-cli fix --in-place --backup -r notes/  # исправить на месте, с копиями .bak\n"
    "Значения по умолчанию: --from auto (UTF-8, если файл — допустимый UTF-8, иначе\n"
    "определённая кодировка) и --to utf-8. Строки, которые исправлять не нужно, переводы\n"
    "строк и метка порядка байтов остаются байт в байт.";

void AddConvertOptions(CLI::App& recode, CLI::Option* output, CLI::Option* output_dir,
                       ConvertOptions& options, ConvertFlags& flags) {
  CLI::Option* from =
      recode
          .add_option("--from", options.from,
                      "Исходная кодировка: koi8-r, cp1251 (windows-1251), cp866 (ibm866), "
                      "utf-8 (utf8) или auto (определить для каждого файла)")
          ->type_name("КОДИРОВКА");
  CLI::Option* to = recode
                        .add_option("--to", options.to,
                                    "Кодировка результата: koi8-r, cp1251, cp866 или utf-8; "
                                    "переводятся все символы кодовой страницы")
                        ->type_name("КОДИРОВКА");
  std::vector<CLI::Option*>& form = flags.all;
  form = {from, to};
  form.push_back(recode
                     .add_option("--eol", options.eol,
                                 "Переводы строк: keep (как есть), crlf или lf")
                     ->type_name("ВИД"));
  form.push_back(recode.add_flag("--bom", options.bom, "Начать вывод в UTF-8 меткой порядка байтов"));
  flags.replace_option =
      recode
          .add_option("--replace", flags.replace,
                      "Символ, который пишется вместо отсутствующих в целевой кодировке "
                      "(без него такой символ — ошибка)")
          ->type_name("СИМВОЛ");
  form.push_back(flags.replace_option);
  CLI::Option* in_place = recode.add_flag(
      "--in-place", options.in_place,
      "Заменить каждый входной файл результатом (атомарно, права доступа сохраняются)");
  form.push_back(in_place);
  flags.backup_option =
      recode.add_flag("--backup{.bak}", flags.backup,
                      "С --in-place: сохранить старый файл под именем ИМЯ+СУФФИКС "
                      "(--backup=СУФФИКС, по умолчанию .bak)");
  form.push_back(flags.backup_option);
  flags.preserve_option = recode.add_flag(
      "-p,--preserve", options.preserve, "С --in-place: сохранить время изменения и доступа");
  form.push_back(flags.preserve_option);
  form.push_back(recode.add_flag("-r,--recursive", options.recursive,
                                 "Обходить каталоги (только файлы; символические ссылки не "
                                 "обходятся; скрытые файлы тоже)"));
  form.push_back(recode
                     .add_option("-j,--jobs", options.jobs,
                                 "Сколько файлов преобразовывать одновременно (по умолчанию — "
                                 "число процессоров)")
                     ->type_name("N"));
  form.push_back(recode.add_flag("--force", options.force,
                                 "Преобразовать и файлы, не похожие на текст (байты NUL, много "
                                 "управляющих байтов), в том числе найденные при обходе -r"));
  form.push_back(recode.add_flag("--sync", options.sync,
                                 "Записать каждый новый выходной файл на диск до завершения "
                                 "(с --in-place так всегда)"));
  form.push_back(recode.add_flag("--dry-run", options.dry_run,
                                 "Только показать, что было бы сделано с каждым файлом"));
  for (CLI::Option* opt : form) opt->group("Преобразование --from/--to");
  in_place->excludes(output);
  in_place->excludes(output_dir);
}

bool FinishConvertOptions(const ConvertFlags& flags, bool mode_given, ConvertOptions& options) {
  for (const CLI::Option* opt : flags.all) {
    if (mode_given && opt->count() > 0) {
      Complain("параметры --mode и " + opt->get_name() + " несовместимы");
      Complain("справка: perekod-cli recode --help");
      return false;
    }
  }
  if ((flags.backup_option->count() > 0 || flags.preserve_option->count() > 0) &&
      !options.in_place) {
    Complain("--backup и -p применимы только вместе с --in-place");
    Complain("справка: perekod-cli recode --help");
    return false;
  }
  if (flags.backup_option->count() > 0) options.backup = flags.backup;
  if (flags.replace_option->count() > 0) options.replace = flags.replace;
  return true;
}

}  // namespace perekod::cli
