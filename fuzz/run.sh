#!/usr/bin/env bash
# Runs the fuzz targets of a build: each over its seed corpus (fuzz/corpus/NAME), then on new
# inputs for SECONDS seconds, JOBS targets at a time. New inputs are kept in BUILD/fuzz/corpus/NAME
# (never in the tree), the log in BUILD/fuzz/logs/NAME.log, and a crashing input in
# BUILD/fuzz/crashes/NAME/. A crash fails the run, naming the target and the input.
#
#   fuzz/run.sh BUILD SECONDS [JOBS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/run.sh BUILD SECONDS [JOBS] [NAME...]}
seconds=${2:?usage: fuzz/run.sh BUILD SECONDS [JOBS] [NAME...]}
jobs=${3:-2}
shift $(( $# < 3 ? $# : 3 ))

# NAME, the longest input in bytes, the memory limit in MB.
targets=(
  "page_unpack    50000 1024"
  "hsc_player     65536 1024"
  "module_player   8192 1536"
  "keyscript       4096 1024"
  "host_options    2048 1024"
  "terminal_input  2048 1024"
  "page_source    16384 1024"
  "font_source     8192 1024"
  "banner_source   4096 1024"
  "tune_source    16384 1024"
  "tune_list      16384 1024"
  "font_file      16384 1024"
  "art_import     65536 1024"
)

run_one() {
  local name=$1 max_len=$2 rss=$3
  local out=$build/fuzz
  mkdir -p "$out/corpus/$name" "$out/crashes/$name" "$out/logs" fuzz/corpus/"$name"
  local limit=(-max_total_time="$seconds")
  [ "$seconds" -eq 0 ] && limit=(-runs=0)  # the seeds only
  local status=0
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$build/fuzz/fuzz_$name" "${limit[@]}" -max_len="$max_len" -rss_limit_mb="$rss" -timeout=20 \
    -artifact_prefix="$out/crashes/$name/" -print_final_stats=1 \
    "$out/corpus/$name" "fuzz/corpus/$name" >"$out/logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$out/logs/$name.status"
}

want=("$@")
selected=()
for t in "${targets[@]}"; do
  read -r name _ _ <<<"$t"
  if [ ${#want[@]} -eq 0 ] || [[ " ${want[*]} " == *" $name "* ]]; then selected+=("$t"); fi
done
[ ${#selected[@]} -gt 0 ] || { echo "fuzz/run.sh: no such target: ${want[*]}" >&2; exit 2; }

for t in "${selected[@]}"; do
  read -r name _ _ <<<"$t"
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "fuzz/run.sh: $build/fuzz/fuzz_$name is not built" >&2; exit 2; }
  rm -f "$build/fuzz/logs/$name.status"
done

echo "fuzzing ${#selected[@]} targets, ${seconds}s each after their seeds, $jobs at a time"
for t in "${selected[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  # shellcheck disable=SC2086
  run_one $t &
done
wait

failed=0
summary=()
for t in "${selected[@]}"; do
  read -r name _ _ <<<"$t"
  log=$build/fuzz/logs/$name.log
  status=$(cat "$build/fuzz/logs/$name.status" 2>/dev/null || echo "?")
  if [ "$status" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: ok, ${runs:-?} inputs, corpus $(ls "$build/fuzz/corpus/$name" | wc -l) new + $(ls "fuzz/corpus/$name" | wc -l) seeds"
  else
    failed=1
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "fuzz_$name: FAILED (exit code $status), input: ${input:-none written}, log: $log"
    grep -m 5 -E "ERROR:|property does not hold|runtime error|SUMMARY" "$log" | sed 's/^/  /' || true
    summary+=("fuzz_$name crashed; input: ${input:-none written}")
  fi
done
if [ $failed -ne 0 ]; then
  printf 'fuzz: %s\n' "${summary[@]}" >&2
  echo "fuzz: run one again with $build/fuzz/fuzz_NAME INPUT" >&2
fi
exit $failed
