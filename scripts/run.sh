#!/usr/bin/env bash
# Sets up, builds and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(bash scripts/build.sh | tail -n 1)
echo "Built libraries:"
ls -1 "$dir"/*.so "$dir"/platform/*/*.so 2>/dev/null | sed 's|^|  |'
