#!/usr/bin/env bash
# Kills perekod-cli with SIGKILL at random moments of in-place runs (encrypt, recode --from/--to,
# fix, translit) on a file of tens of MB, of recode --mode -o over an existing file, and of recode -r
# --in-place -j 2 over a tree, and checks after each kill that every file is byte for byte either
# the old file or the complete result. Temporary files left are counted: a kill in the moment
# between naming a finished result and its rename can leave one (a later in-place walk removes
# it), which must hold the complete result under the program's temporary name. Prints the counts
# per command; the exit status is non-zero when any kill left a broken file or any other file
# beside a single file.
#
#   scripts/kill_test.sh [PEREKOD_CLI] [KILLS] [SIZE_MB]
set -euo pipefail

cli=${1:-build/bin/perekod-cli}
kills=${2:-30}
size_mb=${3:-40}
[[ -x "$cli" ]] || { echo "kill_test: no program at $cli" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Windows-1251 lines of Russian letters, digits and Latin letters: the cipher keeps them whole, so
# encrypt --in-place needs no --lossy.
line=$'\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! 0123456789 abcdefghij \xf1\xf2\xf0\xee\xea\xe0\r'
# Whole lines only: encrypt --in-place refuses a file whose last line has no CR LF.
line_bytes=$(LC_ALL=C; echo $(( ${#line} + 1 )))
yes "$line" | head -n "$(( (size_mb << 20) / line_bytes ))" > "$work/original" || true

# Milliseconds since some fixed moment.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

failures=0

# kill_runs NAME EXPECTED_FILE ARGS...: ARGS name the file as {}.
kill_runs() {
  local name=$1 expected=$2
  shift 2
  local dir="$work/run"
  local old=0 new=0 broken=0 left=0 stray=0
  # One undisturbed run tells how long a run lasts; kills fall anywhere in 0..1.2 of that.
  rm -rf "$dir" && mkdir "$dir" && cp "$work/original" "$dir/file"
  local start end
  start=$(now_ms)
  "$cli" "${@//\{\}/$dir/file}" 2>/dev/null
  end=$(now_ms)
  local span=$(( (end - start) * 12 / 10 + 1 ))
  for ((i = 0; i < kills; ++i)); do
    rm -rf "$dir" && mkdir "$dir" && cp "$work/original" "$dir/file"
    "$cli" "${@//\{\}/$dir/file}" 2>/dev/null &
    local pid=$!
    local delay=$(( (RANDOM * 32768 + RANDOM) % span ))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if cmp -s "$dir/file" "$work/original"; then
      old=$((old + 1))
    elif cmp -s "$dir/file" "$expected"; then
      new=$((new + 1))
    else
      broken=$((broken + 1))
    fi
    # Only the file may be there; a kill between naming the result and the rename may leave that
    # result under the program's temporary name (counted); anything else is a fault.
    local extra
    for extra in "$dir"/* "$dir"/.[!.]*; do
      [[ -e $extra && $extra != "$dir/file" ]] || continue
      left=$((left + 1))
      if [[ $(basename "$extra") != .perekod-* ]] || ! cmp -s "$extra" "$expected"; then
        stray=$((stray + 1))
      fi
    done
  done
  echo "kill test: $name ($size_mb MB, one run $((end - start)) ms): $kills kills: $old old file," \
    "$new complete result, $broken broken, $left temporary files left"
  if ((broken > 0 || stray > 0)); then failures=$((failures + 1)); fi
}

"$cli" encrypt "$work/original" -o "$work/encrypted"
kill_runs "encrypt --in-place" "$work/encrypted" encrypt --in-place "{}"

if "$cli" recode --help 2>/dev/null | grep -q -- '--in-place'; then
  "$cli" recode --from cp1251 --to utf-8 "$work/original" -o "$work/recoded" 2>/dev/null
  kill_runs "recode --from cp1251 --to utf-8 --in-place" "$work/recoded" \
    recode --from cp1251 --to utf-8 --in-place "{}"
fi

# An existing file as -o of recode --mode: at every instant the old file or the whole result.
"$cli" recode --mode win2koi "$work/original" -o "$work/koi"
kill_runs "recode --mode win2koi -o over an existing file" "$work/koi" \
  recode --mode win2koi "$work/original" -o "{}"

# kill_tree FILES: kills of `recode --from cp1251 --to utf-8 -r --in-place -j 2` over a tree of
# FILES files of 100 KB in four folders; after each kill every file must be its old text or its
# result, and nothing else may be there (a kill between naming a result and the rename can leave
# a temporary file, counted).
kill_tree() {
  local files=$1
  local tree="$work/tree" expected="$work/tree-expected" run="$work/tree-run"
  rm -rf "$tree" "$expected" && mkdir -p "$tree"
  local k
  for ((k = 0; k < files; ++k)); do
    mkdir -p "$tree/d$((k % 4))"
    dd if="$work/original" of="$tree/d$((k % 4))/f$k.txt" bs=102400 skip="$k" count=1 status=none
  done
  "$cli" recode --from cp1251 --to utf-8 -r "$tree" --output-dir "$expected" 2>/dev/null
  local old=0 new=0 broken=0 left=0
  rm -rf "$run" && cp -r "$tree" "$run"
  local start end
  start=$(now_ms)
  "$cli" recode --from cp1251 --to utf-8 -r --in-place -j 2 "$run" 2>/dev/null
  end=$(now_ms)
  local span=$(( (end - start) * 12 / 10 + 1 ))
  for ((i = 0; i < kills; ++i)); do
    rm -rf "$run" && cp -r "$tree" "$run"
    "$cli" recode --from cp1251 --to utf-8 -r --in-place -j 2 "$run" 2>/dev/null &
    local pid=$!
    local delay=$(( (RANDOM * 32768 + RANDOM) % span ))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local f
    while IFS= read -r f; do
      if cmp -s "$run/$f" "$tree/$f"; then
        old=$((old + 1))
      elif cmp -s "$run/$f" "$expected/$f"; then
        new=$((new + 1))
      else
        broken=$((broken + 1))
      fi
    done < <(cd "$tree" && find . -type f)
    left=$((left + $(cd "$run" && find . -type f -name '.perekod-*' | wc -l)))
  done
  echo "kill test: recode -r --in-place -j 2 ($files files of 100 KB, one run $((end - start)) ms):" \
    "$kills kills: $old files old, $new files converted, $broken broken, $left temporary files left"
  if ((broken > 0)); then failures=$((failures + 1)); fi
}
kill_tree 120

if "$cli" --help 2>/dev/null | grep -q -- 'translit'; then
  # Past its first megabyte translit writes on two threads: the result is whole or not there.
  "$cli" translit --scheme gost-b --from cp1251 "$work/original" -o "$work/latin" 2>/dev/null
  kill_runs "translit --in-place" "$work/latin" translit --scheme gost-b --from cp1251 \
    --in-place "{}"
fi

if "$cli" --help 2>/dev/null | grep -q -- 'fix'; then
  # The same text in UTF-8, then read as Windows-1251 and stored as UTF-8 again: every line is
  # mojibake that fix --in-place turns back into the UTF-8 text.
  "$cli" recode --from cp1251 --to utf-8 "$work/original" -o "$work/utf8" 2>/dev/null
  iconv -f cp1251 -t utf-8 "$work/utf8" > "$work/broken"
  mv "$work/broken" "$work/original"
  kill_runs "fix --in-place" "$work/utf8" fix --in-place "{}"
fi

exit $((failures > 0))
