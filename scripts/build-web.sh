#!/usr/bin/env bash
# make web: both programs for the browser, as static files in build-web/.
#
# The asset converters run here, in a native build (build/, its `assets` target only); the chip
# core comes from Debian's source package of libadplug (scripts/chip-source.sh); then Emscripten
# builds the programs and their pages.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${BUILD:-build}
web=${WEB_BUILD:-build-web}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Debian's Emscripten finds its JavaScript modules there when the machine's node is another one.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

test -f "$native/build.ninja" || cmake -S . -B "$native" -G Ninja >/dev/null
cmake --build "$native" -j "$jobs" --target assets
chip=$(bash scripts/chip-source.sh)
[[ $chip == /* ]] || chip=$PWD/$chip
emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DKORVENTA_GEN_DIR=$PWD/$native/gen" "-DKORVENTA_CHIP_SOURCE=$chip" >/dev/null
cmake --build "$web" -j "$jobs"
echo "make web: $web/index.html, $web/pageview.html and $web/burstad.html are built"
