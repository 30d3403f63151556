// The about box's texts, the same in both windows. The box itself (its parts, fonts and places)
// is each window's own.
#pragma once

namespace perekod::app::about {

inline constexpr const char* kCaption = "Краткая Информация";
inline constexpr const char* kProductName = "Программа - кодировщик файлов";
// Two blanks after "Версия", three after "2.01", two after "от".
inline constexpr const char* kVersion = "Версия  2.01   от  23.04.2001";
// The line naming the author, the place and the years.
inline constexpr const char* kCopyright = "Команда ПереКодировки, 2001-2026";
// The web address that Label1 and Label2 both show.
inline constexpr const char* kWebAddress = "https://perekod.example.org";
// Two blanks before "В этой".
inline constexpr const char* kComments =
    "Программа перекодирует текстовые (ASCII) - файлы. Результат можно сохранить в виде "
    "текстовых(ASCII) файлов с иными именами.  В этой версии есть возможность нестандартной "
    "шифровки файлов.";

}  // namespace perekod::app::about
