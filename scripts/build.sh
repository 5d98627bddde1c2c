#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [--sanitize] [extra cmake args]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build
args=(-DTQ_BUILD_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  args=(-DTQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$dir" "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "$dir"
