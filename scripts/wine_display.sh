#!/usr/bin/env bash
# Runs a Windows program under wine on a private virtual X display, for tests that create real
# windows: starts Xvfb, runs the program with its arguments, and stops the display and the prefix's
# wine server by their ids. The exit status is the program's. WINEPREFIX defaults to a prefix
# beside the program (made on first use); WINEDEBUG is -all. The run is bounded to 10 minutes.
#
# Usage: scripts/wine_display.sh PROGRAM.exe [ARGUMENTS ...]
set -euo pipefail

if [[ -z ${PEREKOD_WINE_BOUNDED:-} ]]; then
  PEREKOD_WINE_BOUNDED=1 exec timeout --kill-after=10 600 "$0" "$@"
fi

die() { echo "wine_display.sh: $*" >&2; exit 1; }
[[ $# -ge 1 ]] || die "usage: $0 PROGRAM.exe [ARGUMENTS ...]"
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
for tool in wine wineserver Xvfb; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done

export WINEPREFIX=${WINEPREFIX:-$(dirname "$program")/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

work=$(mktemp -d "${TMPDIR:-/tmp}/perekod-wine.XXXXXX")
xvfb_pid=""
cleanup() {
  timeout 20 wineserver -k 2>/dev/null || true
  if [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null; then wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(tr -d '[:space:]' <"$work/display")
export DISPLAY

status=0
wine "$program" "$@" || status=$?
exit "$status"
