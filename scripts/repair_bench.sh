#!/usr/bin/env bash
# Mojibake repair, measured: the per-chain quality table (repair_quality over Debian's
# fortunes-ru and hunspell-ru), then `perekod-cli fix` on generated files of SIZE_MB MB (mixed:
# every other Russian line broken by one of the table's chains, in turn; clean: nothing to
# repair) against `cat in > out`, best of 3, with peak memory. Ratios are cat's time over fix's
# (1.0: as fast as cat); the wall-clock ratio and the CPU-time ratio (user + system) are both
# printed, since on a busy machine the wall clock mostly measures the wait for a processor.
#
#   scripts/repair_bench.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-200}
cmake --build "$build" --target perekod-cli repair_quality >/dev/null
cli=$build/bin/perekod-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/repair_quality"
echo

"$build/bin/repair_quality" --make "$work/mixed.txt" "$size" mixed
"$build/bin/repair_quality" --make "$work/clean.txt" "$size" clean
# The files just written would otherwise still be going to disk while the first runs are timed.
sync

# best WALL CPU RSS of 3 runs of a command line (RSS in KiB).
best() {
  local wall=999999 cpu=999999 rss=0
  for _ in 1 2 3; do
    local t
    t=$( { /usr/bin/time -f "%e %U %S %M" bash -c "$1" >/dev/null; } 2>&1 | tail -1)
    read -r w u s m <<<"$t"
    local c
    c=$(echo "$u + $s" | bc -l)
    if (($(echo "$w < $wall" | bc -l))); then wall=$w; fi
    if (($(echo "$c < $cpu" | bc -l))); then cpu=$c; fi
    if ((m > rss)); then rss=$m; fi
  done
  echo "$wall $cpu $rss"
}

echo "| file ($size MB) | cat in > out | fix in > out | ratio (wall) | ratio (CPU) | fix peak memory |"
echo "|---|---:|---:|---:|---:|---:|"
for kind in mixed clean; do
  read -r cw cc _ <<<"$(best "cat '$work/$kind.txt' > '$work/out.cat'")"
  read -r fw fc fm <<<"$(best "'$cli' fix '$work/$kind.txt' > '$work/out.fix'")"
  printf '| %s | %.2f s (CPU %.2f s) | %.2f s (CPU %.2f s) | %.2f | %.2f | %.1f MB |\n' \
    "$kind" "$cw" "$cc" "$fw" "$fc" "$(echo "$cw / $fw" | bc -l)" \
    "$(echo "$cc / $fc" | bc -l)" "$(echo "$fm / 1024" | bc -l)"
done
echo
echo "targets: fix >= 0.25 x cat on the mixed file, >= 0.5 x cat on the clean one; memory < 8 MB"
