#!/usr/bin/env bash
# Speed of headless recording: the whole tune of pageview (8400 frames, about 120 s of machine
# time) on the virtual clock, written as a WAV alone and then recorded in each format.
#
#   bench/record.sh [BUILD]        (default: build; RECORD_FORMATS="mp4 mkv webm gif")
#
# Each line gives the wall-clock time, the CPU time (user + system, all threads) and the wall
# time as a share of the machine time; the goal for mp4 is under a third (33%).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
formats=${RECORD_FORMATS:-mp4 mkv webm gif}
frames=8400
machine_seconds=$(awk -v f=$frames 'BEGIN { printf "%.2f", f * 900 * 449 / 28322000 }')
[ -x "$build/pageview" ] || { echo "record.sh: $build/pageview is not built" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs pageview with the given output option and prints one line about it.
measure() {
  local name=$1 option=$2 times
  times=$( { TIMEFORMAT="%R %U %S"; time "$build/pageview" --video=none --max-frames=$frames "$option" \
             >/dev/null 2>&1 || true; } 2>&1 | tail -n 1)
  awk -v n="$name" -v t="$times" -v m="$machine_seconds" \
    'BEGIN { split(t, x, " ");
             printf "%-5s wall %6.2f s  cpu %6.2f s  %5.1f%% of %s s of machine time\n", n, x[1], x[2] + x[3], 100 * x[1] / m, m }'
}

echo "pageview, $frames frames headless, $(nproc) cores"
measure wav "--wav=$out/tune.wav"
for format in $formats; do
  measure "$format" "--record=$out/tune.$format"
  [ -s "$out/tune.$format" ] || echo "record.sh: no $format was written" >&2
  stat -c %s "$out/tune.$format" | awk '{ printf "      %.1f MB\n", $1 / 1e6 }'
done
