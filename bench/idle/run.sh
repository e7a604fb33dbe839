#!/bin/bash
# What the program costs at rest: CPU seconds per minute and PSS of all its
# processes, the real program under Xvfb (software rendering, as in a VM or a
# remote desktop), one fresh program per rendering setting:
#   bench/idle/run.sh path/to/orvalix [SECONDS=30]
# Prints one JSON line per measurement and a table (see run.ts).
# Memory after use, one IMAP account of a test Dovecot (see threads.ts):
#   bench/idle/run.sh --threads path/to/orvalix [OPENED=500] [MESSAGES=2000]
# (ORVALIX_THREADS_ORDER=first-page opens the first page's threads over and over.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd); root=$(cd "$here/../.." && pwd)
script=bench/idle/run.ts
if [ "${1:-}" = --threads ]; then
  shift
  script=bench/idle/threads.ts
  export ORVALIX_THREADS_OPENED=${2:-500} ORVALIX_THREADS_MESSAGES=${3:-2000}
else
  export ORVALIX_IDLE_SECONDS=${2:-30}
fi
export ORVALIX_BIN=$(realpath "$1") ORVALIX_BENCH_SCRIPT=$script
work=$(mktemp -d /tmp/orvalix-idle.XXXXXX)
export ORVALIX_E2E_WORK=$work
xvfb_pid= session=
cleanup() {
  [ -n "$session" ] && { pkill -TERM -s "$session" 2>/dev/null || true; sleep 1; pkill -KILL -s "$session" 2>/dev/null || true; }
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
# The configuration users get: nothing forces WebKit's rendering here (the
# end-to-end suite forces compositing off; run.ts sets it per measurement).
unset WEBKIT_DISABLE_COMPOSITING_MODE WEBKIT_DISABLE_DMABUF_RENDERER LIBGL_ALWAYS_SOFTWARE ORVALIX_RENDERING
cd "$root"
setsid dbus-run-session -- bash -c '
  openbox >"$ORVALIX_E2E_WORK/openbox.log" 2>&1 &
  for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
         --SetDockType true --transparent false >"$ORVALIX_E2E_WORK/trayer.log" 2>&1 &
  for _ in $(seq 200); do xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  npx vite-node "$ORVALIX_BENCH_SCRIPT"
' &
session=$!
wait "$session"
