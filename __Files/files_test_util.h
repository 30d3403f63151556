// Shared fixtures for the file-layer tests: the project's temporary directory and byte-exact file
// helpers (testing/test_files.h) as a gtest fixture, and a count of open descriptors to prove that
// a routine closed everything it opened.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_files.h"

namespace perekod::files::testutil {

class TempDirTest : public ::testing::Test {
 protected:
  // A path inside the temporary directory.
  std::string Path(const std::string& name) const { return temp_.File(name); }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    perekod::testing::WriteBytes(path, bytes);
  }
  static std::string ReadBytes(const std::string& path) { return perekod::testing::ReadBytes(path); }
  static bool Exists(const std::string& path) { return perekod::testing::Exists(path); }

  // Number of descriptors this process holds open (0 where the system does not list them: on
  // Windows even a program run through a compatibility layer would count the layer's).
  static int OpenDescriptors() {
    int count = 0;
#if defined(_WIN32)
    return count;
#endif
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      ++count;
    }
    return count;
  }

  perekod::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
};

// Every byte value, CR, LF, Ctrl-Z and NUL included, repeated to `size` bytes.
inline std::string AllBytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return s;
}

}  // namespace perekod::files::testutil
