#!/usr/bin/env bash
# make advert: both programs built with a group's own assets, into a folder of their own.
#
#   [PAGE=FILE] [TUNE=FILE] [FONT=FILE] [NAME=WORD NUMBER=DIGITS] [TITLE=TEXT] [WEB=1] OUT=DIR \
#     bash scripts/advert.sh
#
# The build happens in ADVERT_BUILD (build-advert/), never in the everyday build folder; what is
# not given is ours. WEB=1 builds the browser's pages of the same advert too, in ADVERT_BUILD-web
# (build-advert-web/): DIR/index.html, DIR/pageview.html, DIR/burstad.html and DIR/studio.html
# (the advert studio, which the index links to). Everything is
# built first, then each file is written beside its place, and only then are they renamed into
# it, so an interrupted or failed build leaves the ones that were there before.
#
# Every refusal is one line naming the variable as it was given ("PAGE=art/x.png: not a page this
# build knows ..."): the names and extensions are checked here, then the converters (built first,
# quietly) check each given file, name and title as the build would run them, and their reasons
# are passed on with the variable in place of the path. The values are only ever arguments and
# file contents, never shell text. What cmake and ninja say goes to ADVERT_BUILD/advert.log, shown
# only when the build fails for a reason no check foresaw.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
folder=${ADVERT_BUILD:-build-advert}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() { echo "make advert: $*" >&2; exit 2; }

[ -n "${OUT:-}" ] || fail "OUT=DIR is needed: the folder that receives pageview and burstad"
[ -n "${NAME:-}" ] && [ -z "${NUMBER:-}" ] && fail "NAME= needs NUMBER= too: the banner shows the board's name above its number"
[ -z "${NAME:-}" ] && [ -n "${NUMBER:-}" ] && fail "NUMBER= needs NAME= too: the banner shows the board's name above its number"
case "${WEB:-}" in ""|0|1) ;; *) fail "WEB=$WEB: WEB=1 builds the browser's pages too, WEB=0 or nothing does not" ;; esac
# Line ends and other control characters would not survive the build's cache; titlec names the rest.
[[ ${TITLE:-} == *[[:cntrl:]]* ]] && fail "TITLE=$TITLE: holds a control character; the title is one line of text"

# The given files as absolute paths, from where make was started, each of a kind the build knows.
here=${ADVERT_FROM:-$source}
absolute() {  # VARIABLE VALUE KIND EXTENSION...
  local variable=$1 value=$2 kind=$3 ext lower
  shift 3
  [ -z "$value" ] && { echo ""; return; }
  local path=$value
  [[ $path == /* ]] || path=$here/$path
  [ -f "$path" ] || fail "$variable=$value: no such file"
  [ -r "$path" ] || fail "$variable=$value: cannot be read"
  lower=${path,,}
  for ext in "$@"; do
    [[ $lower == *"$ext" && ${#lower} -gt ${#ext} ]] && { echo "$path"; return; }
  done
  local known=$*
  fail "$variable=$value: not a $kind this build knows (${known// /, })"
}
page=$(absolute PAGE "${PAGE:-}" page .ans .bin .xb .txt)
tune=$(absolute TUNE "${TUNE:-}" tune .hsc .txt)
font=$(absolute FONT "${FONT:-}" font .psf .psf.gz .f16 .fnt .txt)
out=$OUT
[[ $out == /* ]] || out=$here/$out
[ -e "$out" ] && [ ! -d "$out" ] && fail "OUT=$OUT is not a folder"

mkdir -p -- "$folder"
log=$folder/advert.log
: >"$log"
# A step whose failure no check foresaw: its output, then one line saying where it is kept.
quietly() {  # WHAT COMMAND...
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    fail "$what failed (its output above is kept in $log)"
  fi
}

bash scripts/deps.sh build
quietly "configuring $folder" cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DKORVENTA_PAGE=$page" "-DKORVENTA_TUNE=$tune" "-DKORVENTA_FONT=$font" \
  "-DKORVENTA_BANNER_NAME=${NAME:-}" "-DKORVENTA_BANNER_NUMBER=${NUMBER:-}" "-DKORVENTA_TITLE=${TITLE:-}"
quietly "building the converters" cmake --build "$folder" -j "$jobs" --target fontc pagec tunec bannerc titlec

# Each given value through its converter, as the build will run it; warnings are shown as the
# converter gives them, a refusal as one line with the variable in place of the path.
checks=$(mktemp -d)
trap 'rm -rf -- "$checks"' EXIT
check() {  # VARIABLE VALUE PATH CONVERTER ARGUMENTS...
  local variable=$1 value=$2 path=$3 said code=0 line
  shift 3
  said=$("$folder/tools/$@" 2>&1 >/dev/null) || code=$?
  if [ $code = 0 ]; then
    [ -z "$said" ] || echo "$said" >&2
    return
  fi
  while IFS= read -r line; do
    case $line in
      "$path":*" warning: "*) echo "$line" >&2 ;;
      "$path":*) fail "$variable=$value${line#"$path"}" ;;
      "$1: "*) fail "$variable=$value: ${line#"$1: "}" ;;
    esac
  done <<<"$said"
  fail "$variable=$value: refused by $1: $said"
}
typeface=$source/assets/typeface.txt
[ -n "$page" ] && check PAGE "$PAGE" "$page" pagec "$page" "$checks/page.bin" "--flags=$checks/flags.bin"
[ -n "$page" ] && [ -z "$font" ] && [[ ${page,,} == *.xb ]] &&
  check PAGE "$PAGE" "$page" fontc --meter-bars "--fallback=$typeface" "$page" "$checks/font.bin"
[ -n "$tune" ] && check TUNE "$TUNE" "$tune" tunec "$tune" "$checks/tune.hsc"
[ -n "$font" ] && check FONT "$FONT" "$font" fontc --meter-bars "--fallback=$typeface" "$font" "$checks/font.bin"
if [ -n "${NAME:-}" ]; then
  # Each line of the banner on its own, beside one that fits, so the refusal names the right one.
  check NAME "$NAME" - bannerc "--name=$NAME" --number=555 "$checks/banner.bin"
  check NUMBER "$NUMBER" - bannerc --name=BBS "--number=$NUMBER" "$checks/banner.bin"
fi
if [ -n "${TITLE:-}" ]; then
  printf '%s' "$TITLE" >"$checks/title.txt"
  check TITLE "$TITLE" "$checks/title.txt" titlec "$checks/title.txt" "$checks/title.bin"
fi

quietly "building the programs" cmake --build "$folder" -j "$jobs" --target pageview burstad korventa_record
# Stripped Release builds, and the recording module beside them: loaded only to record, where
# FFmpeg's libraries are installed.
built=("$folder/pageview" "$folder/burstad" "$folder/korventa-record.so")
if [ "${WEB:-}" = 1 ]; then
  bash scripts/deps.sh web
  quietly "building the browser's pages" env BUILD="$folder" WEB_BUILD="$folder-web" JOBS="$jobs" bash scripts/build-web.sh
  built+=("$folder-web/index.html" "$folder-web/pageview.html" "$folder-web/burstad.html" "$folder-web/studio.html")
fi

mkdir -p -- "$out"
temporaries=()
trap 'rm -rf -- "$checks"; rm -f -- "${temporaries[@]}"' EXIT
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
rm -rf -- "$checks"
trap - EXIT
if [ "${WEB:-}" = 1 ]; then
  echo "make advert: $OUT/pageview and $OUT/burstad are built, and the pages $OUT/index.html, $OUT/pageview.html, $OUT/burstad.html and $OUT/studio.html"
else
  echo "make advert: $OUT/pageview and $OUT/burstad are built"
fi
