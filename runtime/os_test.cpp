// Tests of the operating-system seam's expansion of `*` and `?` in file arguments (the program's
// own on Windows: patterns, Cyrillic names, no match, a wildcard only in the folder part; none on
// POSIX systems, whose shell expands them) and of its console text (wide to a Windows console).
#include "runtime/os.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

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

// Text for a person goes to a console through the wide interface, whatever the console's code
// page; to anything else the caller writes the bytes (here: standard output is a file or pipe).
TEST(WriteConsoleText, WideToAConsoleNothingElsewhere) {
  EXPECT_FALSE(os::WriteConsoleText(1, "text"));
#if defined(_WIN32)
  if (!::AllocConsole() && ::GetConsoleWindow() == nullptr) {
    GTEST_SKIP() << "no console can be had here";
  }
  HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  HANDLE old = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, screen);
  const bool written = os::WriteConsoleText(2, "Привет, мир: ёЁ");
  ::SetStdHandle(STD_ERROR_HANDLE, old);
  EXPECT_TRUE(written);
  wchar_t shown[15] = {};
  DWORD read = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen, shown, 15, COORD{0, 0}, &read));
  EXPECT_EQ(std::wstring(shown, read), L"Привет, мир: ёЁ");
  ::CloseHandle(screen);
#endif
}

}  // namespace
}  // namespace perekod::rt
