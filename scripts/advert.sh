#!/usr/bin/env bash
# make advert: both programs built with a group's own assets, into a folder of their own.
#
#   PAGE=FILE [TUNE=FILE] [FONT=FILE] [NAME=WORD NUMBER=DIGITS] OUT=DIR bash scripts/advert.sh
#
# The build happens in ADVERT_BUILD (build-advert/), never in the everyday build folder; what is
# not given is ours. DIR/pageview and DIR/burstad are each written beside their place and
# renamed into it, so an interrupted or failed build leaves the ones that were there before.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
folder=${ADVERT_BUILD:-build-advert}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() { echo "make advert: $*" >&2; exit 2; }

[ -n "${PAGE:-}" ] || fail "PAGE=FILE is needed (a .ans, .bin, .xb or page .txt), and OUT=DIR"
[ -n "${OUT:-}" ] || fail "OUT=DIR is needed: the folder that receives pageview and burstad"
[ -n "${NAME:-}" ] && [ -z "${NUMBER:-}" ] && fail "NAME= needs NUMBER= too: the banner shows the board's name above its number"
[ -z "${NAME:-}" ] && [ -n "${NUMBER:-}" ] && fail "NUMBER= needs NAME= too: the banner shows the board's name above its number"

# The given files as absolute paths, from where make was started.
here=${ADVERT_FROM:-$source}
absolute() {  # VARIABLE VALUE
  local value=$2
  [ -z "$value" ] && { echo ""; return; }
  [[ $value == /* ]] || value=$here/$value
  [ -f "$value" ] || fail "$1=$2: no such file"
  [ -r "$value" ] || fail "$1=$2: cannot be read"
  echo "$value"
}
page=$(absolute PAGE "$PAGE")
tune=$(absolute TUNE "${TUNE:-}")
font=$(absolute FONT "${FONT:-}")
out=$OUT
[[ $out == /* ]] || out=$here/$out
[ -e "$out" ] && [ ! -d "$out" ] && fail "OUT=$OUT is not a folder"

bash scripts/deps.sh build
cmake -S "$source" -B "$folder" -G Ninja \
  "-DKORVENTA_PAGE=$page" "-DKORVENTA_TUNE=$tune" "-DKORVENTA_FONT=$font" \
  "-DKORVENTA_BANNER_NAME=${NAME:-}" "-DKORVENTA_BANNER_NUMBER=${NUMBER:-}" >/dev/null
cmake --build "$folder" -j "$jobs" --target pageview burstad

mkdir -p -- "$out"
for program in pageview burstad; do
  temporary=$(mktemp "$out/.$program.XXXXXX")
  trap 'rm -f -- "$temporary"' EXIT
  cp -- "$folder/$program" "$temporary"
  chmod 755 -- "$temporary"
  mv -f -- "$temporary" "$out/$program"
  trap - EXIT
done
echo "make advert: $OUT/pageview and $OUT/burstad are built"
