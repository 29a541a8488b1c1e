#!/usr/bin/env bash
# Builds the application (Release) and starts Tandrel_Studio from the build
# tree, which has the install layout (bin/, lib/tandrel_studio/, share/).
# Arguments are passed to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/release"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${TANDREL_JOBS:-$(nproc)}" --target Tandrel_Studio
exec "$build/bin/Tandrel_Studio" "$@"
