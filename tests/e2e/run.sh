#!/usr/bin/env bash
# Runs the end-to-end suite: the real program under Xvfb with a window
# manager, a notification-area host and a session D-Bus, driven through
# WebKitWebDriver. Usage: tests/e2e/run.sh path/to/orvalix [VITEST FILTER...]
#
# Everything but Xvfb runs in a session of its own (setsid), which is ended
# on the way out however the run ends (failure, time-out, signal): no window
# manager, tray, program or web process outlives it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVALIX_BIN=$(realpath "$1")
shift
export ORVALIX_E2E_FILTER="$*"

work=$(mktemp -d /tmp/orvalix-e2e.XXXXXX)
xvfb_pid=
session=

end_session() {
  [ -n "$session" ] || return 0
  # Members are found by the session id: the leader may have ended already.
  pkill -TERM -s "$session" 2>/dev/null || kill -TERM -- "-$session" 2>/dev/null || true
  for _ in $(seq 50); do
    pgrep -s "$session" >/dev/null 2>&1 || break
    sleep 0.1
  done
  pkill -KILL -s "$session" 2>/dev/null || true
  wait "$session" 2>/dev/null || true
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  end_session
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ]; then
    for log in "$work"/*.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log") ---"; tail -n 20 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Xvfb chooses a free display itself (see tests/xvfb.sh).
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb named no display within 10 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export ORVALIX_E2E_WORK="$work"
# Screenshots outlive the run's temporary folder: they go with the test output.
export ORVALIX_E2E_KEEP="${ORVALIX_E2E_KEEP:-$root/build/e2e-results}"
mkdir -p "$ORVALIX_E2E_KEEP"

# The web process sandbox needs user namespaces, which a root CI container
# does not offer; only then is it switched off, for the test run alone.
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1

cd "$root"
# The suite starts once the window manager manages the screen and the tray
# host holds the notification area: a window mapped before either is ready
# is never managed, or its tray icon never docked.
setsid dbus-run-session -- bash -c '
  set -u
  until_ready() { # until_ready WHAT COMMAND...
    local what=$1; shift
    for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
    echo "$what is not ready after 10 s" >&2
    return 1
  }
  openbox >"$ORVALIX_E2E_WORK/openbox.log" 2>&1 &
  until_ready "openbox" sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q \"window id\"" || exit 1
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
         --SetDockType true --transparent false >"$ORVALIX_E2E_WORK/trayer.log" 2>&1 &
  until_ready "trayer" sh -c "xprop -root _NET_CLIENT_LIST | grep -q \"window id\"" || exit 1
  npx vitest run --config tests/e2e/vitest.config.ts $ORVALIX_E2E_FILTER
' &
session=$!
status=0
wait "$session" || status=$?
exit "$status"
