#!/usr/bin/env bash
# Sets up, builds and runs the main job: the example tool loads the sample grammar,
# prints its diagnostics, its ABNF text and its production map, parses and
# interprets a sample sentence, and exits with the load result (0 success,
# 2 warnings only, 1 error, 4 fatal). Built-in grammars come from the checkout's
# language pack unless TQLANG names another.
# Usage: scripts/run.sh [grammar path or URI [sentence...]]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh | tail -n 1)
export TQLANG="${TQLANG:-$PWD/lang}"
if [ $# -eq 0 ]; then
  set -- examples/data/sample.gram "I want to fly from Boston to Denver tomorrow"
fi
exec "$dir/examples/tq_grammar_tool" "$@"
