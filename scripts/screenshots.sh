#!/usr/bin/env bash
# Takes the screenshots shown in the README by driving the real window program like a user would:
# writes a small KOI8-R sample, starts a virtual X server with a light window manager, starts
# build/bin/perekod (shown maximised), opens the sample with F4 through the "Открыть файл" dialog,
# recodes it with F5 (mode 0, KOI8-R -> Windows, the default), and opens the about box from the "?"
# menu item. It saves docs/screenshots/message_box.png (the "Готово" message), main_window.png and
# about_box.png, then closes the program with Alt+F4 so that it removes its work file itself.
#
# Every wait is bounded: a step that does not happen within its time fails the script, and the whole
# run is stopped after a few minutes at most. Needs Xvfb, openbox, xdotool, xprop and ImageMagick's
# import (scripts/deps.sh installs them).
#
# Usage: scripts/screenshots.sh [build directory]     (default: build)
set -euo pipefail

# Bound the whole run; the inner copy knows it is already bounded.
if [[ -z ${PEREKOD_SHOTS_BOUNDED:-} ]]; then
  PEREKOD_SHOTS_BOUNDED=1 exec timeout --kill-after=10 300 "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" 2>/dev/null && pwd || echo "${1:-$root/build}")
out=$root/docs/screenshots
program=$build/bin/perekod
work_file=$build/bin/'~~~!!~~~.txt'
wait_s=15  # the longest wait for any one window

die() { echo "screenshots.sh: $*" >&2; exit 1; }

for tool in Xvfb openbox xdotool xprop import iconv; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done

if [[ ! -x $program ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DPEREKOD_WITH_GUI=ON >/dev/null
  cmake --build "$build" -j2 --target perekod
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/perekod-shots.XXXXXX")
xvfb_pid="" wm_pid="" app_pid=""
work_file_was_there=0
[[ -e $work_file ]] && work_file_was_there=1
cleanup() {
  local pid
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    if [[ -n $pid ]] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  # A program that had to be killed leaves its work file behind: remove it, unless it was there
  # before this run.
  if ((!work_file_was_there)); then rm -f -- "$work_file"; fi
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

sample=$work/sample.txt
# A short Russian text, stored in KOI8-R with CR LF line breaks.
iconv -f UTF-8 -t KOI8-R <<'TEXT' | sed 's/$/\r/' >"$sample"
Пример текстового файла в кодировке KOI8-R.

Программа читает исходный файл построчно, перекодирует
каждую строку и записывает результат в рабочий файл.
Слева показан исходник как есть, справа - результат.

Съешь же этих мягких французских булок, да выпей чаю.
ЪЕЖИК В ТУМАНЕ: 1234567890 !"#$%&'()*+,-./:;<=>?@[\]^_`{|}~
TEXT

# The X server picks a free display itself and reports its number.
Xvfb -displayfd 3 -screen 0 960x640x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(tr -d '[:space:]' <"$work/display")
export DISPLAY
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is up once it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# Waits for a visible window whose title matches the pattern; prints its id (the last one found).
wait_window() {
  local ids
  ids=$(timeout "$wait_s" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null) ||
    die "no window \"$1\" within ${wait_s}s"
  tail -n 1 <<<"$ids"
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

# Saves a window with its title bar as a PNG once it has had time to paint.
shoot() {
  sleep 0.5
  import -window "$1" -frame "$2" || die "cannot save $2"
  echo "$2"
}

"$program" >"$work/program.log" 2>&1 &
app_pid=$!
main_title="ПереКодировка  Текст.файлов"
message_title='^ПереКодировка\(файлов\)$'
main=$(wait_window "^$main_title\$")
sleep 1  # let the window manager maximise it

# F4: the open dialog. Type the sample's full path into its file-name field. Typing pops up the
# completer's list, a window of the program's own with no title of its own: close it with Escape
# first, otherwise Enter only closes the list (or the list stays on screen after the dialog).
xdotool windowactivate --sync "$main"
xdotool key F4
dialog=$(wait_window '^Открыть файл$')
xdotool windowfocus --sync "$dialog"
xdotool type --delay 15 "$sample"
for _ in $(seq 20); do
  popup=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null |
    grep -vx -e "$main" -e "$dialog" | tail -n 1) || true
  [[ -n $popup ]] && break
  sleep 0.1
done
if [[ -n $popup ]]; then
  xdotool key Escape
  for _ in $(seq 20); do
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$popup" || break
    sleep 0.1
  done
fi
xdotool key Return
wait_gone "$dialog" '^Открыть файл$'

# Close any message the opening showed.
sleep 0.5
while box=$(xdotool search --onlyvisible --name "$message_title" 2>/dev/null | tail -n 1) &&
  [[ -n $box ]]; do
  echo "screenshots.sh: closing a message after opening the sample" >&2
  xdotool windowactivate --sync "$box"
  xdotool key Return
  wait_gone "$box" "$message_title"
done

# F5: recode (mode 0 is selected when the program starts). "Готово" follows.
xdotool windowactivate --sync "$main"
xdotool key F5
box=$(wait_window "$message_title")
expected=$work/expected.txt
iconv -f KOI8-R -t CP1251 <"$sample" >"$expected"
cmp -s "$expected" "$work_file" || die "the work file is not the sample in Windows-1251"
mkdir -p "$out"
shoot "$box" "$out/message_box.png"
xdotool windowactivate --sync "$box"
xdotool key Return
wait_gone "$box" "$message_title"

xdotool windowactivate --sync "$main"
shoot "$main" "$out/main_window.png"

# The "?" item is an action on the menu bar itself: Alt selects the bar's first menu, Right moves
# to "?", Enter triggers it.
xdotool key alt
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Return
about=$(wait_window '^Краткая Информация$')
shoot "$about" "$out/about_box.png"
xdotool windowactivate --sync "$about"
xdotool key Return
wait_gone "$about" '^Краткая Информация$'

# Close the program as a user would; it removes its work file on the way out.
xdotool windowactivate --sync "$main"
xdotool key alt+F4
for _ in $(seq $((wait_s * 10))); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then die "the program did not close within ${wait_s}s"; fi
wait "$app_pid" || die "the program exited with status $?"
app_pid=""
[[ ! -e $work_file ]] || ((work_file_was_there)) || die "the program left its work file behind"
