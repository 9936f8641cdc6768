#!/usr/bin/env bash
# The full power-cut sweep: every forcing point of a run on 2,000 records and
# of the recovery of its journal, each with a sample of the states a power
# cut may leave there (tests/power_cut.py says which). Needs strace. Builds
# the program first. Settings: ZELSTAT_BUILD_DIR (default build),
# POWER_CUT_RECORDS (2000), POWER_CUT_PER_POINT (24), POWER_CUT_POINTS (400),
# POWER_CUT_JOBS (6).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/prerequisites.sh" cmake g++ make libxxhash-dev zlib1g-dev python3 strace
build=${ZELSTAT_BUILD_DIR:-$repo/build}
cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelstat
exec python3 "$repo/tests/power_cut.py" --binary "$build/zelstat" \
  --records "${POWER_CUT_RECORDS:-2000}" --max-per-point "${POWER_CUT_PER_POINT:-24}" \
  --max-points "${POWER_CUT_POINTS:-400}" --jobs "${POWER_CUT_JOBS:-6}"
