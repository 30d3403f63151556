// Writes seeded Russian-looking text for the whole-file benchmarks (see text_gen.h).
//
//   gen_text SIZE_BYTES SEED {win|koi|dos} {crlf|lf} > file
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/text_gen.h"

int main(int argc, char** argv) {
  using perekod::bench::TextCodePage;
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen_text SIZE_BYTES SEED {win|koi|dos} {crlf|lf}\n");
    return 2;
  }
  const std::string enc = argv[3];
  const TextCodePage page = enc == "koi"   ? TextCodePage::kKoi8r
                            : enc == "dos" ? TextCodePage::kDos
                                           : TextCodePage::kWindows;
  const bool ok = perekod::bench::WriteText(stdout, std::strtoull(argv[1], nullptr, 10),
                                            std::strtoull(argv[2], nullptr, 10), page,
                                            std::strcmp(argv[4], "crlf") == 0);
  return ok ? 0 : 1;
}
