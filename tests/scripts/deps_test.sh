#!/usr/bin/env bash
# scripts/deps.sh against a stand-in apt: it says what apt will install and which installed
# packages apt upgrades with them before it installs anything, and without root it only says so.
set -euo pipefail
deps=$(cd "$(dirname "$0")/../.." && pwd)/scripts/deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
# Nothing is installed.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
# sudo that never has a password at hand.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$FAKE_UID"
STUB
# apt-get: a simulation plans one new package and one upgrade; a real install notes whether the
# upgrade had been named on stderr by then.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
case "$*" in
  update*) ;;
  *install\ -s*)
    echo "NOTE: This is only a simulation!"
    echo "Inst libfresh1 (1.0-1 Debian:12/stable [amd64])"
    echo "Inst systemd [252.30-1] (252.33-1 Debian-Security:12/stable-security [amd64])"
    echo "Conf libfresh1 (1.0-1 Debian:12/stable [amd64])" ;;
  *install*)
    if grep -q "upgrades 1 installed packages: systemd" "$ERR"; then echo said >>"$LOG"; else echo unsaid >>"$LOG"; fi ;;
esac
STUB
chmod +x "$work/bin"/*

run() {  # UID: runs deps.sh build with the stand-ins, stderr in $work/err, calls in $work/log
  : >"$work/log"
  FAKE_UID=$1 ERR="$work/err" LOG="$work/log" PATH="$work/bin:$PATH" bash "$deps" build 2>"$work/err"
}

run 0 || fail "deps.sh failed as root: $(cat "$work/err")"
grep -q "installs 1 packages in all: libfresh1" "$work/err" || fail "the new package is not named: $(cat "$work/err")"
[ "$(cat "$work/log")" = said ] || fail "apt installed before the upgrade of systemd was named: $(cat "$work/log")"

if run 1000; then fail "deps.sh succeeded without root"; fi
grep -q "upgrades 1 installed packages: systemd" "$work/err" || fail "without root the upgrade is not named: $(cat "$work/err")"
grep -q "sudo apt-get install -y " "$work/err" || fail "without root the command is not named: $(cat "$work/err")"
[ ! -s "$work/log" ] || fail "without root apt installed something"
echo "deps.sh: ok"
