#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: quiet when everything is present; runs apt-get update only when
# something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache git mold
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-pdf-dev
  qt6-multimedia-dev qt6-charts-dev qt6-declarative-dev qt6-httpserver-dev
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev qt6-image-formats-plugins
  # wire formats and codecs
  nlohmann-json3-dev libmsgpack-cxx-dev libvalijson-dev libzstd-dev liblz4-dev zlib1g-dev
  libpcre2-dev libmd4c-dev libmd4c-html0-dev libheif-dev libicu-dev
  # editors and terminal
  libqscintilla2-qt6-dev libvterm-dev
  # media
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  libflac-dev libogg-dev libopus-dev libopusfile-dev libvorbis-dev libstb-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libyaml-cpp-dev libyaml-dev
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  lz4 zstd flac vorbis-tools opus-tools sox
  xvfb xauth x11-utils imagemagick xdotool universal-ctags
  nodejs
  fonts-noto-color-emoji fonts-inter
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# A stamp of the package list that was last found complete: a second run with
# the same list skips the package checks (a few seconds) and goes on to npm.
stamp="$root/build/.setup-packages"
fingerprint="$(printf '%s\n' "${PACKAGES[@]}" | sha256sum | cut -d' ' -f1)"
missing=()
if [[ -f "$stamp" && "$(cat "$stamp")" == "$fingerprint" ]]; then
  PACKAGES=()
fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ((${#PACKAGES[@]})); then
  mkdir -p "$root/build"
  echo "$fingerprint" >"$stamp"
fi

# V8 for the application's JavaScript engines: Debian's libnode (18.20). Its
# package conflicts with a nodejs that does not come from Debian (the one
# above may be newer, from another source); then the two packages are only
# unpacked into build/libnode, where CMake looks first. Their run-time
# dependencies (libuv, c-ares, nghttp2, brotli, ICU, OpenSSL) are
# Debian's own packages and are installed normally.
LIBNODE_PACKAGES=(libnode108 libnode-dev)
LIBNODE_DEPENDENCIES=(libuv1 libc-ares2 libnghttp2-14 libbrotli1 libicu72 libssl3)
libnode_dir="$root/build/libnode"
if ! dpkg-query -W -f='${Status}' libnode-dev 2>/dev/null | grep -q "install ok installed" &&
  [[ ! -f "$libnode_dir/usr/include/node/v8.h" ]]; then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # Installed only when that removes nothing (a simulated run first).
  plan="$(apt-get install -s --no-install-recommends "${LIBNODE_PACKAGES[@]}" 2>/dev/null || echo failed)"
  if [[ "$plan" != *failed* && "$plan" != *Remv* ]]; then
    $SUDO apt-get install -y -qq --no-install-recommends "${LIBNODE_PACKAGES[@]}" >/dev/null
  else
    echo "setup: unpacking ${LIBNODE_PACKAGES[*]} into $libnode_dir"
    $SUDO apt-get install -y -qq --no-install-recommends "${LIBNODE_DEPENDENCIES[@]}" >/dev/null
    download="$(mktemp -d)"
    (cd "$download" && apt-get download -qq "${LIBNODE_PACKAGES[@]}" 2>/dev/null)
    mkdir -p "$libnode_dir"
    for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$libnode_dir"; done
    rm -rf "$download"
  fi
fi

# npm inputs, each folder pinned by its package-lock.json: the independent
# test peers (tests/) and the files App's build takes from npm packages
# (src/app/npm/: fonts, the icon font). A folder is installed again whenever
# its lock file is newer than what was installed.
NPM_FOLDERS=(tests src/app/npm)
if command -v npm >/dev/null; then
  for folder in "${NPM_FOLDERS[@]}"; do
    dir="$root/$folder"
    [[ -f "$dir/package.json" ]] || continue
    if [[ ! -d "$dir/node_modules" || "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]]; then
      (cd "$dir" && npm ci --silent --no-audit --no-fund >/dev/null)
    fi
  done
fi
