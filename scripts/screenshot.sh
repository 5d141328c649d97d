#!/usr/bin/env bash
# screenshot.sh [BUILD_DIR]: builds Quarnel (into BUILD_DIR, default build/),
# opens a compiled fixture through the real "Open ELF file" command on a virtual
# X display and writes docs/screenshot.png; with QUARNEL_SCREENSHOT_TAB=Disassembly
# it shows the Disassembly tab with a row current instead, and writes
# docs/screenshot-disassembly.png. Needs Xvfb, xdotool and ImageMagick
# (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
fixture=${QUARNEL_SCREENSHOT_FILE:-$build/tests/fixtures/pie}
tab=${QUARNEL_SCREENSHOT_TAB:-}
output=$root/docs/screenshot${tab:+-${tab,,}}.png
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
if [ "$tab" = Disassembly ]; then
  # The tab, then a row of main's code, so that the status bar tells its place.
  for point in "275 33" "900 420"; do
    xdotool mousemove --sync $point click 1
    sleep 0.3
  done
fi
xdotool mousemove --sync 800 880
sleep 0.5

mkdir -p "$(dirname "$output")"
import -window root -resize "$size" "$output"
echo "Wrote $output"
