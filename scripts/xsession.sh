# xsession.sh: sourced by the scripts that use Quarnel on a virtual X display as
# a person would. Needs Xvfb, xdotool and xdpyinfo (scripts/setup.sh installs
# them). Whatever it starts ends with the script that sourced it. The tool
# keeps its settings in a directory of the session's own, removed at its end:
# it starts as on a first run, and the user's settings stay as they were.

xsession_pids=()
xsession_config=$(mktemp -d)
xsession_cleanup() {
  for pid in "${xsession_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$xsession_config"
}
trap xsession_cleanup EXIT

# start_display SIZE: a virtual display (the first free number from 90 on) of
# SIZE pixels, as DISPLAY.
start_display() {
  local display=90
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
  done
  export DISPLAY=:$display
  Xvfb "$DISPLAY" -screen 0 "${1}x24" -nolisten tcp &
  xsession_pids+=($!)
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
}

# start_quarnel BUILD_DIR: starts the tool and sets quarnel_window. Without a
# window manager nothing maximizes the window or gives it the keyboard focus:
# this does both.
start_quarnel() {
  XDG_CONFIG_HOME=$xsession_config QT_QPA_PLATFORM=xcb "$1/src/quarnel" &
  xsession_pids+=($!)
  quarnel_window=$(xdotool search --sync --onlyvisible --name '^Quarnel$' | head -n1)
  xdotool windowmove --sync "$quarnel_window" 0 0
  xdotool windowsize --sync "$quarnel_window" 100% 100%
  xdotool windowfocus --sync "$quarnel_window"
  sleep 1
}

# open_through_menu FILE: File > Open ELF file, then the file's path typed in
# the dialog.
open_through_menu() {
  xdotool key ctrl+o
  local dialog
  dialog=$(xdotool search --sync --onlyvisible --name '^Open binary file$' | head -n1)
  xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool type --delay 10 "$1"
  xdotool key Return
  sleep 3
}
