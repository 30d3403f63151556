#!/usr/bin/env bash
# Takes the screenshots shown in the README by driving the real window program like a user would:
# writes a small KOI8-R sample, starts a virtual X server with a light window manager
# (scripts/x11_session.sh), starts a copy of build/bin/perekod (shown maximised), opens the sample with F4 by
# typing its path into the "Открыть файл" dialog and Enter, recodes it with F5 at once (mode 0,
# KOI8-R -> Windows, the default), and opens the about box from the "?" menu item. It saves
# docs/screenshots/message_box.png (the "Готово" message), main_window.png and about_box.png, then
# closes the program with Alt+F4 so that it removes its work file itself.
#
# Every wait is bounded: a step that does not happen within its time fails the script, and the whole
# run is stopped after a few minutes at most. Needs Xvfb, openbox, xdotool, xprop, xwininfo and
# ImageMagick's import (scripts/deps.sh installs them).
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
built=$build/bin/perekod

x11_name=screenshots.sh
x11_wait_s=15
# shellcheck source=scripts/x11_session.sh
source "$root/scripts/x11_session.sh"
die() { x11_die "$@"; }

for tool in Xvfb openbox xdotool xprop xwininfo import iconv; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done

if [[ ! -x $built ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DPEREKOD_WITH_GUI=ON >/dev/null
  cmake --build "$build" -j2 --target perekod
fi

x11_workspace perekod-shots "$built"
work=$x11_work
work_file=$x11_work_file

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

x11_start "$work" 960x640

# Saves a window with its title bar as a PNG once it has had time to paint.
shoot() {
  sleep 0.5
  import -window "$1" -frame "$2" || die "cannot save $2"
  echo "$2"
}

x11_run_program
main=$x11_main
message_title='^ПереКодировка\(файлов\)$'
sleep 1  # let the window manager maximise it

# F4: the open dialog; the sample's full path typed into its file-name field, Enter, and F5 at
# once: "Готово" follows.
xdotool windowactivate --sync "$main"
x11_wait_focus "$main"
xdotool key F4
dialog=$(x11_wait_window '^Открыть файл$')
x11_wait_focus "$dialog"
xdotool type --delay 15 "$sample"
xdotool key Return
x11_wait_gone "$dialog"
x11_wait_focus "$main"
xdotool key F5
box=$(x11_wait_window "$message_title")
expected=$work/expected.txt
iconv -f KOI8-R -t CP1251 <"$sample" >"$expected"
cmp -s "$expected" "$work_file" || die "the work file is not the sample in Windows-1251"
mkdir -p "$out"
shoot "$box" "$out/message_box.png"
xdotool windowactivate --sync "$box"
xdotool key Return
x11_wait_gone "$box"

xdotool windowactivate --sync "$main"
shoot "$main" "$out/main_window.png"

# The "?" item is an action on the menu bar itself: Alt selects the bar's first menu, Right moves
# to "?", Enter triggers it.
xdotool key alt
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Return
about=$(x11_wait_window '^Краткая Информация$')
shoot "$about" "$out/about_box.png"
xdotool windowactivate --sync "$about"
xdotool key Return
x11_wait_gone "$about"

# Close the program as a user would; it removes its work file on the way out.
xdotool windowactivate --sync "$main"
x11_close_program "$main"
