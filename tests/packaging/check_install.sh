#!/usr/bin/env bash
# cmake --install into a fresh prefix puts the executable and every desktop
# file in place, and the files name each other consistently.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_dir=$1
enter_work_dir

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 \
  || fail "cmake --install failed: $(cat "$work/install.log")"
expect_installed_tree "$prefix"

app_id=org.quarnel.Quarnel
desktop=$prefix/share/applications/$app_id.desktop
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] \
  || fail "the desktop entry's icon '$icon' is not installed"
exec_name=$(sed -n 's/^Exec=//p' "$desktop" | cut -d' ' -f1)
[ -x "$prefix/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed"
launchable=$(grep -o '<launchable type="desktop-id">[^<]*' "$prefix/share/metainfo/$app_id.metainfo.xml" | cut -d'>' -f2)
[ -f "$prefix/share/applications/$launchable" ] \
  || fail "the metadata launches '$launchable', which is not installed"
