#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite headless: a plain build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzzing run.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen

echo "== plain build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" "$root/build-asan" -DQUARNEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)"

if [ -x "$root/fuzz/run.sh" ]; then
  echo "== fuzzing"
  "$root/fuzz/run.sh" "${QUARNEL_FUZZ_SECONDS:-60}"
fi
