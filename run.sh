#!/usr/bin/env bash
# Sets up and builds everything, then opens the desktop program noctaris on its store
# (build/bin/data.mdb). While the store names no mailbox folder, a demo mailbox is written first
# (build/demo-mailbox) and the store pointed at it.
#
#   ./run.sh              the main window (without a display: one junk check on the command line)
#   ./run.sh --demo       the same, after writing the demo mailbox afresh
#   ./run.sh COMMAND...   noctaris-cli COMMAND... (for example ./run.sh check, ./run.sh --help)
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/build"
bin="$top/build/bin"
demo="$top/build/demo-mailbox"
case "${1:-}" in
  "") "$bin/noctaris-demo" --if-needed "$demo" ;;
  --demo) "$bin/noctaris-demo" "$demo" ;;
  *) exec "$bin/noctaris-cli" "$@" ;;
esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on; running noctaris-cli check instead:" >&2
  exec "$bin/noctaris-cli" check
fi
exec "$bin/noctaris"
