#!/usr/bin/env bash
# Checks that a Windows program stands alone: every DLL it imports is one of Windows' own (no
# compiler runtime, no C++ library, no toolkit), and it is no larger than the given size.
#
# Usage: scripts/exe_imports_check.sh PROGRAM.exe [MAX_KB]     (default MAX_KB: 1024)
set -euo pipefail
die() { echo "exe_imports_check.sh: $*" >&2; exit 1; }
[[ $# -ge 1 && -f $1 ]] || die "usage: $0 PROGRAM.exe [MAX_KB]"
max_kb=${2:-1024}
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || die "$objdump is missing (scripts/deps.sh installs it)"

# The DLLs every Windows since 7 carries.
allowed=(kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll msvcrt.dll advapi32.dll
  shell32.dll ole32.dll uxtheme.dll)
dlls=$("$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
[[ -n $dlls ]] || die "no imports found in $1"
for dll in $dlls; do
  printf '%s\n' "${allowed[@]}" | grep -qxF -- "$dll" || die "$1 needs $dll, which is not part of Windows"
done
size_kb=$(( $(stat -c %s "$1") / 1024 ))
((size_kb <= max_kb)) || die "$1 is $size_kb KB, more than $max_kb KB"
echo "exe_imports_check.sh: $(basename "$1"): $size_kb KB, imports $(tr '\n' ' ' <<<"$dlls")"
