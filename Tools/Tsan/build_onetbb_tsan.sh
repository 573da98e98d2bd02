#!/usr/bin/env bash
# Builds the Debian oneTBB source with ThreadSanitizer instrumentation and installs it to a prefix,
# for the tsan preset (VQ_TBB_ROOT=<prefix>). Uninstrumented TBB makes the sanitizer report TBB's own
# synchronisation as races in every parallel test.
#
# Usage (as root, or with sudo for apt-get): Tools/Tsan/build_onetbb_tsan.sh [prefix] [scratch]
#   prefix   install prefix, default /opt/onetbb-tsan
#   scratch  folder for the source and build, default /tmp/onetbb-tsan-src (outside the repository)
set -euo pipefail

PREFIX=${1:-/opt/onetbb-tsan}
SCRATCH=${2:-/tmp/onetbb-tsan-src}
JOBS=${JOBS:-$(nproc)}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

# The source package comes from the same Debian mirror as the binary packages, so it is the oneTBB
# the normal build links against (2021.8 on bookworm). Enable deb-src once if it is missing.
SOURCES=/etc/apt/sources.list.d/debian.sources
if [ -f "$SOURCES" ] && ! grep -q '^Types:.*deb-src' "$SOURCES"; then
    tmp=$(mktemp)
    sed 's/^Types: deb$/Types: deb deb-src/' "$SOURCES" >"$tmp"
    $SUDO cp "$tmp" "$SOURCES"
    rm -f "$tmp"
elif [ ! -f "$SOURCES" ] && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
    # The older one-line format: a deb-src line for every deb line.
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee -a /etc/apt/sources.list >/dev/null
fi
$SUDO apt-get update
$SUDO apt-get install -y dpkg-dev cmake ninja-build g++

mkdir -p "$SCRATCH"
cd "$SCRATCH"
if ! ls -d onetbb-*/ >/dev/null 2>&1; then
    apt-get source onetbb
fi
SRC=$(ls -d "$SCRATCH"/onetbb-*/ | head -n 1)

# TBB_STRICT=OFF: GCC warns that fences are not instrumented (-Wtsan), and strict mode makes every
# warning an error. The compiler must be the one the game is built with, so the runtimes match.
cmake -S "$SRC" -B "$SCRATCH/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DTBB_SANITIZE=thread \
    -DTBB_TEST=OFF \
    -DTBB_STRICT=OFF \
    -DTBB_EXAMPLES=OFF
cmake --build "$SCRATCH/build" -j "$JOBS"
$SUDO cmake --install "$SCRATCH/build"
echo "Instrumented oneTBB installed in $PREFIX; run: VQ_TBB_ROOT=$PREFIX make test PRESET=tsan"
