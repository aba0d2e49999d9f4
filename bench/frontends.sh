#!/usr/bin/env bash
# CPU share of the programs on the real clock, with sound, in each front end.
#
#   bench/frontends.sh [BUILD]        (default: build; BENCH_SECONDS=30 per measurement)
#
# Each program runs for a settling second, then its CPU time (user + system, from
# /proc/PID/stat) is taken over BENCH_SECONDS and shown as a share of one core:
#
#   headless            pageview --video=none --clock=real             goal < 2%
#   headless, chip      the same rendering the chip's sound (--wav)    (for reference)
#   window, at rest     pageview in a window under Xvfb                goal < 8%
#   window, burstad     burstad in a window, against bare_sdl_window   goal < 1.2x
#   terminal, at rest   pageview --video=terminal in a tmux pane       goal < 5%
#
# Sound goes to SDL's "disk" driver into /dev/null, which asks for samples at the real rate
# like a sound card, unless SDL_AUDIODRIVER names another. Needs Xvfb and tmux.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${BENCH_SECONDS:-30}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-/dev/null}
ticks=$(getconf CLK_TCK)

for tool in Xvfb tmux; do
  command -v "$tool" >/dev/null || { echo "frontends.sh: $tool is needed" >&2; exit 1; }
done
for program in pageview burstad bench/bare_sdl_window; do
  [ -x "$build/$program" ] || { echo "frontends.sh: $build/$program is not built" >&2; exit 1; }
done

cpu_ticks() {  # user + system time of a process, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# measure PID: the share of one core the process used over $seconds, in percent.
measure() {
  local pid=$1
  sleep 1
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}

stop() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

report() {  # name, share, goal
  printf '%-20s %6s%%   %s\n' "$1" "$2" "$3"
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; tmux kill-session -t frontends-bench 2>/dev/null || true' EXIT

# Headless on the real clock.
"$build/pageview" --video=none --clock=real >/dev/null 2>"$logs/headless" &
pid=$!
report "headless" "$(measure $pid)" "goal < 2%"
stop $pid
"$build/pageview" --video=none --clock=real --wav=/dev/null >/dev/null 2>"$logs/headless-chip" &
pid=$!
report "headless, chip" "$(measure $pid)" "(the FM chip rendered in step)"
stop $pid

# A display of our own.
exec 3>"$logs/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>"$logs/xvfb" &
xvfb=$!
for _ in $(seq 50); do [ -s "$logs/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$logs/display")"

"$build/pageview" --video=window 2>"$logs/window" &
pid=$!
report "window, at rest" "$(measure $pid)" "goal < 8%"
stop $pid

"$build/burstad" --video=window 2>"$logs/burstad" &
pid=$!
ours=$(measure $pid)
stop $pid
"$build/bench/bare_sdl_window" $((seconds + 2)) 2>"$logs/bare" &
pid=$!
bare=$(measure $pid)
stop $pid
report "window, burstad" "$ours" "bare SDL2 program: $bare% ($(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'), goal < 1.2x)"
unset DISPLAY

# A terminal of our own.
tmux new-session -d -s frontends-bench -x 100 -y 30 \
  "exec env SDL_AUDIODRIVER=$SDL_AUDIODRIVER SDL_DISKAUDIOFILE=$SDL_DISKAUDIOFILE $build/pageview --video=terminal 2>$logs/terminal"
sleep 0.5
pid=$(tmux display -p -t frontends-bench '#{pane_pid}')
report "terminal, at rest" "$(measure "$pid")" "goal < 5%"
kill -TERM "$pid" 2>/dev/null || true

rm -f "$logs/display"
for log in "$logs"/*; do
  [ -s "$log" ] && grep -v '^$' "$log" | sed "s|^|$(basename "$log"): |" >&2 || true
done
