#!/bin/sh
# Stops the test SMTP servers of STATE_DIR by their own process id.
set -u
dir=$1
pid=$(cat "$dir/pid" 2>/dev/null) || exit 0
kill "$pid" 2>/dev/null || exit 0
for i in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null
exit 0
