#!/usr/bin/env bash
# Digests of everything a fixed set of runs writes: snapshots, traces, WAV, DRO and the recordings
# of both programs, and what hscrender renders. A change that must not change what the programs
# write (a rearrangement of the host, say) is checked by running this before and after and
# comparing the two listings:
#
#   scripts/output-digests.sh build > before.txt
#   ...the change, the build again...
#   scripts/output-digests.sh build > after.txt && diff before.txt after.txt
#
# Snapshots, traces, WAV and DRO files are digested as bytes. A recording is digested as a player
# decodes it (tests/e2e/media_digest: every picture with its time, and the sound), since its bytes
# name the encoder's version. BUILD is a build with its tests (make test), which holds media_digest.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
digest=$build/tests/e2e/media_digest
for f in "$build/pageview" "$build/burstad" "$build/tools/hscrender" "$build/gen/tune.hsc" "$digest"; do
  [ -e "$f" ] || { echo "output-digests: $f is missing (make test builds it)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# run NAME PROGRAM ARGS...: one headless run; its exit code is part of what is compared.
run() {
  local name=$1 program=$2
  shift 2
  local code=0
  "$build/$program" --video=none "$@" >"$name.out" 2>"$name.err" || code=$?
  echo "$name exit $code"
}

pageview_keys="150:+Down;190:-Down;230:+PgDn;231:-PgDn;300:+Up;330:-Up;360:+PgUp;361:-PgUp;420:+End;421:-End"
run pageview-files pageview --keys="$pageview_keys;700:+Esc" --snapshot=140:p140.png --snapshot=250:p250.png \
  --snapshot=750:p750.png --trace=p.trace --wav=p.wav --dro=p.dro
run pageview-credit pageview --max-frames=5 --trace=credit.trace /#
run burstad-files burstad --time-of-day=12:00:00.00 --keys=300:+Space --snapshot=1:b1.png --snapshot=200:b200.png \
  --trace=b.trace --wav=b.wav --dro=b.dro
run burstad-break burstad --time-of-day=23:59:59.50 --keys="100:+Ctrl;101:+Break" --trace=break.trace
for ext in mp4 mkv webm gif; do
  run "pageview-$ext" pageview --keys="$pageview_keys" --max-frames=500 --record="p.$ext"
  run "burstad-$ext" burstad --time-of-day=06:30:00.00 --max-frames=300 --record="b.$ext"
done
mkfifo pipe.mp4
cat pipe.mp4 >piped.mp4 &
run pageview-pipe pageview --keys="$pageview_keys" --max-frames=300 --record=pipe.mp4
wait
code=0
"$build/tools/hscrender" "$build/gen/tune.hsc" render.wav --seconds 20 --dro render.dro >/dev/null 2>&1 || code=$?
echo "hscrender exit $code"

for f in *.png *.trace *.wav *.dro *.out *.err; do
  echo "$f $(sha256sum <"$f" | cut -d' ' -f1)"
done
for f in p.mp4 p.mkv p.webm p.gif b.mp4 b.mkv b.webm b.gif piped.mp4; do
  "$digest" "$f" | sed "s|^|$f |"
done
