#!/usr/bin/env bash
# Runs bench/bridge/run.ts under a display of its own, as the end-to-end suite
# runs the program: bench/bridge/run.sh path/to/orvalix [calls=200]
# ORVALIX_TESTHOST must name the test host built beside the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export ORVALIX_BIN=$(realpath "$1")
shift
: "${ORVALIX_TESTHOST:?set ORVALIX_TESTHOST to the built orvalix-testhost}"
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
cd "$root"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- npx vite-node bench/bridge/run.ts "$@"
