// Recodes a file through the engine alone: the text-line reader, one byte map (or the
// transliteration) and the text-line writer, streaming each line in bounded pieces so memory stays
// flat even on a file with no CR at all.
//
//   recode_driver {koi2win|win2koi|win2dos|dos2win|translit} INPUT OUTPUT
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "__Str/codepages.h"
#include "__Str/translit.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;

int Run(const std::string& mode, const std::string& in_path, const std::string& out_path) {
  using namespace perekod;
  void (*map)(std::string&) = nullptr;
  if (mode == "koi2win") map = str::KoiToWin;
  else if (mode == "win2koi") map = str::WinToKoi;
  else if (mode == "win2dos") map = str::WinToDos;
  else if (mode == "dos2win") map = str::DosToWin;
  else if (mode != "translit") return 2;

  rt::TextReader in;
  if (const int rc = in.Open(in_path); rc != 0) throw rt::IoError(rc);
  rt::TextWriter out;
  if (const int rc = out.Create(out_path); rc != 0) throw rt::IoError(rc);
  std::string piece, translit;
  str::LineTransliterator tl;
  while (!in.Eof()) {
    bool done = false;
    while (!done) {
      done = in.ReadLinePiece(piece, kPiece);
      if (map != nullptr) {
        map(piece);
        out.Write(piece);
      } else {
        translit.clear();
        tl.Feed(piece, translit);
        if (done) tl.Finish(translit);
        out.Write(translit);
      }
    }
    tl.Reset();
    out.WriteLineBreak();
  }
  out.Close();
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
