#!/usr/bin/env bash
# Runs a Windows program under wine in a private X session (scripts/x11_session.sh), for tests that
# create real windows: starts it, runs the program with its arguments, and stops the session and
# the prefix's wine server by their ids. The exit status is the program's. WINEPREFIX defaults to
# a prefix beside the program (made on first use); WINEDEBUG is -all. The run is bounded to 10
# minutes. A program that fails before printing anything at all is run once more on a fresh wine
# server, with a line saying so: wine itself now and then fails to start a program, and that is
# not the program's fault (a program that really fails at start fails the second run too).
#
# Usage: scripts/wine_display.sh PROGRAM.exe [ARGUMENTS ...]
set -euo pipefail

if [[ -z ${PEREKOD_WINE_BOUNDED:-} ]]; then
  PEREKOD_WINE_BOUNDED=1 exec timeout --kill-after=10 600 "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
x11_name=wine_display.sh
# shellcheck source=scripts/x11_session.sh
source "$root/scripts/x11_session.sh"

[[ $# -ge 1 ]] || x11_die "usage: $0 PROGRAM.exe [ARGUMENTS ...]"
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
for tool in wine wineserver Xvfb openbox; do
  command -v "$tool" >/dev/null || x11_die "$tool is missing (scripts/deps.sh installs it)"
done

export WINEPREFIX=${WINEPREFIX:-$(dirname "$program")/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

work=$(mktemp -d "${TMPDIR:-/tmp}/perekod-wine.XXXXXX")
# Ends the prefix's wine server and waits until it and its processes are gone.
end_wineserver() {
  timeout 20 wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
}
cleanup() {
  # The wine server ends before the display does, so that none of its processes is left to
  # talk to the next session's display.
  end_wineserver
  x11_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

x11_start "$work" 1024x768

# A wine server left running by an earlier wine command keeps the desktop it started without a
# display, and the program's windows could not be made on this one; a server still ending is
# waited for, so the program never meets it.
end_wineserver

# The output goes to a file, never a pipe: wine's helper processes keep inherited pipes open for
# seconds after the program ends.
run() {
  status=0
  wine "$program" "$@" >"$work/output" 2>&1 || status=$?
}
run "$@"
if ((status != 0)) && [[ ! -s $work/output ]]; then
  echo "wine_display.sh: $(basename "$program") ended with status $status before printing" \
    "anything; it runs once more on a fresh wine server" >&2
  end_wineserver
  run "$@"
fi
cat "$work/output"
((status == 0)) || echo "wine_display.sh: $(basename "$program") ended with status $status" >&2
exit "$status"
