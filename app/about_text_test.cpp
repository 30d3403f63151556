// The about box's texts, as both windows show them: the described ones letter for letter (their
// runs of blanks included), and the two of the program's own choosing in the shape they must have.
#include "app/about_text.h"

#include <gtest/gtest.h>

#include <string>

namespace perekod::app {
namespace {

TEST(AboutText, TextsAreExact) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } kCases[] = {
      {"caption", about::kCaption, "Краткая Информация"},
      {"product", about::kProductName, "Программа - кодировщик файлов"},
      {"version", about::kVersion, "Версия  2.01   от  23.04.2001"},
      {"comments", about::kComments,
       "Программа перекодирует текстовые (ASCII) - файлы. Результат можно сохранить в виде "
       "текстовых(ASCII) файлов с иными именами.  В этой версии есть возможность нестандартной "
       "шифровки файлов."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
  // One line naming the author, the place and the years; a web address.
  const std::string copyright = about::kCopyright;
  EXPECT_EQ(copyright.find('\n'), std::string::npos);
  EXPECT_NE(copyright.find("2001"), std::string::npos);
  EXPECT_EQ(std::string(about::kWebAddress).rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace perekod::app
