#!/usr/bin/python3
"""Accuracy of `perekod-cli detect` side by side with `enca -L russian` and `uchardet`.

Samples come from Debian's fortunes-ru (UTF-8 text, not used to build the detector's model,
which comes from hunspell-ru), each encoded into Windows-1251, KOI8-R and code page 866
(characters a code page lacks become '?'):
  - single lines of 16 to 40 bytes with at least 8 Russian letters, as they are and in capitals;
  - texts of 10 KB: the fortunes in their order, cut at line ends.
Every sample is one file (no line break added); each tool reads the same files. A tool is right
when it names the code page the sample was encoded in.

Usage: scripts/detect_bench.py --cli build/bin/perekod-cli [--lines N (0: all)] [--seed S]
"""
import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile

CODEPAGES = [("Windows-1251", "cp1251"), ("KOI8-R", "koi8_r"), ("CP866", "cp866")]
# What each tool prints for the three code pages.
NAMES = {
    "perekod-cli": {"Windows-1251": "Windows-1251", "KOI8-R": "KOI8-R", "CP866": "CP866"},
    "enca": {"Windows-1251": "CP1251", "KOI8-R": "KOI8-R", "CP866": "IBM866"},
    "uchardet": {"Windows-1251": "WINDOWS-1251", "KOI8-R": "KOI8-R", "CP866": "IBM866"},
}
BATCH = 500


def fortunes(directory):
    paths = sorted(p for p in glob.glob(os.path.join(directory, "*"))
                   if not p.endswith((".dat", ".u8")) and os.path.isfile(p))
    lines = []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines.extend(line.rstrip("\r\n") for line in f)
    return lines


def russian_letters(text):
    return sum(1 for ch in text if "а" <= ch.lower() <= "я" or ch in "ёЁ")


def line_samples(lines, count, seed):
    picked = [l.strip() for l in lines]
    picked = [l for l in picked
              if 16 <= len(l.encode("cp1251", "replace")) <= 40 and russian_letters(l) >= 8]
    rng = random.Random(seed)
    rng.shuffle(picked)
    return picked[:count] if count > 0 else picked


def text_samples(lines, size=10 * 1024):
    texts, cur, cur_len = [], [], 0
    for line in lines:
        if line.strip() == "%":
            continue
        n = len(line.encode("cp1251", "replace")) + 2
        if cur_len + n > size and cur:
            texts.append("\r\n".join(cur) + "\r\n")
            cur, cur_len = [], 0
        cur.append(line)
        cur_len += n
    return texts


def run_tool(tool, argv_prefix, files):
    """The charset name the tool prints for each file (or "" when it prints none)."""
    answers = {}
    for i in range(0, len(files), BATCH):
        batch = files[i:i + BATCH]
        out = subprocess.run(argv_prefix + batch, capture_output=True, text=True,
                             errors="replace").stdout
        for line in out.splitlines():
            if line.startswith(" ") or ": " not in line:
                continue
            name, _, answer = line.rpartition(": ") if tool != "perekod-cli" else line.partition(": ")
            answer = answer.split(" (")[0].strip()
            answers[name] = answer
    return [answers.get(f, "") for f in files]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", default="build/bin/perekod-cli")
    ap.add_argument("--fortunes", default="/usr/share/games/fortunes/ru")
    ap.add_argument("--lines", type=int, default=0, help="lines sampled (0: all)")
    ap.add_argument("--seed", type=int, default=2026)
    args = ap.parse_args()

    tools = [("perekod-cli", [args.cli, "detect"])]
    for name, argv in (("enca", ["enca", "-L", "russian", "-i"]), ("uchardet", ["uchardet"])):
        if shutil.which(argv[0]):
            tools.append((name, argv))
        else:
            print(f"{argv[0]} not found; its column is left out", file=sys.stderr)

    lines = fortunes(args.fortunes)
    sets = [
        ("line", line_samples(lines, args.lines, args.seed)),
        ("CAPS line", [l.upper() for l in line_samples(lines, args.lines, args.seed)]),
        ("10 KB text", text_samples(lines)),
    ]
    work = tempfile.mkdtemp(prefix="perekod-detect-bench-")
    try:
        rows = []
        totals = {t: [0, 0] for t, _ in tools}
        for set_name, samples in sets:
            for cp_name, codec in CODEPAGES:
                files = []
                for i, text in enumerate(samples):
                    path = os.path.join(work, f"{set_name.replace(' ', '_')}-{codec}-{i}")
                    with open(path, "wb") as f:
                        f.write(text.encode(codec, "replace"))
                    files.append(path)
                row = [f"{set_name}, {cp_name}", len(files)]
                for tool, argv in tools:
                    answers = run_tool(tool, argv, files)
                    right = sum(1 for a in answers if a == NAMES[tool][cp_name])
                    row.append(100.0 * right / len(files))
                    if set_name != "10 KB text":
                        totals[tool][0] += right
                        totals[tool][1] += len(files)
                rows.append(row)
                for f in files:
                    os.unlink(f)
        rows.append(["all lines (both cases)", sum(r[1] for r in rows[:6])] +
                     [100.0 * totals[t][0] / totals[t][1] for t, _ in tools])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    header = ["samples", "count"] + [
        {"perekod-cli": "perekod-cli", "enca": "enca -L russian", "uchardet": "uchardet"}[t]
        for t, _ in tools]
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")
    for row in rows:
        cells = [row[0], str(row[1])] + [f"{v:.2f}%" for v in row[2:]]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
