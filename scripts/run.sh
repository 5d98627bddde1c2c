#!/usr/bin/env bash
# Sets up, builds and runs the main job: the example tool loads the sample grammar,
# prints its diagnostics, its ABNF text and its production map, and exits with the
# load result (0 success, 2 warnings only, 1 error, 4 fatal). Built-in grammars come
# from the checkout's language pack unless TQLANG names another.
# Usage: scripts/run.sh [grammar path or URI]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh | tail -n 1)
grammar="${1:-examples/data/sample.gram}"
export TQLANG="${TQLANG:-$PWD/lang}"
exec "$dir/examples/tq_grammar_tool" "$grammar"
