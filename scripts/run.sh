#!/usr/bin/env bash
# Sets up, builds and starts Quarnel. Only the application is built: the tests,
# the benchmark and the tools are built by scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
QUARNEL_BUILD_TARGETS=quarnel "$root/scripts/build.sh" "$root/build"
exec "$root/build/src/quarnel" "$@"
