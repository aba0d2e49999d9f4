#!/usr/bin/env bash
# Installs the Debian packages a build needs, or says exactly how to.
#
#   scripts/deps.sh [build|test|bench|package|fuzz|ci|web]
#
#   build  what the programs and tools need (the default)
#   test   and the test and benchmark libraries, and an X server and a window manager for the
#          window's tests (xvfb, openbox)
#   bench  what test needs, and FFmpeg's command line, which bench/record-vs-ffmpeg.sh measures
#          the recorder against
#   package  and dpkg-dev, which finds the Debian package's library dependencies
#   fuzz   and clang 14 with libFuzzer, for the fuzz targets (fuzz/)
#   ci     and what the continuous integration checks use: clang, dpkg-dev, groff for the man pages
#   web    and the browser build and its test: emscripten, chromium, dpkg-dev (apt-get source for the
#          OPL chip core and for the converters' zlib inflate), and nodejs when no node is on PATH. Debian's emscripten finds its node
#          modules through NODE_PATH=/usr/share/nodejs when the node on PATH is not Debian's.
set -eu
kind=${1:-build}
packages=(g++ cmake ninja-build pkg-config make gzip libsdl2-dev libx11-dev libadplug-dev libpng-dev zlib1g-dev
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev)
case "$kind" in
  build) ;;
  test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb openbox) ;;
  bench) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb openbox ffmpeg) ;;
  package) packages+=(dpkg-dev) ;;
  fuzz)
    # clang 14 (Debian's clang, or clang-14 alone) and its libFuzzer and sanitizer run-times,
    # which clang-14 only recommends.
    dpkg-query -W -f='${Status}' clang-14 2>/dev/null | grep -q "install ok installed" || packages+=(clang)
    packages+=(libclang-rt-14-dev) ;;
  ci) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb openbox clang dpkg-dev groff-base git) ;;
  web)
    packages+=(emscripten chromium dpkg-dev)
    command -v node >/dev/null 2>&1 || packages+=(nodejs) ;;
  *) echo "usage: scripts/deps.sh [build|test|bench|package|fuzz|ci|web]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null 2>&1; then
  echo "These packages are missing (Debian names): ${missing[*]}" >&2
  echo "Install them with your system's package manager." >&2
  exit 1
fi
. "$(dirname "$0")/as-root.sh"
export DEBIAN_FRONTEND=noninteractive
[ "$sudo" = none ] || $sudo apt-get update -qq || true

# What apt would do, said before it is done: the packages it installs (those named and what they
# pull in) and the installed packages it upgrades on the way, which apt does without asking.
plan=$(LC_ALL=C apt-get install -s -y "${missing[@]}" 2>/dev/null | grep '^Inst ' || true)
added=$(awk '$3 !~ /^\[/ {print $2}' <<<"$plan" | sort | tr '\n' ' ')
upgraded=$(awk '$3 ~ /^\[/ {print $2}' <<<"$plan" | sort | tr '\n' ' ')
count() { wc -w <<<"$1" | tr -d ' '; }
say() { echo "scripts/deps.sh: $*" >&2; }
say "missing: ${missing[*]}"
[ -z "$added" ] || say "apt installs $(count "$added") packages in all: $added"
[ -z "$upgraded" ] || say "apt also upgrades $(count "$upgraded") installed packages: $upgraded"

if [ "$sudo" = none ]; then
  say "install them with:  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
say "installing"
$sudo apt-get install -y -qq "${missing[@]}"
