#!/usr/bin/env bash
# `make advert` end to end, as a group meets it (CI runs this after the tests):
#   - an advert from ANSI art marked for bright backgrounds, a module, a PC Screen Font with a
#     Unicode table and a board's name and number: both programs build into OUT and run
#     headless, showing the art, and the characters the table lacks are named once; with WEB=1
#     its pages are there too, each one file, the index showing the advert's picture;
#     its title, full of shell's characters, is taken as text: on pageview's status line, in the
#     pages' titles, and nothing of it runs;
#   - the advert's studio.html given the same files makes the same pages (tests/web/studio_test.mjs);
#   - ours, with nothing given, shows what the everyday build shows;
#   - refusals: art taller than the page, a name wider than the banner, a missing file, a picture
#     renamed .ans, a name that is shell text: one line naming the variable as given and the
#     problem, no build tool's output, a non-zero exit, and the programs already in OUT left as
#     they were.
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
# The start of a PNG picture: its signature holds a 1Ah, and most of it comes after.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x90\x91\x68\x36\0\0\0\0IEND' >"$work/art.png"

# Nothing of a value runs: these files would be made in the folder the shell ran in.
hostile_runs() {
  local place
  for place in . "$ADVERT_BUILD" "$ADVERT_BUILD-web" "$work"; do
    [ ! -e "$place/pwned" ] || fail "a value given to make advert ran as a command (made $place/pwned)"
  done
}
title='K$(touch pwned)`touch pwned`;x'

step "an advert of our own art"
made=$(make -s advert PAGE="$work/art.ans" TUNE="$work/tune.hsc" FONT="$work/font.psf" \
  NAME=Nightfall NUMBER=555-0199 TITLE="$title" WEB=1 OUT="$work/out" 2>&1) || { echo "$made"; fail "make advert failed"; }
hostile_runs
echo "$made"
grep -qF "font.psf: warning: 112 characters of code page 437 are not in the font's table, the first U+00C9 at 90h; using" <<<"$made" ||
  fail "no warning of the characters the font's table lacks"
[ -x "$work/out/pageview" ] && [ -x "$work/out/burstad" ] || fail "OUT lacks the programs"
for page in index.html pageview.html burstad.html studio.html; do
  [ -f "$work/out/$page" ] || fail "OUT lacks $page"
  size=$(stat -c %s "$work/out/$page")
  limit=600
  [ "$page" != studio.html ] || limit=1536  # the studio holds both programs and the converters
  [ "$size" -le $((limit * 1024)) ] || fail "OUT/$page is $size bytes, more than $limit KB"
done
# The index's first picture is pageview's frame 150, as the advert's own pageview shows it.
pictures=$(grep -o 'data:image/png;base64,[^"]*' "$work/out/index.html")
first=${pictures%%$'\n'*}
base64 -d <<<"${first#*,}" >"$work/shown.png"
code=0
"$work/out/pageview" --video=none --max-frames=151 --snapshot="150:$work/page.png" || code=$?
[ $code = 124 ] && cmp -s "$work/shown.png" "$work/page.png" || fail "the index does not show the advert's pageview"
code=0
"$work/out/pageview" --video=none --max-frames=200 --trace="$work/trace" || code=$?
[ $code = 124 ] || fail "pageview of the advert ended with $code, not 124"
# "ADVERT KIT" at the top left: white (F) on blue with bit 7 (9), the attribute 9Fh.
tail -n 1 "$work/trace" | grep -q '"cells":"419f449f569f459f529f549f209f4b9f499f549f' ||
  fail "the advert's pageview does not show the art"
# The title centred on the status line (row 24) from column 40 - n/2, white on black (0Fh).
cells=$(tail -n 1 "$work/trace" | grep -o '"cells":"[0-9a-f]*"' | cut -d'"' -f4)
wanted=$(printf '%s' "$title" | od -An -tx1 -v | tr -d ' \n' | sed 's/../&0f/g')
column=$((40 - ${#title} / 2))
[ "${cells:$(((24 * 80 + column) * 4)):${#wanted}}" = "$wanted" ] || fail "the status line does not show the title"
grep -qF "<title>$title</title>" "$work/out/index.html" || fail "the index's title is not the advert's"
grep -qF "<title>$title information page</title>" "$work/out/pageview.html" || fail "pageview's page title is not the advert's"
code=0
"$work/out/burstad" --video=none --max-frames=100 --snapshot="99:$work/burst.png" || code=$?
[ $code = 124 ] && [ -s "$work/burst.png" ] || fail "burstad of the advert ended with $code"

step "the studio, given the same files"
printf 'A\0B' >"$work/broken.ans"  # a NUL before the end mark
node tests/web/studio_test.mjs "$work/out" "$build/tools/pagec" --page="$work/art.ans" --tune="$work/tune.hsc" \
  --font="$work/font.psf" --title="$title" --name=Nightfall --number=555-0199 --broken="$work/broken.ans" ||
  fail "the studio does not make the advert make advert makes"
hostile_runs

step "ours, when nothing is given"
make -s advert OUT="$work/ours" >/dev/null 2>&1 || fail "make advert of ours failed"
code=0
"$work/ours/pageview" --video=none --max-frames=151 --snapshot="150:$work/ours.png" || code=$?
code_build=0
"$build/pageview" --video=none --max-frames=151 --snapshot="150:$work/build.png" || code_build=$?
[ $code = 124 ] && [ $code_build = 124 ] && cmp -s "$work/ours.png" "$work/build.png" ||
  fail "make advert with nothing given does not show our page"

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
  # One line of ours (and make's own line about the failed rule), nothing of cmake's or ninja's.
  [ "$(grep -vc '^make: \*\*\*' <<<"$out")" = 1 ] || fail "$what: more than one line: $out"
  hostile_runs
  cmp -s "$work/out/pageview" "$work/pageview.before" || fail "$what: OUT/pageview changed"
  cmp -s "$work/out/index.html" "$work/index.before" || fail "$what: OUT/index.html changed"
}
{ for _ in $(seq 310); do printf 'row\r\n'; done; } >"$work/tall.ans"
refused "art taller than the page" "the page holds 304" PAGE="$work/tall.ans"
refused "a name too wide" "the banner has room for 68" PAGE="$work/art.ans" NAME=SUPERCALIFRAGILISTIC NUMBER=555-0199
refused "a missing tune" "no such file" PAGE="$work/art.ans" TUNE="$work/none.hsc"
refused "a name without a number" "NAME= needs NUMBER=" PAGE="$work/art.ans" NAME=Nightfall
refused "WEB= neither 1 nor 0" "WEB=yes: WEB=1 builds" PAGE="$work/art.ans" WEB=yes
refused "a page of a kind unknown" "make advert: PAGE=$work/art.png: not a page this build knows (.ans, .bin, .xb, .txt)" \
  PAGE="$work/art.png"
cp "$work/art.png" "$work/picture.ans"
refused "a picture renamed .ans" "make advert: PAGE=$work/picture.ans: 34 of its 41 bytes come after the end mark" \
  PAGE="$work/picture.ans"
refused "a name that is shell text" "make advert: NAME=\$(touch pwned);a: the name" NAME='$(touch pwned);a' NUMBER=555-0142
refused "a title too long" "make advert: TITLE=$(printf '=%.0s' {1..61}): 61 characters; the status line has room for 60" \
  TITLE="$(printf '=%.0s' {1..61})"
echo "check-advert: all well"
