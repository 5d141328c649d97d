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

# The first free display number from 90 on.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
export DISPLAY=:$display

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 "${size}x24" -nolisten tcp &
pids+=($!)
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

QT_QPA_PLATFORM=xcb "$build/src/quarnel" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Quarnel$' | head -n1)
# Without a window manager nothing maximizes the window or gives it the
# keyboard focus: the script does both.
xdotool windowmove --sync "$window" 0 0
xdotool windowsize --sync "$window" 100% 100%
xdotool windowfocus --sync "$window"
sleep 1
xdotool key ctrl+o
dialog=$(xdotool search --sync --onlyvisible --name '^Open binary file$' | head -n1)
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 10 "$fixture"
xdotool key Return
sleep 3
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
