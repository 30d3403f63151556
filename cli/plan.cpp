// The plan step of recode and encrypt/decrypt: checks of the command line against the files it
// names, made before anything is written.
#include "cli/plan.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/recode.h"
#include "cli/file_access.h"
#include "cli/messages.h"
#include "runtime/os.h"

namespace perekod::cli {

std::optional<int> ParseMode(std::string_view text) {
  static const std::pair<std::string_view, int> kModes[] = {
      {"koi2win", engine::kModeKoiToWin}, {"0", engine::kModeKoiToWin},
      {"win2koi", engine::kModeWinToKoi}, {"1", engine::kModeWinToKoi},
      {"win2dos", engine::kModeWinToDos}, {"2", engine::kModeWinToDos},
      {"dos2win", engine::kModeDosToWin}, {"3", engine::kModeDosToWin},
      {"translit", engine::kModeTranslit}, {"4", engine::kModeTranslit},
      {"auto-win", kModeAutoWin},
  };
  for (const auto& [name, mode] : kModes) {
    if (text == name) return mode;
  }
  return std::nullopt;
}

bool OutputsSpareInputs(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const char* hint) {
  // The outputs that exist already, in order; a fresh output directory has none, and then the
  // inputs need not be looked at. The inputs go into a map, so a tree of many files that is
  // written over again costs n log n, not n * n.
  std::vector<std::pair<const std::string*, FileId>> existing;
  for (const std::string& out : outputs) {
    if (const std::optional<FileId> id = IdOf(out, rt::os::StdStream::kOutput)) {
      existing.emplace_back(&out, *id);
    }
  }
  if (existing.empty()) return true;
  std::map<FileId, std::size_t> input_of;  // id -> first input
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (const std::optional<FileId> id = IdOf(inputs[i], rt::os::StdStream::kInput)) {
      input_of.emplace(*id, i);
    }
  }
  for (const auto& [out, id] : existing) {
    const auto hit = input_of.find(id);
    if (hit == input_of.end()) continue;
    const std::string& in = inputs[hit->second];
    Complain((IsStd(*out) ? std::string("стандартный вывод") : "выходной файл \"" + *out + "\"") +
             " и " + (IsStd(in) ? std::string("стандартный ввод") : "входной файл \"" + in + "\"") +
             " — один и тот же файл; ничего не записано" + hint);
    return false;
  }
  return true;
}

int PlanRecode(const RecodeOptions& options, RecodePlan& plan) {
  const std::optional<int> mode = ParseMode(options.mode);
  if (!mode) {
    Complain("неизвестный режим \"" + options.mode +
             "\"; допустимы koi2win, win2koi, win2dos, dos2win, translit (или номера 0-4) и "
             "auto-win");
    return kExitUsage;
  }
  plan.mode = *mode;
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.push_back(kStdStream);
  int std_inputs = 0;
  for (const std::string& in : inputs) std_inputs += IsStd(in) ? 1 : 0;
  if (std_inputs > 1) {
    Complain("стандартный ввод (\"-\") можно указать только один раз");
    return kExitUsage;
  }

  plan.to_dir = !options.output_dir.empty();
  std::vector<std::string> outputs;
  if (plan.to_dir) {
    if (std_inputs > 0) {
      Complain("стандартный ввод нельзя направить в --output-dir; укажите -o ФАЙЛ");
      return kExitUsage;
    }
    // The output name's key (os::NameKey: on Windows A.txt and a.txt are one name) -> the input
    // that claims it.
    std::map<std::string, std::string> taken;
    for (const std::string& in : inputs) {
      std::string name = options.output_dir;
      if (name.back() != '/') name += '/';
      name += BaseName(in);
      const auto [it, fresh] = taken.emplace(rt::os::NameKey(name), in);
      if (!fresh) {
        Complain("входные файлы \"" + it->second + "\" и \"" + in +
                 "\" дали бы один выходной файл \"" + name + "\"; ничего не записано");
        return kExitUsage;
      }
      outputs.push_back(name);
    }
  } else {
    const std::string output = options.output.empty() ? kStdStream : options.output;
    if (inputs.size() > 1 && !IsStd(output)) {
      Complain("несколько входных файлов можно записать только в каталог: укажите --output-dir");
      return kExitUsage;
    }
    outputs.push_back(output);
  }
  if (!OutputsSpareInputs(inputs, outputs, "")) return kExitUsage;

  plan.steps.clear();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    plan.steps.push_back({inputs[i], plan.to_dir ? outputs[i] : outputs.front()});
  }
  return kExitOk;
}

int PlanCipher(const CipherOptions& options, CipherPlan& plan) {
  plan.cipher.decrypt = options.decrypt;
  plan.cipher.dos_wrap = options.dos_wrap;
  plan.input = options.input;
  plan.output = options.output.empty() ? kStdStream : options.output;
  if (options.in_place && IsStd(plan.input)) {
    Complain("--in-place нельзя применить к стандартному вводу");
    return kExitUsage;
  }
  // A pipe, a device (/dev/stdin among them) or a directory has no file to put the result in:
  // a file that cannot be replaced, exit 1 as for recode --in-place, not a wrong command line.
  if (options.in_place && rt::os::EntryExists(plan.input) && !IsRegularFile(plan.input)) {
    Complain("--in-place применим только к обычному файлу, а " + InputName(plan.input) +
             " им не является");
    return kExitIoError;
  }
  if (!options.in_place &&
      !OutputsSpareInputs({plan.input}, {plan.output},
                          " (заменить входной файл позволяет --in-place)")) {
    return kExitUsage;
  }
  if (options.in_place) {
    plan.target = CipherTarget::kInPlace;
    plan.output = plan.input;
    plan.cipher.stop_when_lossy = !options.decrypt && !options.lossy;
  } else if (IsStd(plan.output) || IsSpecialFile(plan.output)) {
    plan.target = CipherTarget::kStream;
  } else {
    plan.target = CipherTarget::kFile;
  }
  return kExitOk;
}

}  // namespace perekod::cli
