#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/build"
cd "$top/build"
ctest --output-on-failure -j"$(nproc)" "$@"
