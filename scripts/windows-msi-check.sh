#!/usr/bin/env bash
# Checks the Windows installer dist/perekod-x64.msi under wine, as a user would meet it:
#   - scripts/windows-package.sh makes it from the Windows build BUILD_DIR (as configured there);
#   - `msiexec /i perekod-x64.msi /qn` installs, without administrator rights, perekod.exe,
#     perekod-cli.exe and the read-me into %LOCALAPPDATA%\Programs\PereKodirovka, the Start-menu
#     shortcut, the "Open with" entry for .txt files and the uninstall entry;
#   - the installed perekod-cli.exe recodes a file, and scripts/e2e_wine.sh --in-place drives the
#     installed perekod.exe by keys (open, recode, save, about, Alt+F4, then started with a file
#     as Explorer's "Open with" starts it), its work file lying in the install folder;
#   - a package of a higher version with the same upgrade code replaces the installed one;
#   - `msiexec /x ... /qn` removes every file, the shortcut and the registry entries.
#
# Uses the wine prefix BUILD_DIR/wineprefix (made on first use), which it leaves as it found it.
# Usage: scripts/windows-msi-check.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
cd "$root"

fail() {
  echo "windows-msi-check.sh: $*" >&2
  exit 1
}
for tool in wine wineserver wixl msiinfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

scripts/windows-package.sh --use-build "$build"
msi=$root/dist/perekod-x64.msi
[[ -s $msi ]] || fail "no $msi"

export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
work=$(mktemp -d "${TMPDIR:-/tmp}/perekod-msi.XXXXXX")
cleanup() {
  # Whatever happened, the prefix keeps no copy of the program.
  timeout 120 wine msiexec /x "$(winpath "$msi")" /qn >/dev/null 2>&1 || true
  timeout 20 wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

winpath() { printf 'Z:%s' "${1//\//\\}"; }
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed: $(tail -5 "$work/wineboot.log")"
fi
# A Windows folder of the running user, as a Unix path.
user_folder() {
  local dir
  dir=$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')
  winepath -u "$dir" 2>/dev/null
}
reg_has() { wine reg query "$1" ${2:+/v "$2"} >/dev/null 2>&1; }
msiexec() {
  local status=0
  timeout 180 wine msiexec "$@" /qn >"$work/msiexec.log" 2>&1 || status=$?
  ((status == 0)) || fail "msiexec $* ended with status $status: $(cat "$work/msiexec.log")"
}

install_dir=$(user_folder LOCALAPPDATA)/Programs/PereKodirovka
shortcut=$(user_folder APPDATA)/Microsoft/Windows/Start\ Menu/Programs/PereKodirovka\ \(files\).lnk
open_with='HKCU\Software\Classes\Applications\perekod.exe\shell\open\command'
[[ ! -e $install_dir ]] || fail "$install_dir exists before the install"

# Per-user install, no administrator rights asked.
msiexec /i "$(winpath "$msi")"
for file in perekod.exe perekod-cli.exe README.md README-ru.txt; do
  [[ -s $install_dir/$file ]] || fail "not installed: $install_dir/$file"
  cmp -s "$install_dir/$file" "dist/perekod-windows-x64/$file" || fail "$file differs from the package's"
done
[[ -s $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
command=$(wine reg query "$open_with" /ve 2>/dev/null | tr -d '\r')
[[ $command == *'perekod.exe" "%1"'* ]] || fail "no \"Open with\" command for perekod.exe: $command"
reg_has 'HKCU\Software\Classes\.txt\OpenWithList\perekod.exe' || fail ".txt does not offer perekod.exe"
product=$(msiinfo export "$msi" Property | awk '$1 == "ProductCode" {print $2}' | tr -d '\r')
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
reg_has "$uninstall_key" || reg_has "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" ||
  fail "no uninstall entry $product"

# The installed programs work where they are.
printf '\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2!\r\n' >"$work/letter.txt"  # "Привет, мир!" in KOI8-R
(cd "$install_dir" && wine ./perekod-cli.exe recode --mode koi2win "$(winpath "$work/letter.txt")" \
  -o "$(winpath "$work/letter-win.txt")") >"$work/cli.log" 2>&1 || fail "perekod-cli.exe: $(cat "$work/cli.log")"
iconv -f KOI8-R -t CP1251 "$work/letter.txt" | cmp -s - "$work/letter-win.txt" ||
  fail "the installed perekod-cli.exe did not recode as iconv"
PEREKOD_X11_FAILSHOT=${PEREKOD_X11_FAILSHOT:-} scripts/e2e_wine.sh "$install_dir/perekod.exe" --in-place

# A newer package with the same upgrade code replaces the installed one.
newer=$work/perekod-newer.msi
cp app/win32/perekod.ico "$root/dist/perekod.ico"
(cd "$root/dist" && wixl -a x64 -D Version=99.0.0 -D Stage=perekod-windows-x64 -D Icon=perekod.ico \
  -o "$newer" ../app/win32/perekod.wxs)
rm -f "$root/dist/perekod.ico"
newer_product=$(msiinfo export "$newer" Property | awk '$1 == "ProductCode" {print $2}' | tr -d '\r')
msiexec /i "$(winpath "$newer")"
reg_has "$uninstall_key" && fail "the older package is still registered after the newer one"
[[ -s $install_dir/perekod.exe ]] || fail "the upgrade left no perekod.exe"
msiexec /x "$(winpath "$newer")"

# Uninstalled: nothing of it is left.
[[ ! -e $install_dir ]] || fail "left after uninstalling: $(find "$install_dir")"
[[ ! -e $shortcut ]] || fail "the Start-menu shortcut is left after uninstalling"
reg_has "$open_with" && fail "the \"Open with\" entry is left after uninstalling"
reg_has 'HKCU\Software\PereKodirovka' && fail "HKCU\\Software\\PereKodirovka is left after uninstalling"
reg_has "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$newer_product" &&
  fail "the uninstall entry is left after uninstalling"
echo "windows-msi-check.sh: all checks passed"
