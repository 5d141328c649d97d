#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite headless: a plain build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzzing run.
# Exits non-zero on any failure. Run by CI (CI=true), every build treats compiler
# warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
# Given on every run, so that a build directory configured by CI does not keep it.
export QUARNEL_WERROR=OFF
[ "${CI:-}" = true ] && QUARNEL_WERROR=ON

echo "== plain build"
"$root/scripts/build.sh" "$root/build" -DQUARNEL_WERROR=$QUARNEL_WERROR
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" "$root/build-asan" -DQUARNEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DQUARNEL_WERROR=$QUARNEL_WERROR
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)"

if [ -x "$root/fuzz/run.sh" ]; then
  echo "== fuzzing"
  "$root/fuzz/run.sh" "${QUARNEL_FUZZ_SECONDS:-60}"
fi
