#!/usr/bin/env bash
# Makes sure a file of one of Debian's source packages is in build-web-src/, and prints its path
# relative to the project's folder. The browser build compiles a few files of two of them: the
# OPL chip core of libadplug's (scripts/chip-source.sh) and zlib's inflate (scripts/build-web.sh);
# the rest of each package is not used.
#
#   scripts/deb-source.sh PACKAGE FILE      e.g.  scripts/deb-source.sh zlib inflate.c
#
# PACKAGE is the source package's name, FILE a path inside its source folder (PACKAGE-VERSION/).
# Once fetched it is reused. When apt knows no deb-src entry, one is added for Debian bookworm,
# /etc/apt/sources.list.d/korventa-src.sources, with the URIs, components and key of the
# bookworm entry in /etc/apt/sources.list.d/debian.sources.
set -eu
if [ $# -ne 2 ] || [ -z "$1" ] || [ -z "$2" ]; then
  echo "usage: scripts/deb-source.sh PACKAGE FILE" >&2
  exit 2
fi
package=$1
file=$2
cd "$(dirname "$0")/.."
dest=build-web-src
me="deb-source ($package)"

# The newest fetched source folder that has FILE (PACKAGE-VERSION: a version starts with a digit).
find_core() {
  local folder found=""
  for folder in "$dest/$package"-[0-9]*/; do
    [ -f "$folder$file" ] && found=$folder$file
  done
  echo "$found"
}

core=$(find_core)
if [ -n "$core" ]; then
  echo "$core"
  exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "$me: apt-get is needed to fetch Debian's source package $package." >&2
  echo "Put its source folder ($package-VERSION, with $file) in $dest/ by hand." >&2
  exit 1
fi
if ! command -v dpkg-source >/dev/null 2>&1; then
  echo "$me: dpkg-source is missing: run  bash scripts/deps.sh web" >&2
  exit 1
fi
. scripts/as-root.sh

has_deb_src() {
  grep -Eqs '^[[:space:]]*(Types:.*[[:space:]]deb-src([[:space:]]|$)|deb-src[[:space:]])' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

if ! has_deb_src; then
  main=/etc/apt/sources.list.d/debian.sources
  # The first stanza of debian.sources whose Suites name bookworm, its fields as they are.
  entry=$(awk '
    BEGIN { RS = ""; FS = "\n" }
    {
      types = uris = suites = comps = key = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/) types = $i
        else if ($i ~ /^URIs:/) uris = $i
        else if ($i ~ /^Suites:/) suites = $i
        else if ($i ~ /^Components:/) comps = $i
        else if ($i ~ /^Signed-By:/) key = $i
      }
      if (types ~ /[[:space:]]deb([[:space:]]|$)/ && suites ~ /[[:space:]]bookworm([[:space:]]|$)/ && uris != "") {
        print "Types: deb-src"; print uris; print "Suites: bookworm"
        if (comps != "") print comps; else print "Components: main"
        if (key != "") print key
        exit
      }
    }' "$main" 2>/dev/null || true)
  if [ -z "$entry" ]; then
    echo "$me: apt has no deb-src entry and $main has no bookworm entry to copy;" >&2
    echo "add a deb-src line for Debian bookworm main to apt's sources, then run this again." >&2
    exit 1
  fi
  if [ "$sudo" = none ]; then
    echo "$me: apt has no deb-src entry. As root, write this to" >&2
    echo "/etc/apt/sources.list.d/korventa-src.sources, run apt-get update, then run this again:" >&2
    printf '%s\n' "$entry" >&2
    exit 1
  fi
  echo "Adding /etc/apt/sources.list.d/korventa-src.sources (deb-src for bookworm)" >&2
  printf '%s\n' "$entry" | $sudo tee /etc/apt/sources.list.d/korventa-src.sources >/dev/null
fi

export DEBIAN_FRONTEND=noninteractive
# Without root the package lists are taken as they are.
[ "$sudo" = none ] || $sudo apt-get update -qq >&2 || true

mkdir -p "$dest"
# Fetched into a fresh folder first, so that an interrupted fetch never looks complete.
work=$(mktemp -d "$dest/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get source -qq "$package" >&2); then
  echo "$me: apt-get source $package failed" >&2
  [ "$sudo" != none ] || echo "(run apt-get update as root, then this again)" >&2
  exit 1
fi
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
if [ -z "$folder" ] || [ ! -f "$folder/$file" ]; then
  echo "$me: the $package source package has no $file" >&2
  exit 1
fi
rm -rf "$dest/$(basename "$folder")"
mv "$folder" "$dest/"
core=$(find_core)
echo "$core"
