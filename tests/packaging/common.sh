# Shared by the packaging checks: what an installation holds, and a scratch
# directory per run so that checks running in parallel never share files.

# Every file an installation holds, relative to its prefix.
installed_files=(
  bin/quarnel
  bin/quarnel-inspect
  share/applications/org.quarnel.Quarnel.desktop
  share/doc/quarnel/copyright
  share/icons/hicolor/scalable/apps/org.quarnel.Quarnel.svg
  share/metainfo/org.quarnel.Quarnel.metainfo.xml
)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

require_command() {
  command -v "$1" >/dev/null || fail "$1 not found: install the Debian package $2"
}

# Sets $work to a fresh directory that is removed when the script ends.
enter_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-packaging.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# Fails unless the tree under $1 holds exactly the installed files (no stray
# ones, such as a test program or a static library), with a runnable executable.
expect_installed_tree() {
  local root=$1
  local expected actual
  expected=$(printf '%s\n' "${installed_files[@]}" | sort)
  actual=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
  [ "$actual" = "$expected" ] || fail "installed files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual"))"
  local file
  for file in "${installed_files[@]}"; do
    [ -s "$root/$file" ] || fail "$file is empty"
  done
  [ -x "$root/bin/quarnel" ] || fail "bin/quarnel is not executable"
  [ -x "$root/bin/quarnel-inspect" ] || fail "bin/quarnel-inspect is not executable"
}
