#!/usr/bin/env bash
# Builds zelstat and its tests and runs the whole suite. Settings:
#   ZELSTAT_SANITIZE=ON         AddressSanitizer and UndefinedBehaviorSanitizer
#   ZELSTAT_THREAD_SANITIZE=ON  ThreadSanitizer
#   ZELSTAT_WERROR=ON           compiler warnings are errors
#   ZELSTAT_BUILD_DIR           another build directory (default build)
#   ZELSTAT_TESTS_MATCHING      run only the tests whose names match this
#                               regular expression (ctest -R)
#   ZELSTAT_TESTS_EXCLUDING     leave out the tests whose names match this
#                               regular expression (ctest -E)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# The terminal and browser tests skip themselves without tmux and chromium, the README's
# recipes their parts without logrotate or systemd-analyze (systemd).
"$repo/scripts/prerequisites.sh" cmake g++ make libxxhash-dev zlib1g-dev libsqlite3-dev libgtest-dev nlohmann-json3-dev python3 tmux chromium fonts-dejavu-core strace logrotate systemd
build=${ZELSTAT_BUILD_DIR:-$repo/build}
cmake -S "$repo" -B "$build" -DZELSTAT_SANITIZE="${ZELSTAT_SANITIZE:-OFF}" \
  -DZELSTAT_THREAD_SANITIZE="${ZELSTAT_THREAD_SANITIZE:-OFF}" \
  -DZELSTAT_WERROR="${ZELSTAT_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${ZELSTAT_TESTS_MATCHING:+-R "$ZELSTAT_TESTS_MATCHING"} \
  ${ZELSTAT_TESTS_EXCLUDING:+-E "$ZELSTAT_TESTS_EXCLUDING"}
