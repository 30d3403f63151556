// Tests of the operating-system seam's expansion of `*` and `?` in file arguments: the program's
// own on Windows (patterns, Cyrillic names, no match, a wildcard only in the folder part), none on
// POSIX systems, whose shell expands them.
#include "runtime/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_files.h"

namespace perekod::rt {
namespace {

using testing::TempDir;

// Creates an empty file through the seam (UTF-8 names on every system).
void Touch(const std::string& path) {
  os::File f;
  ASSERT_EQ(f.CreateEmptied(path), kOk) << path;
  ASSERT_EQ(f.Close(), kOk);
}

TEST(ExpandWildcards, PatternsStandForTheNamesTheyMatch) {
  TempDir dir;
  for (const char* name : {"a1.txt", "a2.txt", "b.log", "Письмо1.txt", "Письмо22.txt"}) {
    Touch(dir.File(name));
  }
  std::filesystem::create_directory(dir.File("sub"));
  const struct {
    std::string pattern;
    std::vector<std::string> matches;  // on Windows; empty: the pattern stays as it is
  } cases[] = {
      {"*.txt", {"a1.txt", "a2.txt", "Письмо1.txt", "Письмо22.txt"}},
      {"a?.txt", {"a1.txt", "a2.txt"}},
      {"Письмо?.txt", {"Письмо1.txt"}},
      {"Пис*", {"Письмо1.txt", "Письмо22.txt"}},
      {"s*", {"sub"}},
      {"*.doc", {}},
      {"a1.txt", {}},
      {"s*/a1.txt", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string pattern = dir.path() + "/" + c.pattern;
    std::vector<std::string> want = {pattern};
#if defined(_WIN32)
    if (!c.matches.empty()) {
      want.clear();
      for (const std::string& name : c.matches) want.push_back(dir.path() + "/" + name);
    }
#endif
    EXPECT_EQ(os::ExpandWildcards(pattern), want);
  }
}

}  // namespace
}  // namespace perekod::rt
