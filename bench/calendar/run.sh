#!/bin/bash
# The calendar pass over a Radicale calendar, against curl sending the same
# requests: bench/calendar/run.sh BUILD_DIR [EVENTS=5000]
# Starts the tests' Radicale (cleartext on loopback) in a folder of its own,
# runs bench/calendar/run.ts and stops the server however the run ends.
set -eu
build=$(cd "$1" && pwd); count=${2:-5000}
here=$(cd "$(dirname "$0")" && pwd); root=$(cd "$here/../.." && pwd)
[ -x "$build/orvalix-testhost" ] || { echo "build the target orvalix-testhost in $build first" >&2; exit 2; }
dir=$(mktemp -d /tmp/orvalix-bench-radicale-XXXXXX)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$root/tests/servers/radicale/start.sh" "$dir" "$port" plain
status=0
(cd "$root" && ORVALIX_TESTHOST="$build/orvalix-testhost" npx vite-node bench/calendar/run.ts \
  "http://127.0.0.1:$port/" "$dir/collections/collection-root/alice/work" "$count") || status=$?
"$root/tests/servers/radicale/stop.sh" "$dir" || true
rm -rf "$dir"
exit "$status"
