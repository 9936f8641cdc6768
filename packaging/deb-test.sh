#!/usr/bin/env bash
# Builds the Debian package of zelstat, installs it on this machine, checks
# the installed program, manual page and example server directory, runs the
# installed program on a copy of the example and removes the package again.
#
# Needs root (dpkg -i), cmake, g++, make and dpkg-dev (dpkg-shlibdeps).
# ZELSTAT_DEB_BUILD_DIR names the build directory (default build-deb).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELSTAT_DEB_BUILD_DIR:-$repo/build-deb}

fail() {
  echo "deb-test: FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run as root: the package is installed with dpkg -i"
if dpkg-query -W -f='${Status}' zelstat 2>/dev/null | grep -q 'ok installed'; then
  fail "a zelstat package is installed already; remove it first (dpkg -r zelstat)"
fi

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELSTAT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/zelstat_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/zelstat_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single .deb in $build"; fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "deb-test: built $(basename "$deb") (version $version)"

# What the package holds, whatever this machine's dpkg leaves out on install.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/zelstat ./usr/share/doc/zelstat/README.md ./usr/share/doc/zelstat/copyright \
            ./usr/share/zelstat/examples/server/ZELHEAD.DAT \
            ./usr/share/zelstat/examples/server/ZELFOOT.DAT \
            ./usr/share/zelstat/examples/server/zelstat.js \
            ./usr/share/zelstat/examples/server/GAME.DAT \
            ./usr/lib/systemd/system/zelstat@.service ./usr/lib/systemd/system/zelstat@.timer \
            ./usr/lib/systemd/system/zelstat-failed@.service; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -Eqx './usr/share/man/man1/zelstat\.1(\.gz)?' <<<"$contents" ||
  fail "the package lacks the manual page"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "the package has no Depends field"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelstat-deb.XXXXXX")
cleanup() {
  if dpkg-query -W -f='${Status}' zelstat 2>/dev/null | grep -q 'ok installed'; then
    dpkg -r zelstat >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

dpkg -i "$deb"
dpkg-query -W -f='${Status}' zelstat | grep -q 'ok installed' || fail "dpkg -i did not install it"

[ "$(command -v zelstat)" = /usr/bin/zelstat ] ||
  fail "zelstat on PATH is $(command -v zelstat || echo nothing), not /usr/bin/zelstat"
expected_version="zelstat ${version%-*} (screen and file formats of v1.02)"
[ "$(zelstat --version)" = "$expected_version" ] ||
  fail "zelstat --version printed '$(zelstat --version)', not '$expected_version'"
grep -q '^License: Expat$' /usr/share/doc/zelstat/copyright ||
  fail "/usr/share/doc/zelstat/copyright names no licence"
echo "deb-test: $(zelstat --version)"

if command -v man >/dev/null; then
  page=$(man -w zelstat) || fail "man -w zelstat finds no manual page"
elif [ -f /usr/share/man/man1/zelstat.1.gz ]; then
  page=/usr/share/man/man1/zelstat.1.gz
elif grep -qs 'path-exclude=*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  page="(left out by this machine's dpkg configuration; it is in the package)"
else
  fail "/usr/share/man/man1/zelstat.1.gz is not installed"
fi
echo "deb-test: manual page $page"

# A run of the installed program on a copy of the installed example.
examples=/usr/share/zelstat/examples/server
cp -r "$examples" "$scratch/server"
before=$(cd "$examples" && find . -type f -exec md5sum {} + | sort)
status=0
(cd "$scratch/server" && zelstat </dev/null >"$scratch/screen" 2>"$scratch/errors") || status=$?
[ "$status" -eq 0 ] || fail "zelstat on the example ended with status $status:
$(cat "$scratch/screen" "$scratch/errors")"
[ "$(tail -n 1 "$scratch/screen")" = "Done." ] || fail "the run did not end with Done.:
$(cat "$scratch/screen")"
grep -q '^Generating Statistics web page, sorting on Winning Team\.$' "$scratch/screen" ||
  fail "the run on the example wrote no pages:
$(cat "$scratch/screen")"
for name in zelstat.htm zelstat2.htm 1.DAT; do
  # Names in any letter case, as the program matches them.
  found=$(find "$scratch/server" -maxdepth 1 -type f -iname "$name" -size +0 -printf '%f\n')
  [ -n "$found" ] || fail "the run left no $name"
done
left=$(find "$scratch/server" -mindepth 1 -maxdepth 1 \( -iname 'zel.chk' -o -iname 'zel.tmp' \
  -o -iname 'data.tmp' -o -name '.*' \) -printf '%f ')
[ -z "$left" ] || fail "the run left scratch files: $left"
after=$(cd "$examples" && find . -type f -exec md5sum {} + | sort)
[ "$before" = "$after" ] || fail "the run changed the installed example"
echo "deb-test: the example run ended with Done. ($(grep -oi '<tr' "$scratch/server/zelstat.htm" | wc -l) table rows on zelstat.htm)"

# zelstat --init finds the installed example templates and script.
init_report=$(zelstat --init "$scratch/new") || fail "zelstat --init failed:
$init_report"
grep -qx "The example files came from $examples." <<<"$init_report" ||
  fail "zelstat --init did not take the installed examples:
$init_report"
for name in ZELHEAD.DAT ZELFOOT.DAT zelstat.js; do
  cmp -s "$examples/$name" "$scratch/new/$name" || fail "zelstat --init wrote another $name"
done
[ "$(od -An -c "$scratch/new/GAME.DAT" | tr -d ' \n')" = '0\r\n0\r\n0\r\n0\r\n' ] ||
  fail "zelstat --init wrote a GAME.DAT that is not four lines \" 0\" with CR LF"
echo "deb-test: zelstat --init took the templates from $examples"

# The systemd templates: valid units, and the service's command runs
# zelstat in the instance's directory as the directory's owner.
if command -v systemd-analyze >/dev/null; then
  instance=$(systemd-escape --path "$scratch/new")
  mkdir -p "$scratch/units"
  cp /usr/lib/systemd/system/zelstat@.service "$scratch/units/zelstat@$instance.service"
  cp /usr/lib/systemd/system/zelstat@.timer "$scratch/units/zelstat@$instance.timer"
  cp /usr/lib/systemd/system/zelstat-failed@.service \
    "$scratch/units/zelstat-failed@zelstat@$instance.service.service"
  verify=$(SYSTEMD_UNIT_PATH="$scratch/units:" systemd-analyze verify \
    "$scratch/units/zelstat@$instance.service" "$scratch/units/zelstat@$instance.timer" \
    "$scratch/units/zelstat-failed@zelstat@$instance.service.service" 2>&1 |
    grep -v -e 'Failed to open /proc' -e 'PID 1' -e 'not running' -e "Command 'man " -e '^$' || true)
  [ -z "$verify" ] || fail "systemd-analyze verify on the templates:
$verify"
fi
command=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p" /usr/lib/systemd/system/zelstat@.service |
  sed 's/%%/%/g')
[ -n "$command" ] || fail "zelstat@.service has no ExecStart=/bin/sh -c '...' line"
cp /usr/share/zelstat/examples/server/ZEL.LOG "$scratch/new/"
chown -R nobody:nogroup "$scratch/new"
chmod 755 "$scratch"
status=0
(cd "$scratch/new" && sh -c "$command" </dev/null >"$scratch/unit.screen" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the service's command ended with status $status:
$(cat "$scratch/unit.screen")"
owner=$(stat -c %U "$scratch/new/zelstat.htm")
[ "$owner" = nobody ] || fail "the service's run wrote zelstat.htm as $owner, not as the owner nobody"
echo "deb-test: zelstat@.service ran zelstat in the directory as its owner ($owner)"

# A failed run starts zelstat-failed@<the failed unit>.service: its command
# mails the end of that unit's journal to root, or logs a line without a
# mail command (journalctl, mail and logger stand in here).
grep -qx 'OnFailure=zelstat-failed@%n.service' /usr/lib/systemd/system/zelstat@.service ||
  fail "zelstat@.service starts no zelstat-failed@%n.service on failure"
failed_command=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p" \
  /usr/lib/systemd/system/zelstat-failed@.service | sed 's/%%/%/g')
[ -n "$failed_command" ] || fail "zelstat-failed@.service has no ExecStart=/bin/sh -c '...' line"
unit="zelstat@$(systemd-escape --path /srv/zelstat).service"
failed_command=${failed_command//%i/$unit}
failed_command=${failed_command//%H/statshost}
for with_mail in yes no; do
  stubs="$scratch/stubs-$with_mail"
  mkdir -p "$stubs"
  printf '#!/bin/sh\necho "journalctl $*"\necho "Error 62"\n' >"$stubs/journalctl"
  printf '#!/bin/sh\n{ echo "mail $*"; /bin/cat; } >"%s/report"\n' "$scratch" >"$stubs/mail"
  printf '#!/bin/sh\necho "logger $*" >"%s/report"\n' "$scratch" >"$stubs/logger"
  [ "$with_mail" = yes ] || rm "$stubs/mail"
  chmod +x "$stubs"/*
  rm -f "$scratch/report"
  PATH="$stubs" /bin/sh -c "$failed_command" || fail "zelstat-failed@.service's command failed"
  report=$(cat "$scratch/report" 2>/dev/null || true)
  if [ "$with_mail" = yes ]; then
    expected="mail -s zelstat failed: $unit on statshost root
journalctl -u $unit -n 40 --no-pager -o cat
Error 62"
  else
    expected="logger -p user.err -t zelstat $unit failed; journalctl -u $unit shows why"
  fi
  [ "$report" = "$expected" ] || fail "zelstat-failed@.service with mail=$with_mail reported:
$report
instead of:
$expected"
done
echo "deb-test: zelstat-failed@.service mails the failed run's journal, or logs it without mail"

dpkg -r zelstat
[ ! -e /usr/bin/zelstat ] || fail "dpkg -r left /usr/bin/zelstat"
[ ! -e /usr/share/zelstat ] || fail "dpkg -r left /usr/share/zelstat"
echo "deb-test: PASS"
