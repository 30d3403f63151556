#!/usr/bin/env bash
# Cross-builds the runtime, __Str, __Files, the recode engine and the window's handlers for 64-bit
# Windows with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and runs their unit tests under wine,
# headless. Exit status is non-zero when a test program fails or does not finish in time.
#
# Usage: scripts/windows-tests.sh [BUILD_DIR]   (default build-win)
#
# Wine notes: the prefix lives inside the build directory; one persistent wineserver serves the
# whole run (started here, stopped at the end); every program's output goes to a file, never to a
# pipe, since wine's helper processes keep inherited pipes open for seconds after a program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}

tests=(perekod_runtime_test perekod_str_test file_helpers_test line_cipher_test
       perekod_engine_test perekod_app_test)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEREKOD_WERROR=ON
cmake --build "$build" -j"$(nproc)" --target "${tests[@]}"

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
out="$build/wine-out"
mkdir -p "$WINEPREFIX" "$out"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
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
exit "$failed"
