#!/usr/bin/env bash
# The window benchmark: builds gui_bench (with -DPEREKOD_BENCH=ON) and times the open and recode
# commands of the real window, offscreen, on generated files of 20 MB, 200 MB and 1 GB against the
# engine's recode of the same files. The files live under /tmp and are deleted afterwards.
#
# Usage: scripts/gui_bench.sh [build directory] [sizes in MB ...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-gui-bench}
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEREKOD_BENCH=ON \
  -DPEREKOD_WITH_GUI=ON >/dev/null
cmake --build "$build" -j2 --target gui_bench
QT_QPA_PLATFORM=offscreen "$build/bin/gui_bench" "$@"
