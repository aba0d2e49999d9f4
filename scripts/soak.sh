#!/usr/bin/env bash
# A long headless run of both programs on the virtual clock: pageview for 1,000,000 frames under
# random scrolling keys, burstad for 500,000 frames. Prints each one's resident memory early in
# the run and near its end (and its peak), its time and its exit code; fails when a program
# ends any other way than at its frame limit (exit code 124).
#
#   scripts/soak.sh [BUILD] [PAGEVIEW_FRAMES] [BURSTAD_FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pageview_frames=${2:-1000000}
burstad_frames=${3:-500000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for program in pageview burstad; do
  [ -x "$build/$program" ] || { echo "soak: $build/$program is not built (make build)" >&2; exit 2; }
done

# Random presses of pageview's scrolling keys, each held for 1 to 300 frames, about one every
# 500 frames; never Esc, which would end the page. One event a line, FRAME:+KEY and FRAME:-KEY.
keys=$scratch/pageview.keys
awk -v frames="$pageview_frames" -v seed="${SOAK_SEED:-1}" 'BEGIN {
  srand(seed); split("Up Down PgUp PgDn Home End Left Right Space Enter", names, " ")
  for (frame = 1 + int(rand() * 500); frame < frames; frame += 1 + int(rand() * 1000)) {
    key = names[1 + int(rand() * 4)]
    if (rand() < 0.1) key = names[5 + int(rand() * 6)]  # keys the page takes no notice of
    hold = 1 + int(rand() * 300)
    print frame ":+" key
    print frame + hold ":-" key
    frame += hold
  }
}' >"$keys"

# VmRSS (or VmHWM) of a process in kB, empty once it is gone.
memory() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$1/status" 2>/dev/null || true; }

soak() {
  local program=$1 frames=$2
  shift 2
  local start end early="" late="" peak="" status=0
  start=$(date +%s%N)
  "$build/$program" --video=none --max-frames="$frames" "$@" &
  local pid=$!
  sleep 0.2
  early=$(memory "$pid" VmRSS)
  while kill -0 "$pid" 2>/dev/null; do
    local rss hwm
    rss=$(memory "$pid" VmRSS)
    hwm=$(memory "$pid" VmHWM)
    [ -n "$rss" ] && late=$rss
    [ -n "$hwm" ] && peak=$hwm
    sleep 0.25
  done
  wait "$pid" || status=$?
  end=$(date +%s%N)
  local tenths=$(( (end - start) / 100000000 ))
  printf '%-8s %7d frames in %3d.%d s, exit code %d; RSS %s kB early, %s kB near the end, peak %s kB\n' \
    "$program" "$frames" $((tenths / 10)) $((tenths % 10)) "$status" "${early:-?}" "${late:-?}" "${peak:-?}"
  if [ "$status" -ne 124 ]; then
    echo "soak: $program ended with exit code $status before its $frames frames" >&2
    return 1
  fi
}

echo "soak: $(grep -c ':+' "$keys") random key presses for pageview"
soak pageview "$pageview_frames" --keys=@"$keys"
soak burstad "$burstad_frames" --time-of-day=12:00:00.00
