#!/bin/sh
# Stops a test server by the process id in PIDFILE: TERM, up to 5 s, then KILL.
# Returns once the process is gone, so a caller may check that nothing is left
# running and remove the server's folder: a KILL is delivered, not waited on.
set -u
pid=$(cat "$1" 2>/dev/null) || exit 0
kill "$pid" 2>/dev/null || exit 0
for i in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || exit 0
for i in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
echo "process $pid is still there 5 s after KILL" >&2
exit 1
