// Encrypts a file with the window's settings (code-page wrap on, not in place), for timing the
// line cipher on whole files.
//
//   cipher_file INPUT OUTPUT
#include <cstdio>
#include <exception>

#include "__Files/line_cipher.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cipher_file INPUT OUTPUT\n");
    return 2;
  }
  try {
    perekod::files::CryptTextFile(false, true, false, argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cipher_file: %s\n", e.what());
    return 1;
  }
  return 0;
}
