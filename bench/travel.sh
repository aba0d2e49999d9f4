#!/usr/bin/env bash
# What it takes to hand the two programs out: for pageview and burstad of a build folder, beside
# the same figures of a second build folder when one is given (an earlier build, say).
#
#   bench/travel.sh [BUILD] [OTHER_BUILD]        (default: build; RUNS=7)
#
#   as built     the program's size in the build folder
#   stripped     its size without its symbols, as `make advert` hands it out
#   libraries    shared objects loaded by a headless run of a few frames (the dynamic loader's
#                own account, LD_DEBUG=files), the C library and the loader among them
#   max RSS      the most resident memory of a headless run of 700 frames (10 s of machine time)
#   first frame  from start to the end of a run of one frame (--max-frames=1), the median of RUNS
#
# Goals: a stripped pageview of at most 1.5 MB, at most 60 libraries, at most 12 MB resident,
# and a first frame no later than the earlier build's.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
other=
[ -n "${2:-}" ] && other=$(cd "$2" && pwd)
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for folder in "$build" $other; do
  for program in pageview burstad; do
    [ -x "$folder/$program" ] || { echo "travel.sh: $folder/$program is not built" >&2; exit 1; }
  done
done

size_kb() {  # FILE
  stat -c %s -- "$1" | awk '{ printf "%.0f", $1 / 1024 }'
}

stripped_kb() {  # PROGRAM
  strip -o "$work/stripped" -- "$1"
  size_kb "$work/stripped"
}

libraries() {  # PROGRAM
  rm -f "$work"/loader.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader" "$1" --video=none --max-frames=3 >/dev/null 2>&1 || true
  cat "$work"/loader.* | grep -o 'file=[^ ]*' | sort -u | wc -l
}

max_rss_kb() {  # PROGRAM
  /usr/bin/time -f %M -o "$work/time" "$1" --video=none --max-frames=700 >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}

first_frame_ms() {  # PROGRAM
  local i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$1" --video=none --max-frames=1 >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

row() {  # NAME UNIT VALUE [OTHER_VALUE]
  if [ -n "$other" ]; then
    printf '  %-12s %10s %-3s %10s %-3s\n' "$1" "$3" "$2" "$4" "$2"
  else
    printf '  %-12s %10s %-3s\n' "$1" "$3" "$2"
  fi
}

echo "travel.sh: $build${other:+ beside $other}, $(nproc) cores"
for program in pageview burstad; do
  echo "$program"
  if [ -n "$other" ]; then printf '  %-12s %14s %14s\n' "" "this build" "the other"; fi
  a=$build/$program
  b=${other:+$other/$program}
  row "as built" KB "$(size_kb "$a")" "${b:+$(size_kb "$b")}"
  row stripped KB "$(stripped_kb "$a")" "${b:+$(stripped_kb "$b")}"
  row libraries "" "$(libraries "$a")" "${b:+$(libraries "$b")}"
  row "max RSS" KB "$(max_rss_kb "$a")" "${b:+$(max_rss_kb "$b")}"
  row "first frame" ms "$(first_frame_ms "$a")" "${b:+$(first_frame_ms "$b")}"
done
