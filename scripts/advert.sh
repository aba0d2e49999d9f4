#!/usr/bin/env bash
# make advert: both programs built with a group's own assets, into a folder of their own.
#
#   PAGE=FILE [TUNE=FILE] [FONT=FILE] [NAME=WORD NUMBER=DIGITS] [WEB=1] OUT=DIR bash scripts/advert.sh
#
# The build happens in ADVERT_BUILD (build-advert/), never in the everyday build folder; what is
# not given is ours. WEB=1 builds the browser's pages of the same advert too, in ADVERT_BUILD-web
# (build-advert-web/): DIR/index.html, DIR/pageview.html and DIR/burstad.html. Everything is
# built first, then each file is written beside its place, and only then are they renamed into
# it, so an interrupted or failed build leaves the ones that were there before.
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
case "${WEB:-}" in ""|0|1) ;; *) fail "WEB=$WEB: WEB=1 builds the browser's pages too, WEB=0 or nothing does not" ;; esac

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
cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DKORVENTA_PAGE=$page" "-DKORVENTA_TUNE=$tune" "-DKORVENTA_FONT=$font" \
  "-DKORVENTA_BANNER_NAME=${NAME:-}" "-DKORVENTA_BANNER_NUMBER=${NUMBER:-}" >/dev/null
cmake --build "$folder" -j "$jobs" --target pageview burstad korventa_record
# Stripped Release builds, and the recording module beside them: loaded only to record, where
# FFmpeg's libraries are installed.
built=("$folder/pageview" "$folder/burstad" "$folder/korventa-record.so")
if [ "${WEB:-}" = 1 ]; then
  bash scripts/deps.sh web
  BUILD=$folder WEB_BUILD=$folder-web JOBS=$jobs bash scripts/build-web.sh
  built+=("$folder-web/index.html" "$folder-web/pageview.html" "$folder-web/burstad.html")
fi

mkdir -p -- "$out"
temporaries=()
trap 'rm -f -- "${temporaries[@]}"' EXIT
for file in "${built[@]}"; do
  temporary=$(mktemp "$out/.${file##*/}.XXXXXX")
  temporaries+=("$temporary")
  cp -- "$file" "$temporary"
  case $file in *.html) ;; *) strip -- "$temporary" ;; esac
  case $file in *.html) chmod 644 -- "$temporary" ;; *) chmod 755 -- "$temporary" ;; esac
done
for i in "${!built[@]}"; do
  mv -f -- "${temporaries[$i]}" "$out/${built[$i]##*/}"
done
trap - EXIT
if [ "${WEB:-}" = 1 ]; then
  echo "make advert: $OUT/pageview and $OUT/burstad are built, and the pages $OUT/index.html, $OUT/pageview.html and $OUT/burstad.html"
else
  echo "make advert: $OUT/pageview and $OUT/burstad are built"
fi
