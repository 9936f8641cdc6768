#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says
# (clang-format --dry-run -Werror); prints the files that are not. Run
# `clang-format -i` on them to fix them.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror
echo "format: every C++ file is formatted"
