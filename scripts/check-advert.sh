#!/usr/bin/env bash
# `make advert` end to end, as a group meets it (CI runs this after the tests):
#   - an advert from ANSI art marked for bright backgrounds, a module, a PC Screen Font with a
#     Unicode table and a board's name and number: both programs build into OUT and run
#     headless, showing the art, and the characters the table lacks are named once; with WEB=1
#     its pages are there too, each one file, the index showing the advert's picture;
#   - refusals: art taller than the page, a name wider than the banner, a missing file: a clear
#     line naming the problem, a non-zero exit, and the programs already in OUT left as they were.
# The fixtures are made here from nothing but printf and the tools of the test build (BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ADVERT_BUILD=$work/build

step() { printf '\n== %s\n' "$*"; }
fail() { echo "check-advert: $*" >&2; exit 1; }

# A SAUCE record for 80-column ANSI art of ROWS rows with FLAGS (1: bright backgrounds).
sauce() {  # ROWS FLAGS
  printf '\x1aSAUCE00'
  printf '%-35s%-20s%-20s' "advert kit check" "" ""
  printf '20261213\0\0\0\0\x01\x01\x50\0'
  printf "\\x$(printf %02x "$1")\\0\\0\\0\\0\\0\\0\\x$(printf %02x "$2")"
  head -c 22 /dev/zero
}

# Three rows: white on bright blue (SGR 5 with iCE colours), then two rows of light cyan.
{
  printf '\e[0;1;5;37;44mADVERT KIT\e[0m\r\n'
  printf '\e[1;36mcall the board\r\nor write\e[0m\r\n'
  sauce 3 1
} >"$work/art.ans"
# Our glyphs as a PC Screen Font whose Unicode table names only 00h-7Fh (as U+0000-U+007F): the
# build arranges it by the table and draws the other characters from ours, saying so once.
{
  printf '\x36\x04\x02\x10'
  cat "$build/gen/typeface.bin"
  for code in $(seq 0 127); do printf "\\x$(printf %02x "$code")\\x00\\xff\\xff"; done
  for _ in $(seq 128 255); do printf '\xff\xff'; done
} >"$work/font.psf"
cp "$build/gen/tune.hsc" "$work/tune.hsc"

step "an advert of our own art"
made=$(make -s advert PAGE="$work/art.ans" TUNE="$work/tune.hsc" FONT="$work/font.psf" \
  NAME=Nightfall NUMBER=555-0199 WEB=1 OUT="$work/out" 2>&1) || { echo "$made"; fail "make advert failed"; }
echo "$made"
grep -qF "font.psf: warning: 112 characters of code page 437 are not in the font's table, the first U+00C9 at 90h; using" <<<"$made" ||
  fail "no warning of the characters the font's table lacks"
[ -x "$work/out/pageview" ] && [ -x "$work/out/burstad" ] || fail "OUT lacks the programs"
for page in index.html pageview.html burstad.html; do
  [ -f "$work/out/$page" ] || fail "OUT lacks $page"
  size=$(stat -c %s "$work/out/$page")
  [ "$size" -le $((600 * 1024)) ] || fail "OUT/$page is $size bytes, more than 600 KB"
done
# The index's first picture is pageview's frame 150, as the advert's own pageview shows it.
grep -o 'data:image/png;base64,[^"]*' "$work/out/index.html" | head -n 1 | cut -d, -f2 | base64 -d >"$work/shown.png"
code=0
"$work/out/pageview" --video=none --max-frames=151 --snapshot="150:$work/page.png" || code=$?
[ $code = 124 ] && cmp -s "$work/shown.png" "$work/page.png" || fail "the index does not show the advert's pageview"
code=0
"$work/out/pageview" --video=none --max-frames=200 --trace="$work/trace" || code=$?
[ $code = 124 ] || fail "pageview of the advert ended with $code, not 124"
# "ADVERT KIT" at the top left: white (F) on blue with bit 7 (9), the attribute 9Fh.
tail -n 1 "$work/trace" | grep -q '"cells":"419f449f569f459f529f549f209f4b9f499f549f' ||
  fail "the advert's pageview does not show the art"
code=0
"$work/out/burstad" --video=none --max-frames=100 --snapshot="99:$work/burst.png" || code=$?
[ $code = 124 ] && [ -s "$work/burst.png" ] || fail "burstad of the advert ended with $code"

step "refusals leave OUT as it was"
cp "$work/out/pageview" "$work/pageview.before"
cp "$work/out/index.html" "$work/index.before"
refused() {  # WHAT EXPECTED-TEXT make-arguments...
  local what=$1 expected=$2
  shift 2
  local out code=0
  out=$(make -s advert "$@" OUT="$work/out" 2>&1) || code=$?
  [ $code != 0 ] || fail "$what: accepted"
  grep -qF -- "$expected" <<<"$out" || fail "$what: no line saying \"$expected\" in: $out"
  cmp -s "$work/out/pageview" "$work/pageview.before" || fail "$what: OUT/pageview changed"
  cmp -s "$work/out/index.html" "$work/index.before" || fail "$what: OUT/index.html changed"
}
{ for _ in $(seq 310); do printf 'row\r\n'; done; } >"$work/tall.ans"
refused "art taller than the page" "the page holds 304" PAGE="$work/tall.ans"
refused "a name too wide" "the banner has room for 68" PAGE="$work/art.ans" NAME=SUPERCALIFRAGILISTIC NUMBER=555-0199
refused "a missing tune" "no such file" PAGE="$work/art.ans" TUNE="$work/none.hsc"
refused "a name without a number" "NAME= needs NUMBER=" PAGE="$work/art.ans" NAME=Nightfall
refused "WEB= neither 1 nor 0" "WEB=yes: WEB=1 builds" PAGE="$work/art.ans" WEB=yes
echo "check-advert: all well"
