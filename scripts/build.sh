#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [--sanitize | --tsan] [extra cmake args]
# --sanitize: ASan + UBSan in build-asan; --tsan: ThreadSanitizer in build-tsan.
# TQ_BUILD_TARGET names the targets to build (separated by blanks) instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build
args=(-DTQ_BUILD_BENCH=ON)
case "${1:-}" in
  --sanitize)
    shift
    dir=build-asan
    args=(-DTQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  --tsan)
    shift
    dir=build-tsan
    args=(-DTQ_TSAN=ON)
    ;;
esac
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$dir" "${args[@]}" "$@" >/dev/null
# Word splitting of the target list is wanted here.
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" ${TQ_BUILD_TARGET:+--target $TQ_BUILD_TARGET}
echo "$dir"
