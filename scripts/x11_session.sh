# A private X session for scripts that drive the real window program like a person: a virtual X
# server on a display number it picks itself (so runs side by side never share one), the openbox
# window manager, and bounded waits for the program's windows. Sourced, not run; the caller sets
# `x11_name` (its name in messages) and `x11_wait_s` (the longest wait for any one window), and
# calls x11_stop from its EXIT trap.
#
# x11_start WORKDIR [WxH] starts Xvfb and openbox, exports DISPLAY; the screen is 1280x800
#                         unless given
# x11_stop                ends openbox and Xvfb by their ids
# x11_die MESSAGE         reports, saves the screen to $PEREKOD_X11_FAILSHOT if set, exits 1
# x11_wait_window PATTERN [EXCLUDE_ID]
#                         prints the id of a visible managed window (normal or dialog, never a
#                         popup list) whose title matches PATTERN, other than EXCLUDE_ID
# x11_wait_gone ID        waits until that window is closed or unmapped
# x11_wait_focus ID       waits until that window has the keyboard focus (a person types into a
#                         window once it shows it has the focus, not while the manager moves it)
# x11_windows PID         prints the ids of the visible windows of process PID, popups included
# x11_ink_below BEFORE AFTER GEOMETRY
#                         prints how many dark pixels (text ink) the screenshot AFTER has inside
#                         GEOMETRY (WxH+X+Y) in the rows below the last row that holds ink in the
#                         screenshot BEFORE (so: what came into view below what was shown before)
#
# The program under test runs from a copy in a temporary directory, so its work file lies there:
# x11_workspace PREFIX BUILT   makes the directory ($x11_work) with bin/perekod ($x11_program,
#                         work file $x11_work_file) and sets the EXIT trap that ends the program
#                         and the session by their ids and removes the directory
# x11_run_program [ARG...] starts the program with ARGs ($x11_app_pid) and waits for its main
#                         window ($x11_main)
# x11_close_program MAIN  Alt+F4 on the main window; the program must end with status 0 within the
#                         wait and leave no work file behind

x11_xvfb_pid="" x11_wm_pid="" x11_app_pid="" x11_work=""

x11_die() {
  echo "${x11_name:-x11}: $*" >&2
  if [[ -n ${PEREKOD_X11_FAILSHOT:-} && -n ${DISPLAY:-} ]]; then
    import -window root "$PEREKOD_X11_FAILSHOT" 2>/dev/null &&
      echo "${x11_name:-x11}: the screen is saved in $PEREKOD_X11_FAILSHOT" >&2
  fi
  exit 1
}

x11_start() {
  local dir=$1 size=${2:-1280x800} _
  # -noreset: a server resets when its last client leaves, and refuses connections meanwhile; a
  # client of an earlier session on this display number that leaves late must not do that to
  # the window manager or the program.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" \
    2>"$dir/xvfb.log" &
  x11_xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.1; done
  [[ -s $dir/display ]] || x11_die "Xvfb did not start: $(cat "$dir/xvfb.log")"
  DISPLAY=:$(tr -d '[:space:]' <"$dir/display")
  export DISPLAY
  export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$dir/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"

  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  x11_wm_pid=$!
  # The window manager is up once it has announced itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  x11_die "openbox did not start on $DISPLAY: $(cat "$dir/openbox.log") $(cat "$dir/xvfb.log")"
}

x11_stop() {
  local pid
  for pid in "$x11_wm_pid" "$x11_xvfb_pid"; do
    if [[ -n $pid ]] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  x11_wm_pid="" x11_xvfb_pid=""
}

# True when the window is one the window manager frames: a normal window or a dialog.
x11_managed() {
  xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE '_NET_WM_WINDOW_TYPE_(NORMAL|DIALOG)'
}

x11_wait_window() {
  local pattern=$1 exclude=${2:-} id _
  for _ in $(seq $((x11_wait_s * 10))); do
    for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      [[ $id != "$exclude" ]] && x11_managed "$id" && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  x11_die "no window \"$pattern\" within ${x11_wait_s}s"
}

x11_wait_gone() {
  local _
  for _ in $(seq $((x11_wait_s * 10))); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
    sleep 0.1
  done
  x11_die "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) did not close within ${x11_wait_s}s"
}

x11_wait_focus() {
  local _
  for _ in $(seq $((x11_wait_s * 10))); do
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]] && return 0
    sleep 0.05
  done
  x11_die "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) did not get the focus within ${x11_wait_s}s"
}

x11_windows() {
  xdotool search --onlyvisible --pid "$1" 2>/dev/null || true
}

x11_ink_below() {
  python3 - "$1" "$2" "$3" <<'PY'
import re, subprocess, sys
def rows(path, geometry):
    width, height = map(int, re.match(r"(\d+)x(\d+)", geometry).groups())
    raw = subprocess.run(["convert", path, "-crop", geometry, "+repage", "-colorspace", "gray",
                          "-depth", "8", "gray:-"], check=True, capture_output=True).stdout
    return [raw[y * width:(y + 1) * width] for y in range(len(raw) // width)]
def ink(row):
    return sum(1 for value in row if value < 96)
before, after = rows(sys.argv[1], sys.argv[3]), rows(sys.argv[2], sys.argv[3])
last = max([y for y, row in enumerate(before) if ink(row)], default=-1)
print(sum(ink(row) for row in after[last + 3:]))
PY
}

x11_workspace() {
  x11_work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap x11_cleanup EXIT
  trap 'exit 1' INT TERM
  mkdir "$x11_work/bin"
  cp "$2" "$x11_work/bin/perekod"
  x11_program=$x11_work/bin/perekod
  x11_work_file=$x11_work/bin/'~~~!!~~~.txt'
}

x11_cleanup() {
  if [[ -n $x11_app_pid ]] && kill "$x11_app_pid" 2>/dev/null; then
    wait "$x11_app_pid" 2>/dev/null || true
  fi
  x11_stop
  [[ -z $x11_work ]] || rm -rf -- "$x11_work"
}

x11_run_program() {
  "$x11_program" "$@" >"$x11_work/program.log" 2>&1 &
  x11_app_pid=$!
  x11_main=$(x11_wait_window '^ПереКодировка  Текст\.файлов$')
}

x11_close_program() {
  local status=0 _
  x11_wait_focus "$1"
  xdotool key alt+F4
  for _ in $(seq $((x11_wait_s * 10))); do kill -0 "$x11_app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$x11_app_pid" 2>/dev/null && x11_die "the program did not end within ${x11_wait_s}s of Alt+F4"
  wait "$x11_app_pid" || status=$?
  x11_app_pid=""
  ((status == 0)) || x11_die "the program ended with status $status: $(cat "$x11_work/program.log")"
  [[ ! -e $x11_work_file ]] || x11_die "the program left its work file behind"
}
