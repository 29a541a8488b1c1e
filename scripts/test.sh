#!/usr/bin/env bash
# Builds everything (Debug, AddressSanitizer + UndefinedBehaviorSanitizer,
# warnings as errors) and runs every test under CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="${TANDREL_TEST_BUILD_DIR:-$root/build/debug}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# A compressed test build takes under 1 GB of cache; keep two or so, not the
# default 5 GB, so the cache and the build fit a small disk together.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-2G}"
jobs="${TANDREL_JOBS:-$(nproc)}"
# Line tables only (-g1): sanitizer reports keep their file:line frames while
# the build stays a fraction of the size full debug information takes.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DTANDREL_SANITIZE=ON -DTANDREL_WERROR=ON -DTANDREL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
# Every fuzz target compiles and links with clang 14 (no fuzzing run here): a
# build of its own without optimisation, debug information or sanitizers,
# which the cache makes cheap from the second run on.
fuzz_build="${TANDREL_FUZZ_BUILD_DIR:-$root/build/fuzz-compile}"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DCMAKE_C_FLAGS_DEBUG=-g0 \
  -DTANDREL_BUILD_FUZZ=ON -DTANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz_build" -j "$jobs" --target fuzz_targets
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
