#!/usr/bin/env bash
# Builds what it needs (Release, in build/try) and runs Tandrel_Studio
# against a loopback platform (tests/tools/loopback_platform): an account
# server and rooms of one organisation on 127.0.0.1, signed in as its user
# through the browser stand-in. Everything lives in a fresh temporary home
# that is removed afterwards; closing the window ends the platform.
#
# Arguments go to the platform, for instance its misbehaviour switches:
#   ./scripts/try.sh --refuse-token 1 --drop-rooms-after 20 --slow 0.5
# (./scripts/try.sh --help lists them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/try"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The platform is a test tool, so this build has the tests' folders (only
# the four targets below are built).
# Configured once: afterwards the build itself configures again when a
# CMakeLists changes.
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" -j "${TANDREL_JOBS:-$(nproc)}" --target Tandrel_Studio App loopback_platform loopback_browser
bin="$build/bin"

if [[ " $* " == *" --help "* || " $* " == *" -h "* ]]; then
  exec "$bin/loopback_platform" --help
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-try.XXXXXX")"
platform_pid=""
cleanup() {
  if [[ -n "$platform_pid" ]] && kill -0 "$platform_pid" 2>/dev/null; then
    kill "$platform_pid" 2>/dev/null || true
    wait "$platform_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$scratch/home" "$scratch/tmp"

"$bin/loopback_platform" --home "$scratch/home" "$@" >"$scratch/platform.log" 2>&1 &
platform_pid=$!
for _ in $(seq 1 600); do
  grep -qx "ready" "$scratch/platform.log" 2>/dev/null && break
  if ! kill -0 "$platform_pid" 2>/dev/null; then
    cat "$scratch/platform.log" >&2
    echo "try.sh: the loopback platform did not start" >&2
    exit 1
  fi
  sleep 0.1
done
grep -qx "ready" "$scratch/platform.log" || { cat "$scratch/platform.log" >&2; exit 1; }
grep -v -x "ready" "$scratch/platform.log"

# A home, settings and data of its own; the temporary folder holds the
# socket through which the browser stand-in hands the sign-in back.
HOME="$scratch/home" \
XDG_CONFIG_HOME="$scratch/home/.config" \
XDG_DATA_HOME="$scratch/home/.local/share" \
XDG_CACHE_HOME="$scratch/home/.cache" \
TMPDIR="$scratch/tmp" \
BROWSER="\"$bin/loopback_browser\" --app \"$bin/Tandrel_Studio\" %s" \
  "$bin/Tandrel_Studio" || status=$?
exit "${status:-0}"
