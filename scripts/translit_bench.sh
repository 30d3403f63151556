#!/usr/bin/env bash
# Speed of `perekod-cli translit` against its peers, measured in one run: every scheme (and the
# reverse of iso9 and gost-b) on SIZE_MB of Russian UTF-8 text against `cat in > out`, and
# bgn-pcgn on a 20 MB prefix against ICU's `uconv -x Russian-Latin/BGN`; each to a named file (-o)
# and through standard input and output. Prints each command's best wall time and peak memory
# (max RSS), then the ratios (the peer's time over perekod-cli's: above 1, perekod-cli is faster).
#
# The text is seeded: lines of 50 to 90 bytes drawn from the words of fortunes-ru, sentence case,
# with one word in ten in capitals (the capitals rule holds such words until they end).
#
#   scripts/translit_bench.sh [SIZE_MB]     (default 200; CLI=path/to/perekod-cli skips the build)
# Data lives in a private directory under /tmp and is deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${1:-200}
RUNS=${RUNS:-3}

if [[ -z "${CLI:-}" ]]; then
  BUILD=build-clibench
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEREKOD_TESTS=OFF \
    -DPEREKOD_WITH_GUI=OFF -DPEREKOD_WITH_CLI=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target perekod-cli >/dev/null
  CLI=$BUILD/bin/perekod-cli
fi
CLI=$(realpath "$CLI")

DATA=$(mktemp -d /tmp/perekod-translit-bench.XXXXXX)
trap 'rm -rf "$DATA"' EXIT

/usr/bin/python3 - "$DATA" "$SIZE_MB" <<'PY'
import glob, os, random, re, sys
out_dir, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261215)
words = []
for path in sorted(glob.glob("/usr/share/games/fortunes/ru/*.u8")):
    with open(path, encoding="utf-8", errors="replace") as f:
        words += re.findall(r"[А-Яа-яЁё]+[,.!?]?|\d+", f.read())
pool = []
for _ in range(4096):
    target, line = rng.randint(50, 90), []
    while sum(len(w) + 1 for w in line) < target:
        w = rng.choice(words).lower()
        line.append(w.upper() if rng.random() < 0.1 else w)
    line[0] = line[0][:1].upper() + line[0][1:]
    pool.append((" ".join(line) + "\n").encode("utf-8"))
with open(os.path.join(out_dir, "ru.txt"), "wb") as f:
    written = 0
    while written < size_mb << 20:
        chunk = b"".join(rng.choices(pool, k=16384))
        f.write(chunk)
        written += len(chunk)
PY
head -c $((SIZE_MB < 20 ? SIZE_MB << 20 : 20 << 20)) "$DATA/ru.txt" | iconv -f UTF-8 -t UTF-8 -c \
  >"$DATA/ru20.txt"  # (cut at a character)
for scheme in iso9 gost-b; do
  "$CLI" translit --scheme "$scheme" "$DATA/ru.txt" -o "$DATA/$scheme.latin"
done
cat "$DATA"/* >/dev/null  # into the page cache

/usr/bin/python3 - "$DATA" "$CLI" "$RUNS" "$SIZE_MB" <<'PY'
import os, sys, time
D, CLI, RUNS, SIZE = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
f = lambda name: os.path.join(D, name)
OUT = f("out")

def spawn(argv, stdin=None, stdout=None):
    # posix_spawn: no shell in between. Returns the wall time.
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin or "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout or "/dev/null", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    dt = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return dt

T, M = {}, {}
def run(name, argv, stdin=None, stdout=None):
    # Every timed run writes a fresh output file; best of RUNS; then one run under /usr/bin/time.
    def fresh():
        if os.path.exists(OUT):
            os.remove(OUT)
        return spawn(argv, stdin, stdout)
    T[name] = min(fresh() for _ in range(RUNS))
    report = f("time.txt")
    spawn(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdin, stdout)
    with open(report) as r:
        M[name] = int(r.read().split()[-1])
    print(f"{name:44s} {T[name]:9.4f} s {M[name]:9d} KiB", flush=True)

print(f"== {SIZE} MB of Russian UTF-8 ({os.path.getsize(f('ru.txt')) >> 20} MiB), best of {RUNS} ==")
run("cat in > out", ["cat", f("ru.txt")], stdout=OUT)
schemes = ["iso9", "gost-b", "icao", "bgn-pcgn", "bgn-pcgn-strict", "ala-lc", "scientific"]
for s in schemes:
    run(f"translit {s} -o", [CLI, "translit", "-s", s, f("ru.txt"), "-o", OUT])
for s in ["icao", "bgn-pcgn"]:
    run(f"translit {s}, stdin > stdout", [CLI, "translit", "-s", s], stdin=f("ru.txt"), stdout=OUT)
for s in ["iso9", "gost-b"]:
    run(f"translit {s} --reverse -o", [CLI, "translit", "-s", s, "--reverse", f(s + ".latin"), "-o", OUT])
print("\n== 20 MB prefix ==")
run("uconv -x Russian-Latin/BGN", ["uconv", "-f", "utf-8", "-t", "utf-8", "-x", "Russian-Latin/BGN",
                                   f("ru20.txt")], stdout=OUT)
run("translit bgn-pcgn (20 MB) -o", [CLI, "translit", "-s", "bgn-pcgn", f("ru20.txt"), "-o", OUT])
run("translit bgn-pcgn (20 MB), stdin > stdout", [CLI, "translit", "-s", "bgn-pcgn"],
    stdin=f("ru20.txt"), stdout=OUT)

print("\n== ratios (peer's time / perekod-cli's) ==")
cat = T["cat in > out"]
print(f"{'perekod-cli translit':44s} {'vs cat in > out':>16s} {'peak memory':>12s}")
for name in T:
    if name.startswith("translit") and "20 MB" not in name:
        print(f"{name:44s} {cat / T[name]:16.2f} {M[name]:9d} KiB")
uc = T["uconv -x Russian-Latin/BGN"]
for name in ["translit bgn-pcgn (20 MB) -o", "translit bgn-pcgn (20 MB), stdin > stdout"]:
    print(f"{name:44s} {uc / T[name]:10.1f} x uconv BGN")
print(f"peers' peak memory: cat {M['cat in > out']} KiB, uconv {M['uconv -x Russian-Latin/BGN']} KiB")
print("targets: >= 0.3 x cat in > out (200 MB), >= 50 x uconv (20 MB)")
PY
