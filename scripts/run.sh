#!/usr/bin/env bash
# Sets up, builds and runs the main job: the example tool loads the sample grammar,
# prints its diagnostics, its ABNF text and its production map, parses and
# interprets a sample sentence, and exits with the load result (0 success,
# 2 warnings only, 1 error, 4 fatal). Built-in grammars come from the checkout's
# language pack unless TQLANG names another. Relative paths in the arguments are
# read from the folder the script is called from.
# Usage: scripts/run.sh [-q] [grammar path or URI [sentence...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir=$(cd "$root" && bash scripts/build.sh | tail -n 1)
export TQLANG="${TQLANG:-$root/lang}"
if [ $# -eq 0 ]; then
  set -- "$root/examples/data/sample.gram" "I want to fly from Boston to Denver tomorrow"
fi
exec "$root/$dir/examples/tq_grammar_tool" "$@"
