#!/usr/bin/env bash
# The browser page's CPU share against the native window's, both with sound (bench/web.mjs).
#
#   bench/web.sh [BUILD_WEB] [BUILD]   (defaults: build-web, build; BENCH_SECONDS=20 a run,
#                                       BENCH_PAIRS=3, BENCH_PROGRAMS="pageview burstad")
#
# Needs the pages (make web), the native programs (make build), chromium, Xvfb and node.
set -euo pipefail
cd "$(dirname "$0")/.."
web=${1:-build-web}
build=${2:-build}
for tool in Xvfb chromium node; do
  command -v "$tool" >/dev/null || { echo "web.sh: $tool is needed" >&2; exit 1; }
done
for file in "$web/pageview.html" "$web/burstad.html" "$build/pageview" "$build/burstad"; do
  [ -e "$file" ] || { echo "web.sh: $file is not built (make web, make build)" >&2; exit 1; }
done
exec node bench/web.mjs "$web" "$build"
