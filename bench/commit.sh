#!/usr/bin/env bash
# The commit of 25,000 records and of 50 at two revisions (default: main and
# this tree), against the floors of forcing that many small files, in a
# directory on the disk under bench/out. Prints a table of medians.
#   bench/commit.sh [BEFORE-REVISION] [REPEATS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
before=${1:-main}
repeats=${2:-5}
out="$repo/bench/out/commit"
mkdir -p "$out"
build() {  # build SOURCE-TREE BINARY
  local sources=()
  for f in "$1"/src/base/*.cc; do
    case "$f" in *_test.cc | *platform_win32.cc | *inflate_zlib.cc) ;; *) sources+=("$f") ;; esac
  done
  g++ -O2 -std=c++17 -pthread -I"$1/src" "$repo/bench/commit_bench.cc" "${sources[@]}" -o "$2"
}
rm -rf "$out/before-src" && mkdir -p "$out/before-src"
git -C "$repo" archive "$before" src | tar -x -C "$out/before-src"
build "$out/before-src" "$out/commit-before"
build "$repo" "$out/commit-after"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf '| Records | commit before (%s) | commit after | fdatasync each (floor) | unforced writes | writes + one syncfs | one forced write |\n|---|---|---|---|---|---|---|\n' "$before"
for n in 25000 50; do
  row="| $n"
  for what in "commit-before commit" "commit-after commit" "commit-after forced" \
              "commit-after unforced" "commit-after syncfs" "commit-after one"; do
    set -- $what
    times=()
    for _ in $(seq "$repeats"); do times+=("$("$out/$1" "$2" "$out/dir" "$n")"); done
    row="$row | $(printf '%s\n' "${times[@]}" | median) s"
  done
  echo "$row |"
done
