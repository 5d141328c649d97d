#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a remark of any
# level: the tool succeeds on warnings and hints, yet a hint such as a missing
# main category keeps the entry out of the application menu's own section.
set -euo pipefail
source "$(dirname "$0")/common.sh"
desktop_file=$1
require_command desktop-file-validate desktop-file-utils

report=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate rejects the entry:
$report"
[ -z "$report" ] || fail "desktop-file-validate remarks on the entry:
$report"
