#!/usr/bin/env bash
# Renders the pictures the README shows into docs/, headless and repeatable.
set -euo pipefail
build=${1:-build}
mkdir -p docs
# pageview: the first window after the opening flash, then two later parts of the page, reached
# with PgDn glides (25 rows each) through the same buffer.
"$build/pageview" --video=none \
  --snapshot=140:docs/pageview-top.png \
  --keys="150:+PgDn;151:-PgDn;180:+PgDn;181:-PgDn;210:+PgDn;211:-PgDn;240:+PgDn;241:-PgDn;300:+Esc" \
  --snapshot=275:docs/pageview-boards.png >/dev/null
"$build/pageview" --video=none \
  --keys="150:+PgDn;440:-PgDn;500:+Esc" \
  --snapshot=470:docs/pageview-end.png >/dev/null
# burstad, a few seconds in.
"$build/burstad" --video=none --time-of-day=12:00:00.00 \
  --snapshot=200:docs/burstad.png --keys=300:+Space >/dev/null
echo "screenshots written to docs/"
