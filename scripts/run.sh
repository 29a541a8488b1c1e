#!/usr/bin/env bash
# Builds the application (Release) and starts it. Until the host program
# lands this builds and runs the test suite's smoke program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/release"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tandrel_async_tests
exec "$build/tests/async/tandrel_async_tests" "$@"
