// Recodes a file through the engine alone, by the same loop as the window and the command-line
// companion (engine::RecodeFile): the text-line reader, one byte map (or the transliteration) and the
// text-line writer, with memory flat in the file size even on a file with no CR at all.
//
//   recode_driver {koi2win|win2koi|win2dos|dos2win|translit} INPUT OUTPUT
#include <cstdio>
#include <exception>
#include <string>

#include "engine/recode.h"

namespace {

int Run(const std::string& mode_name, const std::string& in_path, const std::string& out_path) {
  using namespace perekod;
  int mode;
  if (mode_name == "koi2win") mode = engine::kModeKoiToWin;
  else if (mode_name == "win2koi") mode = engine::kModeWinToKoi;
  else if (mode_name == "win2dos") mode = engine::kModeWinToDos;
  else if (mode_name == "dos2win") mode = engine::kModeDosToWin;
  else if (mode_name == "translit") mode = engine::kModeTranslit;
  else return 2;

  if (!engine::RecodeFileByName(in_path, out_path, mode)) {
    std::fprintf(stderr, "recode_driver: cannot open %s\n", in_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: recode_driver MODE INPUT OUTPUT\n");
    return 2;
  }
  try {
    return Run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recode_driver: %s\n", e.what());
    return 1;
  }
}
