#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a normal g++ build with an end-to-end run
# of the real window (scripts/e2e_linux.sh), a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a clang build that runs every libFuzzer
# target briefly. Exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

echo "=== vector code only behind the kernel registry (scripts/check_kernels.sh) ==="
scripts/check_kernels.sh

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
export QT_QPA_PLATFORM=offscreen

echo "=== normal build (g++) ==="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEREKOD_WERROR=ON
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS"

echo "=== end-to-end: the real window under Xvfb with openbox, driven by keys ==="
PEREKOD_X11_FAILSHOT="$PWD/build/e2e_failure.png" scripts/e2e_linux.sh build

echo "=== per-user install: cmake --install into a fresh prefix, validators, completion, both programs ==="
scripts/install_check.sh build

echo "=== kill test: SIGKILL at random moments of in-place runs (scripts/kill_test.sh) ==="
scripts/kill_test.sh build/bin/perekod-cli 30 40

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build (g++) ==="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEREKOD_SANITIZE=ON -DPEREKOD_WERROR=ON
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

echo "=== clang build of everything (warnings are errors) with the libFuzzer targets ==="
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPEREKOD_FUZZ=ON -DPEREKOD_TESTS=OFF -DPEREKOD_WERROR=ON
cmake --build build-fuzz -j"$JOBS"
for fuzzer in build-fuzz/bin/*_fuzz; do
  [[ -x "$fuzzer" ]] || continue
  echo "--- $(basename "$fuzzer") for ${FUZZ_SECONDS}s ---"
  corpus=$(mktemp -d)
  "$fuzzer" -max_total_time="$FUZZ_SECONDS" -max_len=4096 -print_final_stats=0 "$corpus" 2>&1 | tail -3
  rm -rf "$corpus"
done

echo "=== Windows build (MinGW-w64) with its unit tests under wine ==="
./scripts/windows-tests.sh build-win

echo "=== Windows window program perekod.exe (MinGW-w64; its tests and the end-to-end run under wine) ==="
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEREKOD_WERROR=ON
cmake --build build-win -j"$JOBS" --target perekod win32_window_test
WINEPREFIX="$PWD/build-win/wineprefix" ctest --test-dir build-win --output-on-failure -R '^win32_'

echo "=== Windows installer dist/perekod-x64.msi (wixl) under wine: install, end-to-end run, upgrade, uninstall ==="
PEREKOD_X11_FAILSHOT="$PWD/build-win/msi_failure.png" scripts/windows-msi-check.sh build-win

echo "=== all tests passed ==="
