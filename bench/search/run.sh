#!/usr/bin/env bash
# Runs the search benchmark against the built program under an Xvfb of its
# own with a session bus: bench/search/run.sh path/to/orvalix [messages] [threads]
# ORVALIX_TESTHOST defaults to the test host beside the program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVALIX_BIN=$(realpath "$1")
shift
export ORVALIX_TESTHOST=${ORVALIX_TESTHOST:-$(dirname "$ORVALIX_BIN")/orvalix-testhost}
# As the end-to-end run does: no web process sandbox for root in a container,
# software rendering under Xvfb.
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
cd "$root"
exec "$root/tests/xvfb.sh" dbus-run-session -- npx vite-node bench/search/run.ts "$@"
