#!/usr/bin/env bash
# Makes sure the source of the OPL chip core (nukedopl.c from Debian's source package of libadplug)
# is in build-web-src/, and prints its path relative to the project's folder. The browser build
# compiles that one file; the rest of the package is not used.
#
#   scripts/chip-source.sh
set -eu
exec bash "$(dirname "$0")/deb-source.sh" adplug src/nukedopl.c
