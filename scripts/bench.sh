#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them, or the ones named.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/bench"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BUILD_TESTS=ON \
  -DTANDREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${TANDREL_JOBS:-$(nproc)}"
# Benchmarks sit one or more folders deep (bench/rooms/tools/...).
while IFS= read -r -d '' b; do
  name="$(basename "$b")"
  if [[ $# -eq 0 ]] || [[ " $* " == *" $name "* ]]; then
    "$b"
  fi
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x -not -path '*/CMakeFiles/*' -print0 | sort -z)
