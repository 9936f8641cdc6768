#!/bin/sh
# Takes SQLite for the Windows build from Debian: fetches the source package
# of sqlite3 with source entries made from this machine's own apt sources
# (each "deb" entry also as "deb-src", in copies under a scratch directory;
# the machine's apt configuration is left as it is), and makes SQLite's
# amalgamation from it (sqlite3.c and sqlite3.h, which need tclsh). The
# Windows build compiles sqlite3.c into zelstat.exe:
#
#   packaging/sqlite-mingw.sh DIR
#   cmake ... --toolchain cmake/mingw-w64-x86_64.cmake -DZELSTAT_SQLITE_SOURCE=DIR/sqlite3.c
#
# Needs apt-get, dpkg-source (dpkg-dev), tclsh (tcl), make and a C compiler
# for the build machine; run as root or as a user apt-get lets fetch sources.
set -eu
out=${1:?usage: sqlite-mingw.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ]; then
  echo "sqlite-mingw: $out/sqlite3.c is there already"
  exit 0
fi
scratch=$(mktemp -d)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/sources.list.d" "$scratch/lists/partial" "$scratch/src"
: >"$scratch/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$scratch/sources.list"
fi
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$file" \
    >"$scratch/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" \
    >"$scratch/sources.list.d/$(basename "$file")"
done
set -- -o "Dir::Etc::SourceList=$scratch/sources.list" \
  -o "Dir::Etc::SourceParts=$scratch/sources.list.d" \
  -o "Dir::State::Lists=$scratch/lists"
apt-get "$@" update -qq
(cd "$scratch/src" && apt-get "$@" source -qq sqlite3 >/dev/null)
tree=$(find "$scratch/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$tree" ] || { echo "sqlite-mingw: no source tree unpacked" >&2; exit 1; }
(cd "$tree" && ./configure --quiet >/dev/null && make -s sqlite3.c >/dev/null)
cp "$tree/sqlite3.c" "$tree/sqlite3.h" "$out/"
echo "sqlite-mingw: $out/sqlite3.c from $(basename "$tree")"
