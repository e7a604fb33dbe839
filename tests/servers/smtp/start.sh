#!/bin/bash
# Starts the test SMTP servers: start.sh STATE_DIR NAME=PORT ...
# (kinds in server.py). Makes a CA and a server certificate for localhost
# only (so 127.0.0.1 is a wrong name) and a self-signed one; the server's
# process id goes to STATE_DIR/pid. Stop it with stop.sh.
set -eu
dir=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvalix Test CA" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$dir/san.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem" >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$dir/self.key" -out "$dir/self.pem" >/dev/null 2>&1

/usr/bin/python3 "$here/server.py" "$dir" "$@" > "$dir/server.log" 2>&1 &
echo $! > "$dir/pid"

for i in $(seq 1 100); do
  if [ -e "$dir/ready" ]; then exit 0; fi
  kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
  sleep 0.1
done
echo "the test SMTP servers did not start; see $dir/server.log" >&2
exit 1
