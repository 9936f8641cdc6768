#!/usr/bin/env bash
# Builds zelstat, sets a scratch copy of the example server directory up
# with --init (the game history on, as --init writes it) and runs it there,
# then says where the pages are: the two ranking pages and the history's
# pages (the latest games, the last days, the activity and the player pages).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/prerequisites.sh" cmake g++ make libxxhash-dev zlib1g-dev libsqlite3-dev
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j"$(nproc)" --target zelstat >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelstat-example.XXXXXX")
cp -a "$repo/examples/server/." "$scratch/"
"$repo/build/zelstat" --init --history=on "$scratch" >/dev/null
(cd "$scratch" && "$repo/build/zelstat")
echo
echo "Pages: $scratch/zelstat.htm and $scratch/zelstat2.htm"
echo "The history's pages: $scratch/games.htm, $scratch/recent.htm and $scratch/activity.htm"
echo "Player pages: $scratch/players/ ($(find "$scratch/players" -name '*.htm' | wc -l) pages)"
