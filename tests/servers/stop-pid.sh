#!/bin/sh
# Stops a test server by the process id in PIDFILE: TERM, up to 5 s, then KILL.
set -u
pid=$(cat "$1" 2>/dev/null) || exit 0
kill "$pid" 2>/dev/null || exit 0
for i in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null
exit 0
