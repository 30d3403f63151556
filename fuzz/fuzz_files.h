// What the fuzzers that work on real files share: one private directory, made once per process
// in memory where the machine has a memory file system (/dev/shm), so that rewriting a file for
// every input costs no disk flush, and removed at exit; whole-file read and write by plain stdio,
// independent of the code under test; and a check that stops the run with a message.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace perekod::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The directory's path lives in a plain array, so that it outlives every destructor the exit
// handler might run after.
inline char g_fuzz_dir[256];

inline void RemoveFuzzDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_fuzz_dir, ec);
}

// The private directory; a file in it is named `name`.
inline std::string FuzzFile(std::string_view name) {
  static const bool made = [] {
    struct stat st;
    const char* base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::snprintf(g_fuzz_dir, sizeof g_fuzz_dir, "%s/perekod-fuzz-XXXXXX", base);
    Check(::mkdtemp(g_fuzz_dir) != nullptr, "mkdtemp");
    std::atexit(RemoveFuzzDir);
    return true;
  }();
  (void)made;
  return std::string(g_fuzz_dir) + "/" + std::string(name);
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "cannot create a fuzz file");
  Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "short fwrite");
  Check(std::fclose(f) == 0, "fclose");
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr, "cannot open a fuzz file");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace perekod::fuzz
