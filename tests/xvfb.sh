#!/usr/bin/env bash
# Runs COMMAND with DISPLAY naming an Xvfb of its own, and ends that Xvfb
# after it: tests/xvfb.sh COMMAND [ARGUMENTS...]. Xvfb picks the display
# number itself (-displayfd): a free-looking number can still be taken by a
# server whose lock file this root does not see (its abstract socket is
# shared), and two runs that pick at once would meet on one display.
set -uo pipefail
work=$(mktemp -d /tmp/orvalix-xvfb.XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

Xvfb -displayfd 3 -screen 0 ${ORVALIX_XVFB_SCREEN:-1600x1000x24} -nolisten tcp \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb named no display within 10 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
"$@"
