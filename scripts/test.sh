#!/usr/bin/env bash
# Builds zelstat and its tests and runs the whole suite. Set ZELSTAT_SANITIZE=ON
# to build with AddressSanitizer and UndefinedBehaviorSanitizer, and
# ZELSTAT_BUILD_DIR to use another build directory.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# The terminal and browser tests skip themselves without tmux and chromium.
"$repo/scripts/prerequisites.sh" cmake g++ make libxxhash-dev libgtest-dev nlohmann-json3-dev python3 tmux chromium fonts-dejavu-core
build=${ZELSTAT_BUILD_DIR:-$repo/build}
cmake -S "$repo" -B "$build" -DZELSTAT_SANITIZE="${ZELSTAT_SANITIZE:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
