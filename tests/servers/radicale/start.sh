#!/bin/bash
# Starts the tests' own Radicale (CalDAV) on 127.0.0.1: start.sh STATE_DIR PORT [plain].
# HTTPS with a certificate for "localhost" from a CA of its own (STATE_DIR/ca.pem);
# with "plain", cleartext HTTP on loopback (for the real program, which trusts
# only the system's CAs);
# users from an htpasswd file: alice/secret with one calendar "Work", bob/secret
# with none. Collections live in STATE_DIR; the server's process id goes to
# STATE_DIR/pid. Never the system service. Stop it with stop.sh.
# Quiet when it succeeds; when it fails, the last lines on stderr say why.
set -eu
dir=$1; port=$2; mode=${3:-tls}
server_log=$dir/server.log
. "$(dirname "$0")/../start-steps.sh"

[ -x /usr/bin/radicale ] || fail "/usr/bin/radicale is not installed (Debian package radicale)"
mkdir -p "$dir"

quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvalix Test CA" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem"
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$dir/server.key" -out "$dir/server.csr"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$dir/san.ext"
quiet openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem"

printf 'alice:secret\nbob:secret\n' > "$dir/users"
calendar=$dir/collections/collection-root/alice/work
mkdir -p "$calendar" "$dir/collections/collection-root/bob"
printf '{"tag": "VCALENDAR", "D:displayname": "Work", "C:supported-calendar-component-set": "VEVENT,VTODO"}' \
  > "$calendar/.Radicale.props"

cat > "$dir/config" <<CONF
[server]
hosts = 127.0.0.1:$port
ssl = $([ "$mode" = plain ] && echo False || echo True)
certificate = $dir/server.pem
key = $dir/server.key

[auth]
type = htpasswd
htpasswd_filename = $dir/users
htpasswd_encryption = plain
delay = 0

[rights]
type = owner_only

[storage]
filesystem_folder = $dir/collections

[logging]
level = warning
CONF

/usr/bin/radicale --config "$dir/config" > "$server_log" 2>&1 &
pid=$!
echo "$pid" > "$dir/pid"

for i in $(seq 1 100); do
  if [ "$mode" = plain ]; then probe="http://127.0.0.1:$port/"; else probe="https://localhost:$port/"; fi
  if curl -s -o /dev/null --cacert "$dir/ca.pem" --resolve "localhost:$port:127.0.0.1" "$probe"; then
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    fail "radicale (process $pid) exited with status $status before it was ready"
  fi
  sleep 0.1
done
fail "radicale was not ready within 10 s"
