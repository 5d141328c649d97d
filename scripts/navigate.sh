#!/usr/bin/env bash
# navigate.sh [BUILD_DIR]: builds Quarnel (into BUILD_DIR, default build/) and
# uses it on a virtual X display as a person would: opens the statically
# linked test fixture through "Open ELF file", shows the "Disassembly" tab,
# presses Ctrl+F, types the name of a function deep in the listing and Enter,
# then makes "Logical view" current and presses Ctrl+W. Writes a screenshot
# after each step into BUILD_DIR/navigate/. Needs Xvfb, xdotool, ImageMagick
# and binutils (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
fixture=${QUARNEL_NAVIGATE_FILE:-$build/tests/fixtures/static}
shots=$build/navigate
size=1600x900

"$root/scripts/build.sh" "$build" >/dev/null
mkdir -p "$shots"

# A function about nine tenths down the address order whose name is found
# nowhere else: no other symbol holds it, and with an underscore and eight
# characters or more it is no instruction text either.
mapfile -t functions < <(readelf -sW "$fixture" |
  awk '$4 == "FUNC" && $3 != "0" && $8 ~ /_/ && length($8) >= 8 { print $2, $8 }' | sort -u | awk '{ print $2 }')
mapfile -t names < <(readelf -sW "$fixture" | awk 'NF >= 8 { print $8 }' | sort -u)
function=
for ((i = ${#functions[@]} * 9 / 10; i < ${#functions[@]}; i++)); do
  candidate=${functions[i]}
  if [ "$(printf '%s\n' "${names[@]}" | grep -ciF -- "$candidate")" = 1 ]; then
    function=$candidate
    break
  fi
done
[ -n "$function" ] || { echo "no function with a name of its own in $fixture" >&2; exit 1; }
echo "Looking for $function in $fixture"

source "$root/scripts/xsession.sh"
start_display "$size"
shot() {
  import -window root "$shots/$1.png"
  echo "Wrote $shots/$1.png"
}

start_quarnel "$build"
open_through_menu "$fixture"
xdotool windowfocus --sync "$quarnel_window"

# The tabs "Disassembly", "Hex dump", "Logical view" share the width under the
# menu bar (positions of a 1600x900 screen).
xdotool mousemove --sync 267 32 click 1
sleep 0.5
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 20 "$function"
xdotool key Return
sleep 1
shot 1-found

xdotool mousemove --sync 1333 32 click 1
sleep 0.5
shot 2-logical-view
xdotool key ctrl+w
sleep 1
shot 3-closed
xdotool key ctrl+q
sleep 0.5
