#!/usr/bin/env bash
# Sets up and builds everything, then runs noctaris-cli with the given command
# (its help when none is given).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/build"
[ $# -gt 0 ] || set -- --help
exec "$top/build/bin/noctaris-cli" "$@"
