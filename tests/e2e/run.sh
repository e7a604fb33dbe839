#!/usr/bin/env bash
# Runs the end-to-end suite: the real program under Xvfb with a window
# manager, a notification-area host and a session D-Bus, driven through
# WebKitWebDriver. Usage: tests/e2e/run.sh path/to/orvalix
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVALIX_BIN=$(realpath "$1")
shift
export ORVALIX_E2E_FILTER="$*"

work=$(mktemp -d /tmp/orvalix-e2e.XXXXXX)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
export DISPLAY=":$display"
export ORVALIX_E2E_WORK="$work"
# Screenshots outlive the run's temporary folder: they go with the test output.
export ORVALIX_E2E_KEEP="${ORVALIX_E2E_KEEP:-$root/build/e2e-results}"
mkdir -p "$ORVALIX_E2E_KEEP"

# The web process sandbox needs user namespaces, which a root CI container
# does not offer; only then is it switched off, for the test run alone.
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1

cd "$root"
exec dbus-run-session -- bash -c '
  openbox >"$ORVALIX_E2E_WORK/openbox.log" 2>&1 &
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
         --SetDockType true --transparent false >"$ORVALIX_E2E_WORK/trayer.log" 2>&1 &
  sleep 0.5
  npx vitest run --config tests/e2e/vitest.config.ts $ORVALIX_E2E_FILTER
'
