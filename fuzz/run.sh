#!/usr/bin/env bash
# run.sh SECONDS [libFuzzer options...]: builds the fuzz targets with clang in
# build-fuzz under the repository root, seeds a corpus there and runs them all
# for SECONDS seconds, side by side: fuzz_elf (the whole intake), fuzz_code (the
# readers of the unwind table, the PLT, Go's function table and the relocations,
# the map of the code sections and the names of targets, and the decoding of
# the bytes through a memo against one without) and fuzz_hardening (the
# readers of the dynamic section and the notes).
# They share the corpus, each adding the inputs it finds interesting. Exits
# non-zero when either finds a crash, a sanitizer report, a leak, a timeout or
# an out-of-memory input; the input is kept under build-fuzz/work/artifacts,
# its name prefixed with the target's. Extra options go to every target, e.g.
# "-jobs=6 -workers=6" for parallel runs of SECONDS each. QUARNEL_WERROR=ON
# treats clang's warnings as errors.
set -euo pipefail
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_FUZZ_BUILD:-$root/build-fuzz}
targets=(fuzz_elf fuzz_code fuzz_hardening)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF -DQUARNEL_WERROR="${QUARNEL_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target "${targets[@]}" fuzz_corpus --parallel "$(nproc)"

work=$build/work
corpus=$work/corpus
artifacts=$work/artifacts
mkdir -p "$corpus" "$artifacts"
# A finding of an earlier run must not hide or fake this one's result.
rm -f "$artifacts"/*crash-* "$artifacts"/*leak-* "$artifacts"/*timeout-* "$artifacts"/*oom-* \
  "$artifacts"/*slow-unit-*

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for target in "${targets[@]}"; do
  # Each target works in a folder of its own, where parallel jobs write their
  # fuzz-N.log; each line of its output starts with its name.
  mkdir -p "$work/$target"
  (cd "$work/$target" && exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/fuzz/elf.dict" -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
    "$@" "$corpus" "$build/fuzz/seeds") > >(sed -u "s/^/$target: /") 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=$?
done

findings=$(find "$artifacts" -maxdepth 1 -type f \
  \( -name '*crash-*' -o -name '*leak-*' -o -name '*timeout-*' -o -name '*oom-*' \) | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "fuzzing found $findings failing input(s) (exit status $status); see $artifacts" >&2
  exit 1
fi
echo "fuzzing: no finding in ${seconds}s of ${targets[*]}; corpus of $(find "$corpus" -type f | wc -l) inputs"
