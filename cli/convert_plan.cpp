// The plan step of recode's conversion form: encodings and options checked, directories walked
// with -r, each input's output chosen, and every refusal made before anything is opened.
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "cli/commands.h"
#include "cli/convert.h"
#include "cli/file_access.h"
#include "cli/messages.h"
#include "cli/plan.h"
#include "runtime/os.h"
#include "runtime/safe_replace.h"
#include "transcode/kernels.h"

namespace perekod::cli {
namespace {

namespace fs = std::filesystem;
using rt::os::FsPath;
using rt::os::Utf8Name;
using transcode::Encoding;

constexpr const char* kEncodings =
    "koi8-r, cp1251 (windows-1251), cp866 (ibm866), utf-8 (utf8)";

// One character typed on the command line (UTF-8), or nothing.
std::optional<char32_t> OneCharacter(const std::string& text) {
  char32_t cp = 0;
  const int length = transcode::DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size(), cp);
  if (text.empty() || length <= 0 || static_cast<std::size_t>(length) != text.size()) {
    return std::nullopt;
  }
  return cp;
}

// The input and the root of its walk ("" for a file named on the command line).
struct Found {
  std::string path;
  std::string root;
};

// With -r, the regular files under `root` (hidden ones too; symbolic links are neither followed
// into directories nor taken as files; nor are this program's own temporary files, and with
// `clean` those that a run which has provably ended left behind are removed), sorted. A directory
// that cannot be read is reported by its own name and counted, and the walk goes on without it.
void Walk(const std::string& root, bool clean, std::vector<Found>& found, int& failures) {
  std::vector<std::string> files;
  std::vector<fs::path> pending = {FsPath(root)};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // The entry's type comes with the directory listing where the file system gives it, so
      // most entries cost no call of their own.
      std::error_code type_ec;
      if (it->is_symlink(type_ec) || type_ec) continue;
      if (it->is_directory(type_ec) && !type_ec) {
        pending.push_back(it->path());
      } else if (it->is_regular_file(type_ec) && !type_ec) {
        std::string name = Utf8Name(it->path());
        if (!rt::IsTemporaryName(Utf8Name(it->path().filename()))) {
          files.push_back(std::move(name));
        } else if (clean) {
          rt::RemoveAbandonedTemporary(name);
        }
      }
    }
    if (ec) {
      Complain("не удалось прочитать каталог \"" + Utf8Name(dir) + "\": " + ec.message());
      ++failures;
    }
  }
  std::sort(files.begin(), files.end());
  for (std::string& f : files) found.push_back({std::move(f), root});
}

bool IsDirectory(const std::string& name) {
  std::error_code ec;
  return !IsStd(name) && fs::is_directory(FsPath(name), ec);
}

// The encodings, line ends, byte-order mark and replacement character: each checked, then put
// into the plan. Returns kExitUsage after its message on the first bad one.
int PlanEncodings(const ConvertOptions& options, ConvertPlan& plan) {
  if (options.from.empty() || options.to.empty()) {
    Complain(std::string("не указан обязательный параметр ") +
             (options.from.empty() ? "--from" : "--to"));
    return kExitUsage;
  }
  if (options.from != "auto") {
    plan.from = transcode::ParseEncoding(options.from);
    if (!plan.from) {
      Complain("неизвестная кодировка \"" + options.from + "\" у --from; допустимы " + kEncodings +
               " и auto");
      return kExitUsage;
    }
  }
  const std::optional<Encoding> to = transcode::ParseEncoding(options.to);
  if (!to) {
    Complain("неизвестная кодировка \"" + options.to + "\" у --to; допустимы " + kEncodings);
    return kExitUsage;
  }
  plan.options.to = *to;
  const std::optional<transcode::Eol> eol = transcode::ParseEol(options.eol);
  if (!eol) {
    Complain("неверное значение --eol \"" + options.eol + "\"; допустимы keep, crlf и lf");
    return kExitUsage;
  }
  plan.options.eol = *eol;
  plan.options.bom = options.bom;
  if (options.replace) {
    const std::optional<char32_t> cp = OneCharacter(*options.replace);
    if (!cp) {
      Complain("--replace ждёт один символ, а не \"" + *options.replace + "\"");
      return kExitUsage;
    }
    if (!transcode::CanEncode(*to, *cp)) {
      Complain("символа замены " + transcode::CodePointName(*cp) + " нет в кодировке " +
               transcode::EncodingName(*to));
      return kExitUsage;
    }
    plan.options.replacement = *cp;
  }
  return kExitOk;
}

// The number of workers and the flags that pass to the run as they are.
int PlanSettings(const ConvertOptions& options, ConvertPlan& plan) {
  if (options.jobs < 0) {
    Complain("-j ждёт число не меньше 1");
    return kExitUsage;
  }
  plan.jobs = options.jobs > 0 ? options.jobs
                               : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  plan.in_place = options.in_place;
  plan.keep_times = options.preserve;
  plan.backup_suffix = options.backup ? (options.backup->empty() ? ".bak" : *options.backup) : "";
  plan.dry_run = options.dry_run;
  plan.force = options.force;
  plan.sync = options.sync;
  plan.repair = options.repair;
  return kExitOk;
}

// Whether the run writes anything: a dry run and a check only report.
bool Writes(const ConvertOptions& options) {
  return !options.dry_run && !(options.repair && options.repair->check);
}

// The inputs as named ("-" when none), refused when standard input is named twice or cannot go
// where the options send it, or when -r has no destination.
int CheckNamedInputs(const ConvertOptions& options, std::vector<std::string>& named) {
  named = options.inputs;
  if (named.empty()) named.push_back(kStdStream);
  if (std::count_if(named.begin(), named.end(), IsStd) > 1) {
    Complain("стандартный ввод (\"-\") можно указать только один раз");
    return kExitUsage;
  }
  const bool has_std = std::any_of(named.begin(), named.end(), IsStd);
  if (options.in_place && has_std) {
    Complain("--in-place нельзя применить к стандартному вводу");
    return kExitUsage;
  }
  const bool to_dir = !options.output_dir.empty();
  if (to_dir && has_std) {
    Complain("стандартный ввод нельзя направить в --output-dir; укажите -o ФАЙЛ");
    return kExitUsage;
  }
  if (options.recursive && !options.in_place && !to_dir && Writes(options)) {
    Complain("с -r укажите --in-place или --output-dir");
    return kExitUsage;
  }
  return kExitOk;
}

// Each found input's output: itself in place, its mirrored name under --output-dir, or the one
// output. Refuses two inputs that would share an output name and any output that names an input.
int ChooseOutputs(const ConvertOptions& options, const std::vector<Found>& found,
                  ConvertPlan& plan) {
  const bool to_dir = !options.output_dir.empty();
  const std::string output = options.output.empty() ? kStdStream : options.output;
  plan.to_stdout = !options.in_place && !to_dir && IsStd(output);
  if (!options.in_place && !to_dir && !IsStd(output) && found.size() > 1) {
    Complain("несколько входных файлов можно записать только в каталог: укажите --output-dir");
    return kExitUsage;
  }
  // The output name's key (os::NameKey: on Windows A.txt and a.txt are one name) -> the input
  // that claims it.
  std::map<std::string, std::string> taken;
  std::vector<std::string> inputs, outputs;
  for (const Found& f : found) {
    std::string out;
    if (options.in_place) {
      out = f.path;
    } else if (to_dir) {
      const fs::path relative = f.root.empty()
                                    ? FsPath(BaseName(f.path))
                                    : FsPath(f.path).lexically_relative(FsPath(f.root));
      out = Utf8Name((FsPath(options.output_dir) / relative).lexically_normal());
      const auto [it, fresh] = taken.emplace(rt::os::NameKey(out), f.path);
      if (!fresh) {
        Complain("входные файлы \"" + it->second + "\" и \"" + f.path +
                 "\" дали бы один выходной файл \"" + out + "\"; ничего не записано");
        return kExitUsage;
      }
      outputs.push_back(out);
    } else {
      out = output;
    }
    inputs.push_back(f.path);
    plan.jobs_list.push_back({f.path, out, !f.root.empty()});
  }
  if (!options.in_place) {
    if (!to_dir) outputs.push_back(output);
    if (!OutputsSpareInputs(inputs, outputs, "")) return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

int PlanConvert(const ConvertOptions& options, ConvertPlan& plan) {
  if (const int status = PlanEncodings(options, plan); status != kExitOk) return status;
  if (const int status = PlanSettings(options, plan); status != kExitOk) return status;
  std::vector<std::string> named;
  if (const int status = CheckNamedInputs(options, named); status != kExitOk) return status;

  std::vector<Found> found;
  for (const std::string& name : named) {
    if (options.recursive && IsDirectory(name)) {
      Walk(name, options.in_place && !options.dry_run, found, plan.walk_failures);
    } else {
      found.push_back({name, ""});  // a directory here fails at run time, with its message
    }
  }
  if (const int status = ChooseOutputs(options, found, plan); status != kExitOk) return status;

  plan.summary = plan.jobs_list.size() > 1 || options.recursive;
  // Standard output takes the results in order, and a dry run and a check report in order.
  if (plan.to_stdout || !Writes(options)) plan.jobs = 1;
  return kExitOk;
}

}  // namespace perekod::cli
