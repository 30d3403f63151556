#!/usr/bin/env bash
# End-to-end run of the Windows window program perekod.exe under wine, driven only by keys like a
# user would: F4 and the source's path in the "Открыть файл" dialog, F5 at once and Enter on
# "Готово" (the work file must be the recode of the source), F6 and a new name without extension
# in the "Записать файл" dialog, the dialog's create question, Enter on "Готово" (NAME.TXT must be
# the work file), the "?" box opened from the menu and closed with Enter, and Alt+F4, which must
# remove the work file. With --shots DIR it also saves windows_main_window.png,
# windows_message_box.png and windows_about_box.png there.
#
# The program is copied into a temporary directory first, so its work file lies there. Every wait
# is bounded, the whole run is stopped after a few minutes at most, and every process it starts is
# ended by its id (the wine server of its prefix with wineserver -k). WINEPREFIX defaults to a
# prefix inside the build directory (made on first use); WINEDEBUG is -all.
#
# Usage: scripts/e2e_wine.sh PATH/TO/perekod.exe [--shots DIR]
set -euo pipefail

if [[ -z ${PEREKOD_E2E_BOUNDED:-} ]]; then
  PEREKOD_E2E_BOUNDED=1 exec timeout --kill-after=10 300 "$0" "$@"
fi

# On failure the screen is saved to $PEREKOD_E2E_FAILSHOT when that names a file.
die() {
  echo "e2e_wine.sh: $*" >&2
  if [[ -n ${PEREKOD_E2E_FAILSHOT:-} && -n ${DISPLAY:-} ]] && command -v import >/dev/null; then
    import -window root "$PEREKOD_E2E_FAILSHOT" 2>/dev/null || true
  fi
  exit 1
}

[[ $# -ge 1 ]] || die "usage: $0 PATH/TO/perekod.exe [--shots DIR]"
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shots=""
if [[ ${2:-} == --shots ]]; then
  [[ -n ${3:-} ]] || die "--shots needs a directory"
  mkdir -p "$3"
  shots=$(cd "$3" && pwd)
fi
[[ -f $exe ]] || die "no program at $exe"

for tool in wine wineserver Xvfb openbox xdotool xprop iconv cmp; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done
[[ -z $shots ]] || command -v import >/dev/null || die "import (ImageMagick) is missing"

export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wait_s=30  # the longest wait for any one window (wine starts slowly on a busy machine)

work=$(mktemp -d "${TMPDIR:-/tmp}/perekod-e2e-wine.XXXXXX")
xvfb_pid="" wm_pid="" app_pid="" wine_started=0
cleanup() {
  local pid
  if [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null; then wait "$app_pid" 2>/dev/null || true; fi
  if ((wine_started)); then timeout 20 wineserver -k 2>/dev/null || true; fi
  for pid in "$wm_pid" "$xvfb_pid"; do
    if [[ -n $pid ]] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir "$work/app" "$work/out"
cp "$exe" "$work/app/perekod.exe"
work_file=$work/app/'~~~!!~~~.txt'
# Paths as the program sees them: wine maps the Unix root to drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

sample=$work/sample.txt
iconv -f UTF-8 -t KOI8-R <<'TEXT' | sed 's/$/\r/' >"$sample"
Пример текстового файла в кодировке KOI8-R.

Программа читает исходный файл построчно, перекодирует
каждую строку и записывает результат в рабочий файл.
Слева показан исходник как есть, справа - результат.

Съешь же этих мягких французских булок, да выпей чаю.
ЪЕЖИК В ТУМАНЕ: 1234567890 !"#$%&'()*+,-./:;<=>?@[\]^_`{|}~
TEXT

Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(tr -d '[:space:]' <"$work/display")
export DISPLAY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# A fresh prefix is made once; later runs reuse it.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wine_started=1
  timeout 120 wineboot -i >"$work/wineboot.log" 2>&1 || die "wineboot failed: $(tail -5 "$work/wineboot.log")"
fi

# Waits for a visible window whose title matches the pattern; prints its id (the last one found).
# A search can fail on its own when a window vanishes while it looks (BadWindow), so it is
# repeated until the time is up.
wait_window() {
  local ids deadline=$((SECONDS + wait_s))
  while ((SECONDS < deadline)); do
    ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null) || ids=""
    if [[ -n $ids ]]; then
      sleep 0.3  # let it take the focus and finish painting
      tail -n 1 <<<"$ids"
      return 0
    fi
    sleep 0.1
  done
  die "no window \"$1\" within ${wait_s}s"
}

# Waits until the window is gone (closed or unmapped).
wait_gone() {
  local _
  for _ in $(seq $((wait_s * 10))); do
    xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  die "window \"$2\" did not close within ${wait_s}s"
}

# Waits until the file exists with the expected bytes.
wait_same() {
  local _
  for _ in $(seq $((wait_s * 10))); do
    cmp -s "$1" "$2" && return 0
    sleep 0.1
  done
  die "$3"
}

shoot() {
  [[ -n $shots ]] || return 0
  sleep 0.7
  import -window "$1" -frame "$shots/$2" || die "cannot save $2"
  echo "e2e_wine.sh: saved $shots/$2"
}

main_title="ПереКодировка  Текст.файлов"
message_title='^ПереКодировка\(файлов\)$'

(cd "$work/app" && exec wine ./perekod.exe) >"$work/program.log" 2>&1 &
app_pid=$!
wine_started=1
main=$(wait_window "^$main_title\$")
sleep 1  # let the window manager maximise it

# F4, the source's path, Enter.
xdotool windowactivate --sync "$main"
xdotool key F4
dialog=$(wait_window '^Открыть файл$')
xdotool windowactivate --sync "$dialog"
sleep 0.3
xdotool type --delay 10 "$(winpath "$sample")"
xdotool key Return
wait_gone "$dialog" '^Открыть файл$'

# F5 at once; Enter on "Готово".
xdotool windowactivate --sync "$main"
xdotool key F5
box=$(wait_window "$message_title")
expected=$work/expected.txt
iconv -f KOI8-R -t CP1251 <"$sample" >"$expected"
wait_same "$expected" "$work_file" "the work file is not the sample in Windows-1251"
shoot "$box" windows_message_box.png
xdotool windowactivate --sync "$box"
xdotool key Return
wait_gone "$box" "$message_title"
xdotool windowactivate --sync "$main"
shoot "$main" windows_main_window.png

# F6, a new name without extension; the dialog asks whether to create it; Enter on "Готово".
xdotool key F6
dialog=$(wait_window '^Записать файл$')
xdotool windowactivate --sync "$dialog"
sleep 0.3
xdotool type --delay 10 "$(winpath "$work/out/NAME")"
xdotool key Return
# The create question is a box of the dialog's own, over the dialog.
question=""
for _ in $(seq $((wait_s * 10))); do
  question=$(xdotool search --onlyvisible --name '^Записать файл$' 2>/dev/null | grep -vx "$dialog" |
    tail -n 1) || true
  [[ -n $question ]] && break
  sleep 0.1
done
[[ -n $question ]] || die "the save dialog did not ask whether to create NAME.TXT"
[[ -z $(ls -A "$work/out") ]] || die "a file was written before the create question was answered"
xdotool windowactivate --sync "$question"
xdotool key Return
box=$(wait_window "$message_title")
# Windows names the file NAME.TXT; wine's dialog spells the extension it adds from the filter in
# lower case, and wine's file names are case-blind, so the name is matched case-blind here.
saved=$(find "$work/out" -maxdepth 1 -iname NAME.TXT | head -n 1)
[[ -n $saved ]] || die "NAME.TXT was not created (files: $(ls "$work/out"))"
echo "e2e_wine.sh: saved as $(basename "$saved")"
wait_same "$work_file" "$saved" "NAME.TXT is not a copy of the work file"
xdotool windowactivate --sync "$box"
xdotool key Return
wait_gone "$box" "$message_title"

# "?" on the menu bar: Alt selects the first menu, Right moves to "?", Enter chooses it.
xdotool windowactivate --sync "$main"
xdotool key alt
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Return
about=$(wait_window '^Краткая Информация$')
shoot "$about" windows_about_box.png
xdotool windowactivate --sync "$about"
xdotool key Return
wait_gone "$about" '^Краткая Информация$'

# Alt+F4 closes the program, which removes its work file on the way out.
xdotool windowactivate --sync "$main"
xdotool key alt+F4
for _ in $(seq $((wait_s * 10))); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && die "the program did not close within ${wait_s}s"
wait "$app_pid" || die "the program exited with status $?"
app_pid=""
[[ ! -e $work_file ]] || die "the program left its work file behind"
echo "e2e_wine.sh: passed"
