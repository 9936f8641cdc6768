#!/usr/bin/env bash
# Builds zelstat and runs it on a scratch copy of the example server
# directory, then says where the pages are.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/prerequisites.sh" cmake g++ make libxxhash-dev zlib1g-dev libsqlite3-dev
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j"$(nproc)" --target zelstat >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelstat-example.XXXXXX")
cp -a "$repo/examples/server/." "$scratch/"
(cd "$scratch" && "$repo/build/zelstat")
echo
echo "Pages: $scratch/zelstat.htm and $scratch/zelstat2.htm"
