#!/usr/bin/env bash
# Whole-file comparison of the engine's recode against cat, tr and iconv, measured in one run.
# Generates (seeded) a Windows-1251 text with CR LF lines of about 70 bytes, its KOI8-R form and an
# LF-only variant, then prints each peer's time, the engine's throughput ratio against it, and the
# peak memory (max RSS) of every command.
#
#   bench/recode_compare.sh [SIZE_MB]     (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${1:-200}
BUILD=build-bench
./scripts/deps.sh >/dev/null
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEREKOD_BENCH=ON -DPEREKOD_TESTS=OFF \
  -DPEREKOD_WITH_GUI=OFF -DPEREKOD_WITH_CLI=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target recode_driver gen_text cipher_file >/dev/null

DATA=$(mktemp -d /tmp/perekod-bench.XXXXXX)
trap 'rm -rf "$DATA"' EXIT
BYTES=$((SIZE_MB * 1024 * 1024))
"$BUILD/bin/gen_text" "$BYTES" 42 koi crlf >"$DATA/koi.txt"
"$BUILD/bin/gen_text" "$BYTES" 42 win crlf >"$DATA/win.txt"
"$BUILD/bin/gen_text" "$BYTES" 42 koi lf >"$DATA/koi_lf.txt"

# tr's 64-letter KOI8-R -> Windows-1251 mapping, the same letters the engine moves.
KOI=$(printf '\\%03o' $(seq 192 255))
WIN=$(for b in $(seq 192 255); do printf "\\$(printf %03o $b)" | iconv -f KOI8-R -t CP1251 | od -An -tu1 | tr -d ' '; done |
  while read -r v; do printf '\\%03o' "$v"; done)

# run NAME CMD...: best wall time of 3 runs (seconds) and the peak RSS (KiB) of the last one.
# Timed from Python around `/usr/bin/time bash -c CMD` (time only records the peak RSS), so the
# harness adds no shell pipelines of its own to the short runs. Every command writes a fresh
# "$DATA/out": the previous output is removed before the clock starts, so no command is charged for
# truncating (and waiting on the write-back of) the one before it.
declare -A T M
run() {
  local name=$1; shift
  local result
  result=$(python3 - "$*" "$DATA/out" <<'PY'
import os, subprocess, sys, time
cmd, out = sys.argv[1], sys.argv[2]
best, rss = float("inf"), 0
for _ in range(3):
    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    # GNU time measures the peak RSS: a child forked from this interpreter would inherit its size.
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out + ".rss", "bash", "-c", cmd],
                          stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {cmd}")
    with open(out + ".rss") as f:
        rss = int(f.read().split()[-1])
    best = min(best, elapsed)
print(best, rss)
PY
)
  T[$name]=${result% *}; M[$name]=${result#* }
  printf '%-28s %8.3f s %10d KiB\n' "$name" "${T[$name]}" "${M[$name]}"
}

echo "== ${SIZE_MB} MB, best of 3 =="
run cat "cat '$DATA/koi.txt' > '$DATA/out'"
run tr "tr '$KOI' '$WIN' < '$DATA/koi.txt' > '$DATA/out'"
run iconv "iconv -f KOI8-R -t CP1251 '$DATA/koi.txt' > '$DATA/out'"
run engine_koi2win "'$BUILD/bin/recode_driver' koi2win '$DATA/koi.txt' '$DATA/out'"
run engine_koi2win_lf_only "'$BUILD/bin/recode_driver' koi2win '$DATA/koi_lf.txt' '$DATA/out'"
run engine_translit "'$BUILD/bin/recode_driver' translit '$DATA/win.txt' '$DATA/out'"
run engine_cipher "'$BUILD/bin/cipher_file' '$DATA/win.txt' '$DATA/out'"

ratio() { python3 -c "print(f'{$1/$2:.2f}')"; }
echo
echo "== throughput ratios (engine / peer; above 1 means the engine is faster) =="
echo "koi2win vs cat:       $(ratio "${T[cat]}" "${T[engine_koi2win]}")   (target >= 0.4)"
echo "koi2win vs tr:        $(ratio "${T[tr]}" "${T[engine_koi2win]}")"
echo "koi2win vs iconv:     $(ratio "${T[iconv]}" "${T[engine_koi2win]}")   (target >= 10)"
echo "koi2win LF-only vs cat: $(ratio "${T[cat]}" "${T[engine_koi2win_lf_only]}")"
echo "translit vs cat:      $(ratio "${T[cat]}" "${T[engine_translit]}")   (target >= 0.05)"
if [[ -n "${T[engine_cipher]:-}" ]]; then
  echo "cipher vs cat:        $(ratio "${T[cat]}" "${T[engine_cipher]}")   (target >= 0.05)"
fi
echo "peak memory: koi2win ${M[engine_koi2win]} KiB, LF-only ${M[engine_koi2win_lf_only]} KiB (target < 8192)"
