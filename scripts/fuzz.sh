#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time
# over a scratch copy of its seed corpus. Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
secs="${1:-60}"
# target  seed folder (relative to the checkout)
TARGETS=(
  "grxml_fuzzer tests/data/gram_adapter/fuzz_seeds"
  "abnf_fuzzer tests/fuzz/corpus/abnf"
  "bts_image_fuzzer tests/fuzz/corpus/bts_image"
  "production_map_fuzzer tests/fuzz/corpus/production_map"
  "grammar_log_fuzzer tests/fuzz/corpus/grammar_log"
  "script_value_fuzzer tests/fuzz/corpus/script_value"
  "concept_buffer_fuzzer tests/fuzz/corpus/concept_buffer"
  "config_file_fuzzer tests/fuzz/corpus/config_file"
  "dictionary_fuzzer tests/fuzz/corpus/dictionary"
  "uri_fuzzer tests/fuzz/corpus/uri"
  "record_image_fuzzer tests/fuzz/corpus/record_image"
  "parsing_records_fuzzer tests/fuzz/corpus/parsing_records"
  "parse_tree_record_fuzzer tests/fuzz/corpus/parse_tree_record"
  "compiled_grammar_fuzzer tests/fuzz/corpus/compiled_grammar"
  "grammar_file_fuzzer tests/fuzz/corpus/grammar_file"
)
jobs=$(nproc 2>/dev/null || echo 4)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTQ_BUILD_FUZZ=ON -DTQ_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for entry in "${TARGETS[@]}"; do
  set -- $entry
  name=$1 seeds=$2
  if ! cmake --build build-fuzz -j "$jobs" --target "$name" >/dev/null 2>&1; then
    # A target the tree defines (directly or through tq_add_fuzzer) must build.
    if grep -rqE "(add_executable|tq_add_fuzzer)\($name[ )]" tests platform 2>/dev/null; then
      echo "fuzz: $name failed to build" >&2
      cmake --build build-fuzz -j "$jobs" --target "$name"
      exit 1
    fi
    echo "fuzz: $name not in the tree, skipped"
    continue
  fi
  bin=$(find build-fuzz -type f -name "$name" -perm -u+x | head -n 1)
  corpus=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzz: $name for ${secs}s"
  "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
  rm -rf "$corpus"
done
