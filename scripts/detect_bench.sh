#!/usr/bin/env bash
# Accuracy of `perekod-cli detect` against enca and uchardet on fortunes-ru samples in the three
# code pages (see scripts/detect_bench.py). Usage: scripts/detect_bench.sh [path/to/perekod-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${1:-build/bin/perekod-cli}
if [[ ! -x "$CLI" ]]; then
  echo "perekod-cli not found at $CLI; build it first (cmake --build build --target perekod-cli)" >&2
  exit 2
fi
exec /usr/bin/python3 scripts/detect_bench.py --cli "$CLI" "${@:2}"
