#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds Quarnel into DIR, all of
# it, or only the targets named in QUARNEL_BUILD_TARGETS (separated by spaces).
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for target in ${QUARNEL_BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
