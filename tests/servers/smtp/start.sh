#!/bin/bash
# Starts the test SMTP servers: start.sh STATE_DIR NAME=PORT ...
# (kinds in server.py). Makes a CA and a server certificate for localhost
# only (so 127.0.0.1 is a wrong name) and a self-signed one; the server's
# process id goes to STATE_DIR/pid. Stop it with stop.sh.
# Quiet when it succeeds; when it fails, the last lines on stderr say why,
# ending with the server's own output (a missing aiosmtpd shows there).
set -eu
dir=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

server_log=$dir/server.log
. "$here/../start-steps.sh"

[ -x "$python" ] || fail "$python is not installed"
mkdir -p "$dir"

quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvalix Test CA" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem"
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$dir/server.key" -out "$dir/server.csr"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$dir/san.ext"
quiet openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem"
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$dir/self.key" -out "$dir/self.pem"

"$python" "$here/server.py" "$dir" "$@" > "$dir/server.log" 2>&1 &
pid=$!
echo "$pid" > "$dir/pid"

for i in $(seq 1 100); do
  if [ -e "$dir/ready" ]; then exit 0; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    fail "the test SMTP servers (server.py, process $pid) exited with status $status before they were ready"
  fi
  sleep 0.1
done
fail "the test SMTP servers were not ready within 10 s"
