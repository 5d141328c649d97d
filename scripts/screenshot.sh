#!/usr/bin/env bash
# screenshot.sh [BUILD_DIR]: builds Quarnel (into BUILD_DIR, default build/),
# opens a compiled fixture through the real "Open ELF file" command on a virtual
# X display and writes docs/screenshot.png. Needs Xvfb, xdotool and ImageMagick
# (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
fixture=${QUARNEL_SCREENSHOT_FILE:-$build/tests/fixtures/pie}
output=$root/docs/screenshot.png
size=1600x900

"$root/scripts/build.sh" "$build" >/dev/null

source "$root/scripts/xsession.sh"
start_display "$size"
start_quarnel "$build"
open_through_menu "$fixture"
# Unfold the groups of the explorer, the hex dump and the hash tables, the
# lowest first so that the rows above keep their place (positions of a
# 1600x900 screen).
for point in "10 115" "10 101" "259 115" "259 101" "259 87" "259 73" "1359 642"; do
  xdotool mousemove --sync $point click 1
  sleep 0.2
done
xdotool mousemove --sync 800 880
sleep 0.5

mkdir -p "$(dirname "$output")"
import -window root -resize "$size" "$output"
echo "Wrote $output"
