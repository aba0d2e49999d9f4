#!/usr/bin/env bash
# make web: both programs for the browser, as three pages in build-web/, each one file.
#
# The asset converters run here, in a native build (build/, its assets and both programs, whose
# pictures the index shows); the chip core comes from Debian's source package of libadplug
# (scripts/chip-source.sh), zlib's inflate for the converters module from Debian's source package
# of zlib (scripts/deb-source.sh); then Emscripten builds the programs, their pages and the
# converters module. The title is the native build's (its KORVENTA_TITLE), else KORVENTA.
#
#   [BUILD=NATIVE_DIR] [WEB_BUILD=DIR] bash scripts/build-web.sh
set -euo pipefail
cd "$(dirname "$0")/.."
native=${BUILD:-build}
web=${WEB_BUILD:-build-web}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[[ $native == /* ]] || native=$PWD/$native
# Debian's Emscripten finds its JavaScript modules there when the machine's node is another one.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

test -f "$native/build.ninja" || cmake -S . -B "$native" -G Ninja >/dev/null
cmake --build "$native" -j "$jobs" --target assets pageview burstad
title=$(sed -n 's/^KORVENTA_TITLE:[A-Z]*=//p' "$native/CMakeCache.txt")
chip=$(bash scripts/chip-source.sh)
[[ $chip == /* ]] || chip=$PWD/$chip
zlib=$(bash scripts/deb-source.sh zlib inflate.c)
zlib=$(dirname "$zlib")
[[ $zlib == /* ]] || zlib=$PWD/$zlib
emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DKORVENTA_GEN_DIR=$native/gen" "-DKORVENTA_NATIVE_DIR=$native" "-DKORVENTA_CHIP_SOURCE=$chip" \
  "-DKORVENTA_ZLIB_SOURCE=$zlib" \
  "-DKORVENTA_TITLE=${title:-KORVENTA}" >/dev/null
# The parts of the pages, which a build before the pages were one file each left at the top, and
# the sound chip's module of the builds that played it in an audio worklet.
rm -f -- "$web"/{pageview,burstad}.{js,wasm} "$web"/chip.wasm "$web"/chip-worklet.js "$web"/parts/chip.wasm "$web"/korventa.{js,css}
cmake --build "$web" -j "$jobs"
echo "make web: $web/index.html, $web/pageview.html, $web/burstad.html and $web/studio.html are built"
