#!/usr/bin/env bash
# Takes the screenshots shown in the README: builds the window program's screenshot driver (or uses
# an existing build), writes a small KOI8-R sample, and runs the driver under a virtual X server.
# The driver opens and recodes the sample in the real window and saves docs/screenshots/*.png.
#
# Usage: scripts/screenshots.sh [build directory]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots

if [[ ! -x $build/bin/perekod_shots ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DPEREKOD_WITH_GUI=ON >/dev/null
  cmake --build "$build" -j2 --target perekod perekod_shots
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

mkdir -p "$out"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/perekod_shots" "$sample" "$out"
