#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 (cmake/mingw-w64-x86_64.cmake, Release, statically
# linked) and packs dist/perekod-windows-x64.zip: perekod.exe (the window, app/win32/),
# perekod-cli.exe when the command-line companion builds for Windows, the README and a short
# Russian read-me. Refuses a program that would need a DLL beyond Windows' own. Then makes the
# per-user installer dist/perekod-x64.msi of the same files with wixl (app/win32/perekod.wxs;
# version from perekod.rc).
#
# Usage: scripts/windows-package.sh [BUILD_DIR]   (default build-win-release, configured here)
#        scripts/windows-package.sh --use-build BUILD_DIR
#                                   (a Windows build as it is configured, e.g. ./test.sh's build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
configure=1
if [[ ${1:-} == --use-build ]]; then
  [[ -n ${2:-} ]] || { echo "windows-package: --use-build needs a build directory" >&2; exit 2; }
  configure=""
  shift
fi
build=${1:-build-win-release}
name=perekod-windows-x64
stage="dist/$name"

if [[ -n $configure ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DPEREKOD_TESTS=OFF >/dev/null
fi

rm -rf "$stage" "dist/$name.zip"
mkdir -p "$stage"
programs=()
for target in perekod perekod-cli; do
  if cmake --build "$build" -j"$(nproc)" --target "$target" >"$build/package-$target.log" 2>&1; then
    cp "$build/bin/$target.exe" "$stage/"
    x86_64-w64-mingw32-strip "$stage/$target.exe"
    programs+=("$target.exe")
  else
    echo "windows-package: $target does not build for Windows; left out (see $build/package-$target.log)" >&2
  fi
done
((${#programs[@]})) || { echo "windows-package: nothing to pack" >&2; exit 1; }

# Only DLLs that every Windows has: the system's own, no compiler run-time.
for exe in "${programs[@]}"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$stage/$exe" | awk '/DLL Name:/ {print $3}')
  foreign=$(grep -viE '^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|oleaut32|uxtheme|msvcrt|ucrtbase|ws2_32|bcrypt|shlwapi|api-ms-win-.*)\.dll$' <<<"$dlls" || true)
  if [[ -n "$foreign" ]]; then
    echo "windows-package: $exe needs DLLs Windows does not ship: $foreign" >&2
    exit 1
  fi
  echo "$exe imports: $(tr '\n' ' ' <<<"$dlls")"
done

cp README.md "$stage/README.md"
# The Russian read-me, with CR LF line breaks for Notepad.
sed 's/$/\r/' >"$stage/README-ru.txt" <<'TEXT'
ПереКодировка(файлов) для Windows (64 бита)

Программа перекодирует русские текстовые файлы между KOI8-R, Windows-1251 и DOS
(кодовая страница 866), переводит текст Windows-1251 в латиницу ("Птичий") и
шифрует или расшифровывает текстовый файл построчным шифром.

Установка не нужна: распакуйте архив в любую папку, в которую можно писать,
и запустите perekod.exe. Результат каждой операции программа пишет в рабочий
файл ~~~!!~~~.txt в своей папке; кнопкой F6 его можно сохранить под любым именем.
Клавиши: F4 - открыть файл, F5 - перекодировать, F6 - сохранить.

perekod-cli.exe (если он есть в архиве) - то же самое из командной строки, например:
  perekod-cli recode --mode koi2win письмо.txt -o письмо-win.txt
  perekod-cli detect *.txt
Справка: perekod-cli --help

Пока файл открыт для чтения, другие программы могут его читать, но не изменять.
Имена файлов могут быть любыми, в том числе русскими.
Подробности (по-английски) - в README.md.
TEXT

(cd dist && rm -f "$name.zip" && zip -q -r -X "$name.zip" "$name")
echo "dist/$name.zip: $(cd "$stage" && ls | tr '\n' ' ')"

# The installer: the same files, version x.y.z from the first three numbers of FILEVERSION.
version=$(sed -n 's/^ *FILEVERSION *\([0-9]*\),\([0-9]*\),\([0-9]*\),.*/\1.\2.\3/p' app/win32/perekod.rc)
[[ -n $version ]] || { echo "windows-package: no FILEVERSION in app/win32/perekod.rc" >&2; exit 1; }
cp app/win32/perekod.ico "dist/perekod.ico"
rm -f dist/perekod-x64.msi
(cd dist && wixl -a x64 -D Version="$version" -D Stage="$name" -D Icon=perekod.ico \
  -o perekod-x64.msi ../app/win32/perekod.wxs)
rm -f dist/perekod.ico
echo "dist/perekod-x64.msi: version $version"
