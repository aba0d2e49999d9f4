#!/usr/bin/env bash
# The cost of recording against FFmpeg's command line encoding the same pictures with the same
# settings: pageview's whole tune (8400 frames, about 120 s of machine time) to MP4 on the
# virtual clock, CPU time (user + system, all threads) of each side.
#
#   bench/record-vs-ffmpeg.sh [BUILD] [PAIRS]     (default: build 3; needs `make bench` built,
#                                                  and ffmpeg: scripts/deps.sh bench)
#
# The same pictures: pageview runs once with the recording module of bench/ in place of ours
# (record_dump_module.cpp, loaded through KORVENTA_RECORD_DIR). It writes what our recorder hands
# its encoders, into one lossless NUT file: every picture it encodes (the frames that look
# different from the one before, and the last one again at the end) as the 1440x1080 YUV 4:2:0
# picture our video encoder gets, with its exact machine-time timestamp, and the sound card's
# 48 kHz samples from the first frame on. FFmpeg's command line encodes those with our settings:
# x264 at preset superfast, crf 20, a keyframe every 300 frames at most, no B-frames, force-cfr,
# its threads as libavcodec chooses (as ours), every timestamp kept; the sound as 160 kb/s AAC;
# into an MP4 with its index first. So FFmpeg converts no picture at all: everything our side
# does besides encoding (running the machine, drawing and converting its pictures) counts
# against it. Reading the NUT file (about 5.3 GB, from the page cache) costs FFmpeg a little.
#
# FFMPEG_SCALES=1 gives FFmpeg the machine's own 720x400 RGB pictures instead, to enlarge and
# convert as our recorder once did (nearest neighbour to 1440x800, then bilinear to 1440x1080
# with the BT.709 conversion, in libswscale): a gentler comparison, not the goal's.
#
# The two run one after the other, PAIRS times; each pair's line gives both CPU times and their
# ratio, and the last lines the median ratio with its spread (lowest and highest), and the wall
# times.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
pairs=${2:-3}
frames=8400
[ -x "$build/pageview" ] || { echo "record-vs-ffmpeg.sh: $build/pageview is not built" >&2; exit 1; }
dump_dir=$build/bench/record-dump
[ -f "$dump_dir/korventa-record.so" ] || {
  echo "record-vs-ffmpeg.sh: $dump_dir/korventa-record.so is not built (make bench)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "record-vs-ffmpeg.sh: no ffmpeg (bash scripts/deps.sh bench)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The pictures and sound our recorder encodes. The module writes NUT whatever the extension.
scales=${FFMPEG_SCALES:-0}
KORVENTA_DUMP_NATIVE=$scales KORVENTA_RECORD_DIR=$dump_dir "$build/pageview" --video=none --max-frames=$frames --record="$out/pictures.mkv" \
  >/dev/null 2>&1 || [ $? -eq 124 ]
pictures=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets,width,height \
           -of csv=p=0 "$out/pictures.mkv")
filters=()
[ "$scales" = 1 ] && filters=(-vf "scale=1440:800:flags=neighbor,scale=1440:1080:flags=bilinear:out_color_matrix=bt709:out_range=tv,format=yuv420p")

# Prints "user+system wall" in seconds for the command.
cpu() {
  local times
  times=$( { TIMEFORMAT="%U %S %R"; time "$@" >/dev/null 2>&1 || true; } 2>&1 | tail -n 1)
  awk -v t="$times" 'BEGIN { split(t, x, " "); printf "%.2f %.2f\n", x[1] + x[2], x[3] }'
}

ours() { "$build/pageview" --video=none --max-frames=$frames --record="$out/ours.mp4"; }
theirs() {
  ffmpeg -nostdin -v error -y -i "$out/pictures.mkv" "${filters[@]}" \
    -fps_mode passthrough -enc_time_base:v -1 \
    -c:v libx264 -preset superfast -crf 20 -g 300 -bf 0 -x264-params force-cfr=1 \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv \
    -c:a aac -b:a 160k -ar 48000 -ac 2 -movflags +faststart "$out/theirs.mp4"
}

echo "pageview, $frames frames to MP4; ffmpeg encodes the same pictures (width,height,count: $pictures); $(nproc) cores"
ratios=()
for i in $(seq 1 "$pairs"); do
  read -r our_cpu our_wall < <(cpu ours)
  read -r their_cpu their_wall < <(cpu theirs)
  ratio=$(awk -v a="$our_cpu" -v b="$their_cpu" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  printf "pair %d: ours cpu %6.2f s (wall %6.2f s)  ffmpeg cpu %6.2f s (wall %6.2f s)  ratio %s\n" \
    "$i" "$our_cpu" "$our_wall" "$their_cpu" "$their_wall" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "median ratio %.2fx [%.2f-%.2f] over %d pairs\n", m, r[1], r[NR], NR }'
ls -l "$out/ours.mp4" "$out/theirs.mp4" | awk '{ printf "%s %.1f MB\n", $NF, $5 / 1e6 }' | sed "s|$out/||"
