#!/usr/bin/env bash
# The build as packagers and newcomers meet it, checked end to end (CI runs this after the tests):
#   - Release builds with GCC and clang, and a clang Debug build, warning-free, their tests passing;
#   - `cmake --install` with DESTDIR and --prefix: programs, tools, man pages, README and pictures;
#   - `cpack -G DEB`: a package holding /usr/bin/pageview and naming the libraries it needs (not
#     FFmpeg's, not libadplug), and korventa-record with the recording module and FFmpeg's;
#   - `make run` on a fresh clone builds the program it runs and no test, benchmark or other program;
#     a run that ends at --max-frames (124) passes, a program's failure fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/deps.sh ci

step() { printf '\n== %s\n' "$*"; }
fail() { echo "check-build: $*" >&2; exit 1; }

build_and_test() {  # FOLDER COMPILER BUILD_TYPE
  local folder=$1 cxx=$2 type=$3
  step "$cxx $type: build and test"
  CXX=$cxx cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=ON -DKORVENTA_WERROR=ON >/dev/null
  cmake --build "$folder" -j "$jobs"
  (cd "$folder" && ctest --output-on-failure -j "$jobs")
}

build_and_test "$work/gcc-release" g++ Release
build_and_test "$work/clang-release" clang++ Release
build_and_test "$work/clang-debug" clang++ Debug

step "install with DESTDIR"
DESTDIR="$work/stage" cmake --install "$work/gcc-release" >/dev/null
for f in bin/pageview bin/burstad bin/fontc bin/pagec bin/tunec bin/bannerc bin/titlec bin/hsclist bin/hscrender \
         share/man/man1/pageview.1.gz share/man/man1/burstad.1.gz share/man/man1/fontc.1.gz \
         share/man/man1/pagec.1.gz share/man/man1/tunec.1.gz share/man/man1/bannerc.1.gz share/man/man1/titlec.1.gz \
         share/man/man1/hsclist.1.gz share/man/man1/hscrender.1.gz \
         share/doc/korventa/README.md share/doc/korventa/docs/burstad.png; do
  [ -e "$work/stage/usr/$f" ] || fail "the install lacks /usr/$f"
done
for page in "$work"/stage/usr/share/man/man1/*.1.gz; do
  problems=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1 || true)
  [ -z "$problems" ] || fail "$(basename "$page"): $problems"
done
version=$("$work/stage/usr/bin/pageview" --version)
[[ $version == "pageview "* ]] || fail "the installed pageview does not start: $version"
# The installed program finds its recording module from its own folder, wherever the tree is.
status=0
env -u KORVENTA_RECORD_DIR "$work/stage/usr/bin/pageview" --video=none --audio=off --max-frames=3 \
  --record="$work/installed.gif" || status=$?
[ "$status" = 124 ] && [ -s "$work/installed.gif" ] || fail "the installed pageview cannot record (exit code $status)"
[ -z "$(find "$work/stage" -path '*test*' -o -name '*bench*')" ] || fail "the install holds tests or benchmarks"

step "install with --prefix"
cmake --install "$work/gcc-release" --prefix "$work/opt" >/dev/null
[ -x "$work/opt/bin/burstad" ] && [ -e "$work/opt/share/man/man1/burstad.1.gz" ] || fail "--prefix was not honoured"

step "Debian packages"
(cd "$work/gcc-release" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/gcc-release/korventa_*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/pageview$' <<<"$contents" || fail "the package lacks /usr/bin/pageview"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libpng libstdc++; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
# The chip emulator is linked in, and FFmpeg is the recording module's alone.
for lib in libadplug libavcodec libavformat; do
  grep -q "$lib" <<<"$depends" && fail "the package depends on $lib: $depends"
done
echo "$(basename "$deb"): Depends: $depends"
record_deb=$(ls "$work"/gcc-release/korventa-record_*.deb)
dpkg-deb -c "$record_deb" | grep -q '/korventa/korventa-record\.so$' || fail "korventa-record lacks the recording module"
record_depends=$(dpkg-deb -f "$record_deb" Depends)
for lib in libavcodec libavformat libswresample libavutil; do
  grep -q "$lib" <<<"$record_depends" || fail "korventa-record does not depend on $lib: $record_depends"
done
echo "$(basename "$record_deb"): Depends: $record_depends"

step "make run on a fresh clone"
git clone -q "$source" "$work/clone"
make -C "$work/clone" run ARGS=--version >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "make run failed"; }
grep -q '^pageview ' "$work/run.log" || fail "make run did not start pageview"
built=$(find "$work/clone/build" -type f -perm -u+x \( -name '*_test*' -o -name '*_tests' -o -name '*_bench' -o -name burstad \))
[ -z "$built" ] || fail "make run built more than it runs: $built"
echo "make run built pageview alone"
make -C "$work/clone" run ARGS="--video=none --max-frames=2" >"$work/run.log" 2>&1 ||
  { cat "$work/run.log"; fail "make run failed on a run that ended at --max-frames (exit code 124)"; }
if make -C "$work/clone" run ARGS=--no-such-option >"$work/run.log" 2>&1; then
  fail "make run took a program's failure for success"
fi
echo "make run: 124 passes, other codes fail"
step "all build checks passed"
