#!/usr/bin/env bash
# End-to-end run of the real window program `perekod` under Xvfb with openbox, driven only by keys
# the way a person works:
#   - F5 before anything is opened does nothing;
#   - F4, the source's full path typed into the "Открыть файл" dialog, Enter, F5 at once and Enter
#     on "Готово": the work file is the source recoded (as perekod-cli recodes it);
#   - F6, a new name without extension, Enter on the dialog's create question and on "Готово":
#     NAME.TXT is the work file;
#   - the keyboard focus comes back after a box: Down (mode "Windows -> KOI8-R"), F5, Enter on
#     "Готово", Down again and F5: the work file is the source recoded Windows -> DOS;
#   - a source of long lines (5 lines of 28000 characters, each ending in one word), the two
#     warnings closed, a click on the source pane and End: the last words come into view (told by
#     the ink that appears on the screenshot below the warning lines);
#   - F4 and a source whose path is 250 characters long: the main window keeps its size and stays
#     maximised;
#   - Alt+F4: the program ends and its work file is gone;
#   - started again with the source's name as its argument (as a file manager's "Open with"
#     starts it), F5 at once and Enter on "Готово": the same work file; Alt+F4.
# After every dialog nothing of it may stay on screen (no completer list left over).
#
# The program is copied into a temporary directory first, so its work file lies there and a work
# file of the build is never touched. Every wait is bounded, the whole run is stopped after a few
# minutes at most, and every process it starts is ended by its id. On failure the screen is saved
# to $PEREKOD_X11_FAILSHOT when that names a file.
#
# Usage: scripts/e2e_linux.sh [BUILD_DIR]     (default: build; needs bin/perekod and bin/perekod-cli)
set -euo pipefail

if [[ -z ${PEREKOD_E2E_BOUNDED:-} ]]; then
  PEREKOD_E2E_BOUNDED=1 exec timeout --kill-after=10 300 "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
x11_name=e2e_linux.sh
x11_wait_s=20
# shellcheck source=scripts/x11_session.sh
source "$root/scripts/x11_session.sh"

for tool in Xvfb openbox xdotool xprop xwininfo import python3 cmp; do
  command -v "$tool" >/dev/null || x11_die "$tool is missing (scripts/deps.sh installs it)"
done
for program in perekod perekod-cli; do
  [[ -x $build/bin/$program ]] || x11_die "no $build/bin/$program: build it first"
done

x11_workspace perekod-e2e "$build/bin/perekod"
work=$x11_work
work_file=$x11_work_file
mkdir "$work/files"

# The source: a short Russian text in KOI8-R with CR LF breaks; the expected work file is what the
# command-line companion makes of it in the same mode (KOI8-R to Windows).
source_file=$work/files/letter.txt
python3 - "$source_file" <<'PY'
import sys
text = ("Пример текста в кодировке KOI8-R.\r\n\r\n"
        "Съешь же этих мягких французских булок, да выпей чаю.\r\n"
        "ЪЕЖИК В ТУМАНЕ: 1234567890 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n")
open(sys.argv[1], "wb").write(text.encode("koi8-r"))
PY
expected=$work/expected.txt
"$build/bin/perekod-cli" recode --mode koi2win "$source_file" -o "$expected"

# A source at the end of a path of exactly 250 characters. Typed paths are ASCII: xdotool types a
# letter missing from the keyboard map by remapping a spare key for it, which loses letters when
# the program reads the map late.
long_source=$(python3 - "$work/files" <<'PY'
import os, sys
base, name, folder = sys.argv[1], "/the_end.txt", "a_long_folder_of_old_texts"
path = base
while 250 - len(path) - len(name) > len(folder) + 3:
    path += "/" + folder
path += "/" + folder[: 250 - len(path) - len(name) - 1]
os.makedirs(path)
path += name
assert len(path) == 250, len(path)
open(path, "wb").write("Короткий текст.\r\n".encode("koi8-r"))
print(path)
PY
)

x11_start "$work"
x11_run_program
main=$x11_main
message_title='^ПереКодировка\(файлов\)$'

maximised() {
  local state
  state=$(xprop -id "$main" _NET_WM_STATE 2>/dev/null)
  [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
geometry() { xdotool getwindowgeometry "$main" | tail -n 2 | tr -s ' \n' ' '; }
# The program shows nothing but its main window (no dialog, box or leftover list).
only_main() {
  local windows
  windows=$(x11_windows "$x11_app_pid")
  [[ $windows == "$main" ]] || x11_die "$1: windows besides the main one are open: $(
    for id in $windows; do [[ $id == "$main" ]] || printf '%s "%s" ' "$id" "$(xdotool getwindowname "$id")"; done)"
}
# Presses Enter in the plain message box that must appear, and waits until it is closed.
close_message() {
  local box
  box=$(x11_wait_window "$message_title")
  x11_wait_focus "$box"
  xdotool key Return
  x11_wait_gone "$box"
}
# Opens `path` with F4 by typing it into the open dialog (replacing the name it remembers).
open_by_keys() {
  local dialog
  x11_wait_focus "$main"
  xdotool key F4
  dialog=$(x11_wait_window '^Открыть файл$')
  x11_wait_focus "$dialog"
  xdotool type --delay 20 "$1"
  xdotool key Return
  x11_wait_gone "$dialog"
}

for _ in $(seq $((x11_wait_s * 10))); do maximised && break; sleep 0.1; done
maximised || x11_die "the main window is not maximised"

# F5 before any open: no recode, no message.
xdotool windowactivate --sync "$main"
x11_wait_focus "$main"
xdotool key F5
sleep 1
only_main "F5 before any open"
[[ ! -e $work_file ]] || x11_die "F5 before any open made a work file"

# F4, the path, Enter, and F5 at once.
open_by_keys "$source_file"
x11_wait_focus "$main"
xdotool key F5
close_message
cmp -s "$expected" "$work_file" || x11_die "the work file is not the source recoded to Windows-1251"
only_main "after the recode"

# After a box the keyboard is where it was: the focus starts in the mode group, Down moves to mode
# 1, and after F5 and "Готово" the next Down moves on to mode 2 ("Windows -> DOS").
x11_wait_focus "$main"
xdotool key Down
xdotool key F5
close_message
x11_wait_focus "$main"
xdotool key Down
xdotool key F5
close_message
"$build/bin/perekod-cli" recode --mode win2dos "$source_file" -o "$work/expected_dos.txt"
cmp -s "$work/expected_dos.txt" "$work_file" ||
  x11_die "after the box Down did not move on from mode 1 to mode 2 (Windows -> DOS)"
only_main "after the mode keys"

# F6, a new name without extension; the dialog asks whether to create the file.
x11_wait_focus "$main"
xdotool key F6
dialog=$(x11_wait_window '^Записать файл$')
x11_wait_focus "$dialog"
xdotool type --delay 20 "$work/files/NAME"
xdotool key Return
question=$(x11_wait_window '^Записать файл$' "$dialog")
x11_wait_focus "$question"
xdotool key Return
x11_wait_gone "$dialog"
close_message
cmp -s "$work_file" "$work/files/NAME.TXT" || x11_die "NAME.TXT is not the work file"
only_main "after the save"

# Long lines can be read to their end: after the two warnings, a click on the source pane's first
# line and End; the lines' last words must come into view below the warning lines.
long_lines=$work/files/long_lines.txt
python3 - "$long_lines" <<'PY'
import sys
line = " " * 27995 + "КОНЕЦ"
open(sys.argv[1], "wb").write(("\r\n".join([line] * 5) + "\r\n").encode("cp1251"))
PY
open_by_keys "$long_lines"
close_message
close_message
left=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
top=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
height=$(xwininfo -id "$main" | awk '/Height:/ {print $2}')
# The source pane's first line lies below the menu, the mode group and the path label.
xdotool mousemove --window "$main" 100 168 click 1
sleep 0.5
import -window root "$work/before_end.png"
xdotool key End
sleep 0.5
import -window root "$work/after_end.png"
ink=$(x11_ink_below "$work/before_end.png" "$work/after_end.png" \
  "270x$((height - 250))+$((left + 25))+$((top + 100))")
((ink > 50)) || x11_die "End in the source pane did not bring the ends of the long lines into view (ink: $ink)"
only_main "after scrolling the long lines"

# A 250-character path leaves the window as it was.
before=$(geometry)
open_by_keys "$long_source"
sleep 0.5  # the layout settles
after=$(geometry)
[[ $after == "$before" ]] || x11_die "the main window changed from $before to $after"
maximised || x11_die "the main window is no longer maximised after a long path"
only_main "after opening a long path"

# Alt+F4 ends the program, which removes its work file.
x11_close_program "$main"

# A file given at start is open once the window shows: F5 recodes it.
x11_run_program "$source_file"
main=$x11_main
x11_wait_focus "$main"
xdotool key F5
close_message
cmp -s "$expected" "$work_file" || x11_die "the file given at start did not recode as the opened one"
only_main "after recoding the file given at start"
x11_close_program "$main"
echo "e2e_linux.sh: all steps passed"
