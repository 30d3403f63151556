#!/usr/bin/env bash
# End-to-end run of the Windows window program perekod.exe under wine, driven only by keys like a
# person would: F4 and the source's path in the "Открыть файл" dialog, F5 at once and Enter on
# "Готово" (the work file must be the recode of the source), F6 and a new name without extension
# in the "Записать файл" dialog, the create question, Enter on "Готово" (NAME.TXT must be the work
# file), the "?" box opened from the menu and closed with Enter; then a Windows-1251 source, Down
# (mode "Windows -> KOI8-R"), F5, Enter on "Готово", Down and F5 (the keyboard focus must have come
# back after each box, so the work file is the source recoded Windows -> DOS); a source of long
# lines (5 lines of 28000 characters, each ending in one word), the two warnings closed, a click on
# the source pane and End (the last words must come into view: ink appears on the screenshot below
# the warning lines); and Alt+F4, which must remove the work file. With --shots DIR it also saves
# windows_main_window.png, windows_message_box.png and windows_about_box.png there. Then the
# program is started again with the source as its argument, as Explorer's "Open with" starts it:
# F5 at once must recode it the same way; Alt+F4.
#
# The program is copied into a temporary directory first, so its work file lies there; with
# --in-place it runs where it is (an installed copy), and its work file is the one beside it. Every wait
# is bounded, the whole run is stopped after a few minutes at most, and every process it starts is
# ended by its id (the prefix's wine server with wineserver -k). WINEPREFIX defaults to a prefix
# beside the program (made on first use); WINEDEBUG is -all. On failure the screen is saved to
# $PEREKOD_X11_FAILSHOT when that names a file.
#
# Usage: scripts/e2e_wine.sh PATH/TO/perekod.exe [--shots DIR] [--in-place]
set -euo pipefail

if [[ -z ${PEREKOD_E2E_BOUNDED:-} ]]; then
  PEREKOD_E2E_BOUNDED=1 exec timeout --kill-after=10 300 "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
x11_name=e2e_wine.sh
x11_wait_s=30  # wine starts slowly on a busy machine
# shellcheck source=scripts/x11_session.sh
source "$root/scripts/x11_session.sh"

[[ $# -ge 1 ]] || x11_die "usage: $0 PATH/TO/perekod.exe [--shots DIR] [--in-place]"
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[[ -f $exe ]] || x11_die "no program at $exe"
shift
shots="" in_place=""
while (($#)); do
  case $1 in
    --shots)
      [[ -n ${2:-} ]] || x11_die "--shots needs a directory"
      mkdir -p "$2"
      shots=$(cd "$2" && pwd)
      shift 2
      ;;
    --in-place)
      in_place=1
      shift
      ;;
    *) x11_die "unknown argument $1" ;;
  esac
done
for tool in wine wineserver Xvfb openbox xdotool xprop xwininfo iconv cmp import; do
  command -v "$tool" >/dev/null || x11_die "$tool is missing (scripts/deps.sh installs it)"
done

export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

x11_workspace perekod-e2e-wine "$exe"
mv "$x11_work/bin/perekod" "$x11_work/bin/perekod.exe"
x11_program=$x11_work/bin/perekod.exe
if [[ -n $in_place ]]; then
  x11_program=$exe
  x11_work_file=$(dirname "$exe")/'~~~!!~~~.txt'
  [[ ! -e $x11_work_file ]] || x11_die "a work file lies beside $exe already"
fi
work=$x11_work
work_file=$x11_work_file
mkdir "$work/out"
wine_cleanup() {
  # The wine server and its processes end before the display does, so that none of them is
  # left to talk to the next session's display.
  timeout 20 wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
  x11_cleanup
}
trap wine_cleanup EXIT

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

x11_start "$work" 1024x700
# A wine server left running by an earlier wine command (msiexec, reg, cmd) keeps the desktop
# it started without a display, and the program's window could not be made on this one.
timeout 20 wineserver -k 2>/dev/null || true
timeout 20 wineserver -w 2>/dev/null || true

# A fresh prefix is made once; later runs reuse it.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  timeout 120 wineboot -i >"$work/wineboot.log" 2>&1 ||
    x11_die "wineboot failed: $(tail -5 "$work/wineboot.log")"
fi

# Waits until the file exists with the expected bytes.
wait_same() {
  local _
  for _ in $(seq $((x11_wait_s * 10))); do
    cmp -s "$1" "$2" && return 0
    sleep 0.1
  done
  x11_die "$3"
}

shoot() {
  [[ -n $shots ]] || return 0
  sleep 0.7
  import -window "$1" -frame "$shots/$2" || x11_die "cannot save $2"
  echo "e2e_wine.sh: saved $shots/$2"
}

# Brings the window to the front and waits until it has the keyboard focus.
focus() {
  xdotool windowactivate "$1" 2>/dev/null || true
  x11_wait_focus "$1"
}

message_title='^ПереКодировка\(файлов\)$'

# Starts the program with ARGs from its own folder and waits for its main window ($main).
start_program() {
  (cd "$(dirname "$x11_program")" && exec wine "./$(basename "$x11_program")" "$@") \
    >"$work/program.log" 2>&1 &
  x11_app_pid=$!
  x11_main=$(x11_wait_window '^ПереКодировка  Текст\.файлов$')
  main=$x11_main
  sleep 1  # let the window manager maximise it
}

start_program

# F4, the source's path, Enter.
focus "$main"
xdotool key F4
dialog=$(x11_wait_window '^Открыть файл$')
focus "$dialog"
xdotool type --delay 10 "$(winpath "$sample")"
xdotool key Return
x11_wait_gone "$dialog"

# F5 at once; Enter on "Готово".
focus "$main"
xdotool key F5
box=$(x11_wait_window "$message_title")
expected=$work/expected.txt
iconv -f KOI8-R -t CP1251 <"$sample" >"$expected"
wait_same "$expected" "$work_file" "the work file is not the sample in Windows-1251"
shoot "$box" windows_message_box.png
focus "$box"
xdotool key Return
x11_wait_gone "$box"
focus "$main"
shoot "$main" windows_main_window.png

# F6, a new name without extension; the create question; Enter on "Готово".
xdotool key F6
dialog=$(x11_wait_window '^Записать файл$')
focus "$dialog"
xdotool type --delay 10 "$(winpath "$work/out/NAME")"
xdotool key Return
# The question before a new file: the dialog's own box over it, or (where the dialog does not ask)
# the program's, after it.
question=$(x11_wait_window '^Записать файл$' "$dialog")
[[ -z $(ls -A "$work/out") ]] || x11_die "a file was written before the create question was answered"
focus "$question"
xdotool key Return
box=$(x11_wait_window "$message_title")
# Windows names the file NAME.TXT; wine's dialog spells the extension it adds from the filter in
# lower case, and wine's file names are case-blind, so the name is matched case-blind here.
saved=$(find "$work/out" -maxdepth 1 -iname NAME.TXT | head -n 1)
[[ -n $saved ]] || x11_die "NAME.TXT was not created (files: $(ls "$work/out"))"
echo "e2e_wine.sh: saved as $(basename "$saved")"
wait_same "$work_file" "$saved" "NAME.TXT is not a copy of the work file"
focus "$box"
xdotool key Return
x11_wait_gone "$box"

# "?" on the menu bar: Alt selects the first menu, Right moves to "?", Enter chooses it.
focus "$main"
xdotool key alt
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Return
about=$(x11_wait_window '^Краткая Информация$')
shoot "$about" windows_about_box.png
focus "$about"
xdotool key Return
x11_wait_gone "$about"

# Opens `path` with F4 by typing it into the open dialog.
open_by_keys() {
  local dialog
  focus "$main"
  xdotool key F4
  dialog=$(x11_wait_window '^Открыть файл$')
  focus "$dialog"
  xdotool type --delay 10 "$(winpath "$1")"
  xdotool key Return
  x11_wait_gone "$dialog"
}
# Presses Enter in the plain message box that must appear, and waits until it is closed.
close_message() {
  local box
  box=$(x11_wait_window "$message_title")
  focus "$box"
  xdotool key Return
  x11_wait_gone "$box"
}

# After every box the keyboard is where it was (the mode group, since the start): Down moves to
# mode 1, and after F5 and "Готово" the next Down moves on to mode 2 ("Windows -> DOS").
sample_win=$work/sample_win.txt
iconv -f UTF-8 -t CP1251 <<'TEXT' | sed 's/$/\r/' >"$sample_win"
Съешь же этих мягких французских булок, да выпей чаю.
ЪЕЖИК В ТУМАНЕ, елка и еж.
TEXT
open_by_keys "$sample_win"
focus "$main"
xdotool key Down
xdotool key F5
close_message
focus "$main"
xdotool key Down
xdotool key F5
close_message
iconv -f CP1251 -t CP866 <"$sample_win" >"$work/expected_dos.txt"
wait_same "$work/expected_dos.txt" "$work_file" \
  "after the boxes Down did not move on from mode 1 to mode 2 (Windows -> DOS)"

# Long lines can be read to their end: after the two warnings, a click on the source pane's first
# line and End; the lines' last words must come into view below the warning lines.
long_lines=$work/long_lines.txt
python3 - "$long_lines" <<'PY'
import sys
line = " " * 27995 + "КОНЕЦ"
open(sys.argv[1], "wb").write(("\r\n".join([line] * 5) + "\r\n").encode("cp1251"))
PY
open_by_keys "$long_lines"
close_message
close_message
focus "$main"
left=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
top=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
height=$(xwininfo -id "$main" | awk '/Height:/ {print $2}')
# The source pane's first line lies below the menu, the mode group and the path label.
xdotool mousemove --window "$main" 100 158 click 1
sleep 0.5
import -window root "$work/before_end.png"
xdotool key End
sleep 0.5
import -window root "$work/after_end.png"
ink=$(x11_ink_below "$work/before_end.png" "$work/after_end.png" \
  "270x$((height - 250))+$((left + 25))+$((top + 100))")
((ink > 50)) || x11_die "End in the source pane did not bring the ends of the long lines into view (ink: $ink)"

# Alt+F4 closes the program, which removes its work file on the way out.
x11_close_program "$main"

# Started with the source as its argument, the window has it open: F5 recodes it.
start_program "$(winpath "$sample")"
focus "$main"
xdotool key F5
box=$(x11_wait_window "$message_title")
wait_same "$expected" "$work_file" "the file given at start did not recode as the opened one"
focus "$box"
xdotool key Return
x11_wait_gone "$box"
x11_close_program "$main"
echo "e2e_wine.sh: passed"
