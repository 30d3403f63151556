#!/usr/bin/env bash
# Renders the PNG sizes of the hicolor icon from the SVG (rsvg-convert, Debian package
# librsvg2-bin). Run by hand when the picture changes; the PNGs are kept in the repository so that
# a build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" org.perekod.Perekod.svg -o "${size}x${size}/org.perekod.Perekod.png"
done
