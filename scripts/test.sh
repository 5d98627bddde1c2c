#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize | --tsan] [--only TEST[,TEST...]] [extra cmake args]
# --sanitize: ASan, UBSan and LeakSanitizer; --tsan: ThreadSanitizer (its options
# and suppressions, scripts/tsan.supp, come with each test from CMake);
# --only TEST: build and run that one test program (e.g. tq_tests_grammar_manager);
# several, separated by commas, build and run those.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=()
extra=()
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize | --tsan) mode=("$1") ;;
    --only) only="$2"; shift ;;
    *) extra+=("$1") ;;
  esac
  shift
done
dir=$(TQ_BUILD_TARGET="${only//,/ }" bash scripts/build.sh "${mode[@]}" "${extra[@]}" | tail -n 1)
jobs=$(nproc 2>/dev/null || echo 4)
if [ "$dir" = build-asan ]; then
  # Leaks fail the suite, but for the script engine's process-lifetime allocations.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${only:+-R "^(${only//,/|})\$"}
