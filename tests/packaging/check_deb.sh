#!/usr/bin/env bash
# CPack builds the Debian package; its control fields, its contents and its
# dependencies are right, and the executable it installs starts on its own.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_dir=$1
version=$2
require_command dpkg-shlibdeps dpkg-dev
enter_work_dir

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$work/out/quarnel_${version}_amd64.deb
[ -f "$deb" ] || fail "cpack made no quarnel_${version}_amd64.deb: $(ls "$work/out")"

expect_field() {
  local value
  value=$(dpkg-deb -f "$deb" "$1")
  [ "$value" = "$2" ] || fail "control field $1 is '$value', expected '$2'"
}
expect_field Package quarnel
expect_field Version "$version"
expect_field Architecture amd64
expect_field Section devel
expect_field Maintainer "Quarnel developers <quarnel@example.org>"

root=$work/root
dpkg -x "$deb" "$root"
expect_installed_tree "$root/usr"
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$(printf '%s\n' "${installed_files[@]}" | sort)" ] \
  || fail "dpkg-deb -c lists other files: $packaged"

exe=$root/usr/bin/quarnel
inspect=$root/usr/bin/quarnel-inspect
for program in "$exe" "$inspect"; do
  if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then
    fail "the packaged $(basename "$program") carries a library search path"
  fi
  if ldd "$program" | grep 'not found'; then
    fail "the packaged $(basename "$program") misses libraries"
  fi
done

# Every library the executables link must come from a package it depends on;
# the SVG plugin, loaded at run time for the icon, must be there too.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u)
expect_dependency() {
  grep -qx "$1" <<<"$depends" || fail "Depends lacks $1 ($2): $(dpkg-deb -f "$deb" Depends)"
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $(readelf -d "$exe" "$inspect" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
  owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | head -n1 | cut -d: -f1) || true
  [ -n "$owner" ] || fail "no installed package ships $soname"
  expect_dependency "$owner" "ships $soname"
done
expect_dependency libqt6svg6 "draws the SVG icon"

# The companion tool reads the packaged application.
"$inspect" hardening "$exe" >"$work/inspect.log" 2>&1 \
  || fail "the packaged quarnel-inspect failed on the application: $(cat "$work/inspect.log")"
grep -q "^pie	" "$work/inspect.log" || fail "the packaged quarnel-inspect printed no summary: $(cat "$work/inspect.log")"

# The application takes no options: start it headless and see that it gets as
# far as waiting for events, its platform plugin loaded, and is still running a
# moment later; then stop it.
QT_QPA_PLATFORM=offscreen "$exe" >"$work/run.log" 2>&1 &
pid=$!
ended_at_start() {
  local status=0
  wait "$pid" || status=$?
  fail "the packaged executable ended at start with status $status: $(cat "$work/run.log")"
}
waiting=false
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || ended_at_start
  if grep -q libqoffscreen "/proc/$pid/maps" 2>/dev/null \
    && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = S ]; then
    waiting=true
    break
  fi
  sleep 0.1
done
[ "$waiting" = true ] || fail "the packaged executable never waited for events: $(cat "$work/run.log")"
sleep 0.3
kill -0 "$pid" 2>/dev/null || ended_at_start
kill "$pid"
wait "$pid" 2>/dev/null || true
