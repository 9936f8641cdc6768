#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang++ (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for a bounded
# time on a copy of its seed corpus. Fails when a target finds a fault; the
# input that found it is kept under the build directory's findings/.
#   ZELSTAT_FUZZ_SECONDS    seconds per target (default 8)
#   ZELSTAT_FUZZ_BUILD_DIR  build directory (default build-fuzz)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZELSTAT_FUZZ_BUILD_DIR:-$repo/build-fuzz}
seconds=${ZELSTAT_FUZZ_SECONDS:-8}

cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DZELSTAT_FUZZ=ON -DZELSTAT_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

# The targets that write files sync them to disk as the program does; on a
# memory file system that costs nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build/findings"
mkdir -p "$findings"

failed=0
for corpus in "$repo"/tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  mkdir -p "$work/$target"
  cp "$corpus". "$work/$target/" -r
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
    echo "fuzz_$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log"), no finding"
  else
    echo "fuzz_$target: FINDING (input saved under $findings)"
    tail -n 60 "$work/$target.log"
    failed=1
  fi
done
exit "$failed"
