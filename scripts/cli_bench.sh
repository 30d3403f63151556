#!/usr/bin/env bash
# Whole-file speed of perekod-cli against cat, tr, iconv and uconv, measured in one run; and of
# the conversion form (recode --from/--to, to and from UTF-8) against iconv and cat, with its peak
# memory on a file of one SIZE_MB line, and -r over 10 000 small files with -j 1 and -j 2.
#
# Generates (seeded) a text of SIZE_MB megabytes from the words of fortunes-ru, CR LF lines of
# about 70 bytes, in Windows-1251, KOI8-R and code page 866, plus a 1 MB Windows-1251 file; then
# times `perekod-cli recode` in modes 0..4 (and auto-win) against `cat in > out`, `dd bs=64K` (a
# plain copy through user space), `tr` with the 64-letter KOI8-R -> Windows-1251 mapping, `iconv`
# and, for transliteration, `uconv -x Russian-Latin/BGN`; and `perekod-cli detect` against
# `cat in > /dev/null`. Prints each command's best wall time and peak memory (max RSS), then the
# throughput ratios.
#
#   scripts/cli_bench.sh [SIZE_MB]          (default 200; CLI=path/to/perekod-cli skips the build)
# Data lives in a private directory under /tmp and is deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${1:-200}
RUNS=${RUNS:-3}
SMALL_RUNS=${SMALL_RUNS:-20}

if [[ -z "${CLI:-}" ]]; then
  BUILD=build-clibench
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEREKOD_TESTS=OFF \
    -DPEREKOD_WITH_GUI=OFF -DPEREKOD_WITH_CLI=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target perekod-cli >/dev/null
  CLI=$BUILD/bin/perekod-cli
fi
CLI=$(realpath "$CLI")
# The vector kernels every routine uses on this machine (the best level it supports).
echo "perekod-cli vector kernels: $("$CLI" --version | sed -n 's/^векторные ядра: //p')"

DATA=$(mktemp -d /tmp/perekod-cli-bench.XXXXXX)
trap 'rm -rf "$DATA"' EXIT

# Seeded text: a pool of 4096 lines of fortunes-ru words (50..90 bytes each), drawn from at random.
/usr/bin/python3 - "$DATA" "$SIZE_MB" <<'PY'
import glob, os, random, re, sys
out_dir, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261215)
words = []
for path in sorted(glob.glob("/usr/share/games/fortunes/ru/*")):
    if path.endswith((".dat", ".u8")):
        continue
    with open(path, encoding="utf-8", errors="replace") as f:
        words += re.findall(r"[А-Яа-яЁё]+[,.!?]?|\d+", f.read())
pool = []
for _ in range(4096):
    target, line = rng.randint(50, 90), []
    while sum(len(w) + 1 for w in line) < target:
        line.append(rng.choice(words))
    pool.append(" ".join(line).encode("cp1251", "replace") + b"\r\n")
def write(name, size, codec):
    lines = [l.decode("cp1251").encode(codec, "replace") for l in pool]
    with open(os.path.join(out_dir, name), "wb") as f:
        written = 0
        while written < size:
            chunk = b"".join(rng.choices(lines, k=16384))
            f.write(chunk)
            written += len(chunk)
for codec, name in (("cp1251", "win.txt"), ("koi8_r", "koi.txt"), ("cp866", "dos.txt")):
    write(name, size_mb << 20, codec)
write("small.txt", 1 << 20, "cp1251")
write("utf.txt", size_mb << 20, "utf-8")  # (about 1.8 times as many bytes: the same text)
# 10 000 small files (1 to 4 KB, in the three pages at random) in 100 directories, for -r -j.
for d in range(100):
    os.makedirs(os.path.join(out_dir, "tree", f"d{d:02d}"))
    for k in range(100):
        codec = rng.choice(("cp1251", "koi8_r", "cp866"))
        lines = rng.choices(pool, k=rng.randint(15, 60))
        with open(os.path.join(out_dir, "tree", f"d{d:02d}", f"f{k:02d}.txt"), "wb") as f:
            f.write(b"".join(l.decode("cp1251").encode(codec, "replace") for l in lines))
PY
# One line of SIZE_MB (every line break taken out): memory must not grow with a line.
tr -d '\r\n' <"$DATA/koi.txt" >"$DATA/koi_line.txt"
tr -d '\r\n' <"$DATA/utf.txt" >"$DATA/utf_line.txt"

# tr's 64-letter KOI8-R -> Windows-1251 mapping: the letters the engine moves.
KOI=$(printf '\\%03o' $(seq 192 255))
WIN=$(for b in $(seq 192 255); do printf "\\$(printf %03o "$b")" | iconv -f KOI8-R -t CP1251 | od -An -tu1; done |
  while read -r v; do printf '\\%03o' "$v"; done)
KOI=$(printf "$KOI")
WIN=$(printf "$WIN")
# uconv is slow: it and its perekod-cli counterpart get a prefix of at most 20 MB.
head -c $((SIZE_MB < 20 ? SIZE_MB << 20 : 20 << 20)) "$DATA/win.txt" >"$DATA/win_part.txt"
cat "$DATA"/*.txt >/dev/null  # into the page cache

# Timing without a shell in between: each command is spawned with its redirections set up
# directly (posix_spawn); wall time is the best of N runs; peak memory (max RSS) comes from one more run under
# /usr/bin/time -f %M.
/usr/bin/python3 - "$DATA" "$CLI" "$RUNS" "$SMALL_RUNS" "$SIZE_MB" "$KOI" "$WIN" <<'PY'
import os, subprocess, sys, time
D, CLI, RUNS, SMALL, SIZE = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
KOI, WIN = sys.argv[6], sys.argv[7]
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

def peak_memory(argv, stdin=None, stdout=None):
    # The command's own max RSS as /usr/bin/time reports it (%M, KiB).
    report = os.path.join(D, "time.txt")
    spawn(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdin, stdout)
    with open(report) as f:
        return int(f.read().split()[-1])

T, M = {}, {}
def fresh_spawn(argv, stdin=None, stdout=None):
    # Every timed run writes a fresh output: emptying the previous run's output (and waiting for
    # its pages) would otherwise be charged to whichever command comes next.
    for path in (OUT, stdout):
        if path and path != "/dev/null" and os.path.exists(path):
            os.remove(path)
    return spawn(argv, stdin, stdout)

def run(name, runs, argv, stdin=None, stdout=None):
    best = min(fresh_spawn(argv, stdin, stdout) for _ in range(runs))
    peak = peak_memory(argv, stdin, stdout)
    T[name], M[name] = best, peak
    print(f"{name:36s} {best:9.4f} s {peak:9d} KiB", flush=True)

print(f"== {SIZE} MB, best of {RUNS} runs ==")
run("cat in > out", RUNS, ["cat", f("koi.txt")], stdout=OUT)
run("cat in > /dev/null", RUNS, ["cat", f("koi.txt")])
run("dd bs=64K (user-space copy)", RUNS, ["dd", "if=" + f("koi.txt"), "of=" + OUT, "bs=64K", "status=none"])
run("tr (64 letters)", RUNS, ["tr", KOI, WIN], stdin=f("koi.txt"), stdout=OUT)
run("iconv KOI8-R -> CP1251", RUNS, ["iconv", "-f", "KOI8-R", "-t", "CP1251", f("koi.txt")], stdout=OUT)
run("recode koi2win (0)", RUNS, [CLI, "recode", "-m", "0", f("koi.txt"), "-o", OUT])
run("recode win2koi (1)", RUNS, [CLI, "recode", "-m", "1", f("win.txt"), "-o", OUT])
run("recode win2dos (2)", RUNS, [CLI, "recode", "-m", "2", f("win.txt"), "-o", OUT])
run("recode dos2win (3)", RUNS, [CLI, "recode", "-m", "3", f("dos.txt"), "-o", OUT])
run("recode translit (4)", RUNS, [CLI, "recode", "-m", "4", f("win.txt"), "-o", OUT])
run("recode auto-win (KOI8-R input)", RUNS, [CLI, "recode", "-m", "auto-win", f("koi.txt"), "-o", OUT])
run("recode koi2win, stdin > stdout", RUNS, [CLI, "recode", "-m", "0"], stdin=f("koi.txt"), stdout=OUT)
run("encrypt", RUNS, [CLI, "encrypt", f("win.txt"), "-o", OUT])
run("decrypt", RUNS, [CLI, "decrypt", f("win.txt"), "-o", OUT])
run("detect", RUNS, [CLI, "detect", f("koi.txt")])
print(f"\n== conversion form, {SIZE} MB, best of {RUNS} runs ==")
run("cat in > out (UTF-8 text)", RUNS, ["cat", f("utf.txt")], stdout=OUT)
run("iconv KOI8-R -> UTF-8", RUNS, ["iconv", "-f", "KOI8-R", "-t", "UTF-8", f("koi.txt")], stdout=OUT)
run("iconv CP866 -> UTF-8", RUNS, ["iconv", "-f", "CP866", "-t", "UTF-8", f("dos.txt")], stdout=OUT)
run("iconv UTF-8 -> CP1251", RUNS, ["iconv", "-f", "UTF-8", "-t", "CP1251", f("utf.txt")], stdout=OUT)
CONV = {
    "--from koi8-r --to utf-8": (["koi8-r", "utf-8"], "koi.txt", "iconv KOI8-R -> UTF-8", "cat in > out"),
    "--from cp866 --to utf-8": (["cp866", "utf-8"], "dos.txt", "iconv CP866 -> UTF-8", "cat in > out"),
    "--from utf-8 --to cp1251": (["utf-8", "cp1251"], "utf.txt", "iconv UTF-8 -> CP1251",
                                 "cat in > out (UTF-8 text)"),
    "--from auto --to utf-8 (KOI8-R)": (["auto", "utf-8"], "koi.txt", "iconv KOI8-R -> UTF-8", "cat in > out"),
}
for name, (pages, src, _, _) in CONV.items():
    run(name, RUNS, [CLI, "recode", "--from", pages[0], "--to", pages[1], f(src), "-o", OUT])
# The same through standard input and output, written to the file by the shell's redirection as
# for cat and iconv (-o renames a complete file into place, without a flush unless --sync).
STREAMED = {}
for name, (pages, src, iconv, cat) in list(CONV.items())[:3]:
    streamed = name + ", stdin > stdout"
    STREAMED[streamed] = (pages, src, iconv, cat)
    run(streamed, RUNS, [CLI, "recode", "--from", pages[0], "--to", pages[1]], stdin=f(src), stdout=OUT)
run("one line: --from koi8-r --to utf-8", 1, [CLI, "recode", "--from", "koi8-r", "--to", "utf-8",
                                             f("koi_line.txt"), "-o", OUT])
run("one line: --from utf-8 --to cp1251", 1, [CLI, "recode", "--from", "utf-8", "--to", "cp1251",
                                             f("utf_line.txt"), "-o", OUT])
TREE_OUT = f("tree_out")
def tree_once(jobs):
    # The mirror of the last run is removed and flushed before the next begins: a file system
    # that has just deleted 10 000 files is slow to make new ones for a while.
    took = spawn([CLI, "recode", "--from", "auto", "--to", "utf-8", "-r", "-j", jobs,
                  f("tree"), "--output-dir", TREE_OUT])
    subprocess.run(["rm", "-rf", TREE_OUT], check=True)
    subprocess.run(["sync"], check=True)
    time.sleep(1)
    return took
# -j 1 and -j 2 take turns, so that a change in the machine's load falls on both alike.
TREE = {"1": "-r -j 1 (10 000 files)", "2": "-r -j 2 (10 000 files)"}
for _ in range(max(RUNS, 5)):
    for jobs, name in TREE.items():
        T[name] = min(T.get(name, float("inf")), tree_once(jobs))
for name in TREE.values():
    print(f"{name:36s} {T[name]:9.4f} s", flush=True)

print(f"\n== prefix of at most 20 MB, one run each ==")
run("uconv -x Russian-Latin/BGN", 1,
    ["uconv", "-f", "windows-1251", "-t", "utf-8", "-x", "Russian-Latin/BGN", f("win_part.txt")], stdout=OUT)
run("recode translit (4), prefix", 1, [CLI, "recode", "-m", "4", f("win_part.txt"), "-o", OUT])
print(f"\n== 1 MB, best of {SMALL} runs ==")
run("1 MB: cat in > out", SMALL, ["cat", f("small.txt")], stdout=OUT)
run("1 MB: tr (64 letters)", SMALL, ["tr", KOI, WIN], stdin=f("small.txt"), stdout=OUT)
run("1 MB: recode koi2win (0)", SMALL, [CLI, "recode", "-m", "0", f("small.txt"), "-o", OUT])
run("1 MB: recode translit (4)", SMALL, [CLI, "recode", "-m", "4", f("small.txt"), "-o", OUT])

r = lambda peer, mine: f"{T[peer] / T[mine]:.2f}"
print("\n== throughput ratios: peer's time / perekod-cli's time (above 1: perekod-cli is faster) ==")
print("| perekod-cli | vs cat in > out | vs dd bs=64K | vs tr | vs iconv | vs uconv BGN | peak memory |")
print("|---|---:|---:|---:|---:|---:|---:|")
for name in ["recode koi2win (0)", "recode win2koi (1)", "recode win2dos (2)", "recode dos2win (3)",
             "recode translit (4)", "recode auto-win (KOI8-R input)", "recode koi2win, stdin > stdout",
             "encrypt", "decrypt"]:
    u = r("uconv -x Russian-Latin/BGN", "recode translit (4), prefix") if "translit" in name else "—"
    print(f"| {name} | {r('cat in > out', name)} | {r('dd bs=64K (user-space copy)', name)} | {r('tr (64 letters)', name)} | "
          f"{r('iconv KOI8-R -> CP1251', name)} | {u} | {M[name]} KiB |")
print(f"| detect (vs cat in > /dev/null) | {r('cat in > /dev/null', 'detect')} | | | | | {M['detect']} KiB |")
print(f"| 1 MB recode koi2win | {r('1 MB: cat in > out', '1 MB: recode koi2win (0)')} | | "
      f"{r('1 MB: tr (64 letters)', '1 MB: recode koi2win (0)')} | | | {M['1 MB: recode koi2win (0)']} KiB |")
print(f"| 1 MB recode translit | {r('1 MB: cat in > out', '1 MB: recode translit (4)')} | | "
      f"{r('1 MB: tr (64 letters)', '1 MB: recode translit (4)')} | | | {M['1 MB: recode translit (4)']} KiB |")
print(f"\npeers' peak memory: cat {M['cat in > out']} KiB, tr {M['tr (64 letters)']} KiB, "
      f"iconv {M['iconv KOI8-R -> CP1251']} KiB, uconv {M['uconv -x Russian-Latin/BGN']} KiB")
print("\n== conversion form: peer's time / perekod-cli's time ==")
print("| perekod-cli recode | vs iconv | vs cat in > out | peak memory | one-line file: peak memory |")
print("|---|---:|---:|---:|---:|")
for name, (pages, _, iconv, cat) in list(CONV.items()) + list(STREAMED.items()):
    line = f"one line: --from {pages[0]} --to {pages[1]}"
    print(f"| {name} | {r(iconv, name)} | {r(cat, name)} | {M[name]} KiB | "
          f"{str(M[line]) + ' KiB' if line in M and name in CONV else ''} |")
print(f"| -r over 10 000 files: -j 1 time / -j 2 time | {r('-r -j 1 (10 000 files)', '-r -j 2 (10 000 files)')} | | | |")
print("targets: KOI8-R, CP866 -> UTF-8 >= 8 x iconv and >= 0.4 x cat; UTF-8 -> CP1251 >= 8 x iconv")
print("         and >= 0.5 x cat; peak memory < 8192 KiB (one-line file too); -j 2 >= 1.6 x -j 1")
print("note: -o renames the complete file into place without flushing it to disk (--sync flushes),")
print("      as cat and iconv write theirs\n")
print("note: GNU cat copies a file to a file with copy_file_range, inside the kernel; dd bs=64K is the")
print("      same copy through user space, with buffers the size of perekod-cli's")
print("targets: recode >= 0.4 x cat in > out, the byte maps >= 0.77 x, translit, encrypt and decrypt")
print("         >= 0.5 x; memory flat (< 8192 KiB); 1 MB no slower than tr (>= 1);")
print("         detect >= 0.5 x cat in > /dev/null")
PY
