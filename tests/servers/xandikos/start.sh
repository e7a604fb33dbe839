#!/bin/bash
# Starts the tests' own Xandikos (a strict CalDAV server) on 127.0.0.1:
# start.sh STATE_DIR PORT. Plain HTTP on loopback and no authentication of
# its own; one principal "/user/" with the calendar "calendars/calendar/"
# (no display name). Storage lives in STATE_DIR; the server's process id
# goes to STATE_DIR/pid. Stop it with stop.sh.
# Quiet when it succeeds; when it fails, the last lines on stderr say why.
set -eu
dir=$1; port=$2
server_log=$dir/server.log
. "$(dirname "$0")/../start-steps.sh"

[ -x /usr/bin/xandikos ] || fail "/usr/bin/xandikos is not installed (Debian package xandikos)"
mkdir -p "$dir/store"

/usr/bin/xandikos -d "$dir/store" --defaults -l 127.0.0.1 -p "$port" > "$server_log" 2>&1 &
pid=$!
echo "$pid" > "$dir/pid"

for i in $(seq 1 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    fail "xandikos (process $pid) exited with status $status before it was ready"
  fi
  sleep 0.1
done
fail "xandikos was not ready within 10 s"
