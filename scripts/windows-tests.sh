#!/usr/bin/env bash
# Cross-builds the runtime, __Str, __Files, the recode engine, the window's handlers, the
# standard transliteration schemes and perekod-cli for 64-bit Windows with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and runs their unit
# tests under wine, headless (perekod-cli's start perekod-cli.exe as a child, beside them). Exit status is non-zero when a test program fails or does not finish in time.
#
# Then checks perekod-cli.exe against the Linux build of perekod-cli: `recode` in every mode, to a
# named file and from standard input to standard output, must give the same bytes on both.
#
# Usage: scripts/windows-tests.sh [BUILD_DIR] [LINUX_CLI]
#   (defaults build-win and build/bin/perekod-cli; without LINUX_CLI the comparison is skipped)
#
# Wine notes: the prefix lives inside the build directory; one persistent wineserver serves the
# whole run (started here, stopped at the end); every program's output goes to a file, never to a
# pipe, since wine's helper processes keep inherited pipes open for seconds after a program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
linux_cli=${2:-build/bin/perekod-cli}

tests=(perekod_runtime_test perekod_str_test file_helpers_test line_cipher_test
       perekod_engine_test perekod_app_test perekod_detect_test perekod_translit_test
       perekod_cli_test)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEREKOD_WERROR=ON
cmake --build "$build" -j"$(nproc)" --target "${tests[@]}" perekod-cli

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
out="$build/wine-out"
mkdir -p "$WINEPREFIX" "$out"
# The server is waited for at the end, so the next wine command never meets one still ending.
trap 'wineserver -k >/dev/null 2>&1 || true; timeout 20 wineserver -w >/dev/null 2>&1 || true' EXIT
wineserver -p 60 || true  # already running for this prefix: that one serves
timeout 300 wine cmd /c exit >"$out/boot.log" 2>&1 || { echo "wine did not start"; cat "$out/boot.log"; exit 1; }

failed=0
for t in "${tests[@]}"; do
  if timeout 900 wine "$build/bin/$t.exe" >"$out/$t.log" 2>&1; then
    echo "--- $t (wine): $(grep -a 'PASSED' "$out/$t.log" | tail -1)"
  else
    echo "--- $t (wine) FAILED:"
    grep -a -A12 'Failure\|FAILED' "$out/$t.log" | head -80 || tail -30 "$out/$t.log"
    failed=1
  fi
done

if [[ -x $linux_cli ]]; then
  # Every byte but Ctrl-Z (which ends a text) with line breaks among them, a Russian line in
  # UTF-8, then Ctrl-Z and a tail that must be dropped; the file's name is Cyrillic too.
  cc="$out/crosscheck"
  rm -rf "$cc" && mkdir -p "$cc"
  input="$cc/вход.txt"
  {
    for i in $(seq 1 255); do
      ((i == 26)) || printf "\\$(printf %03o "$i")"
      ((i % 16)) || printf '\r\n'
    done
    printf 'Привет, мир\r\nстрока без конца'
    printf '\032хвост'
  } >"$input"
  for mode in 0 1 2 3 4; do
    "$linux_cli" recode --mode "$mode" "$input" -o "$cc/linux-$mode"
    wine "$build/bin/perekod-cli.exe" recode --mode "$mode" "$input" -o "$cc/win-$mode" \
      >"$out/cli-$mode.log" 2>&1 || { echo "--- perekod-cli.exe recode --mode $mode failed:"; cat "$out/cli-$mode.log"; failed=1; }
    wine "$build/bin/perekod-cli.exe" recode --mode "$mode" <"$input" >"$cc/win-std-$mode" \
      2>"$out/cli-std-$mode.log" || { echo "--- perekod-cli.exe recode --mode $mode (stdin) failed:"; cat "$out/cli-std-$mode.log"; failed=1; }
    for got in "$cc/win-$mode" "$cc/win-std-$mode"; do
      if ! cmp "$cc/linux-$mode" "$got"; then
        echo "--- perekod-cli.exe recode --mode $mode: $got differs from the Linux build's output"
        failed=1
      fi
    done
  done
  ((failed)) || echo "--- perekod-cli.exe recode (wine): modes 0-4 give the Linux build's bytes"
else
  echo "--- perekod-cli.exe cross-check skipped: no Linux build at $linux_cli"
fi
exit "$failed"
