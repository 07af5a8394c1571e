#!/usr/bin/env bash
# Sets up and builds everything, then lists what was built.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/build"
echo "Built in $top/build:"
ls -1 "$top/build/bin" "$top"/build/*.a 2>/dev/null
