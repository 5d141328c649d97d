#!/usr/bin/env bash
# run.sh SECONDS [libFuzzer options...]: builds the fuzz target with clang in
# build-fuzz under the repository root, seeds a corpus there and fuzzes the
# reader for SECONDS seconds. Exits non-zero when the fuzzer finds a crash, a
# sanitizer report, a leak, a timeout or an out-of-memory input; the input is
# kept under build-fuzz/work/artifacts. Extra options go to libFuzzer, e.g.
# "-jobs=12 -workers=12" for parallel runs of SECONDS each.
set -euo pipefail
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_elf fuzz_corpus --parallel "$(nproc)"

work=$build/work
corpus=$work/corpus
artifacts=$work/artifacts
mkdir -p "$corpus" "$artifacts"
# A finding of an earlier run must not hide or fake this one's result.
rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* \
  "$artifacts"/slow-unit-*

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$work"
status=0
"$build/fuzz/fuzz_elf" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/elf.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$@" "$corpus" "$build/fuzz/seeds" || status=$?

findings=$(find "$artifacts" -maxdepth 1 -type f \
  \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "fuzzing found $findings failing input(s) (exit status $status); see $artifacts" >&2
  exit 1
fi
echo "fuzzing: no finding in ${seconds}s; corpus of $(find "$corpus" -type f | wc -l) inputs"
