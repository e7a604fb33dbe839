#!/bin/bash
# Starts a test Dovecot:
#   start.sh STATE_DIR TLS_PORT STARTTLS_PORT PLAIN_PORT [INTROSPECTION_URL]
# Everything lives in STATE_DIR: a CA and a server certificate for
# localhost only, so 127.0.0.1 is a wrong name (ca.pem, server.pem), the configuration, the users
# (alice/secret for LOGIN, bob with the token "ya29.test-token" as password
# for XOAUTH2), the mail, the log and run/master.pid. Stop it with stop.sh.
# Quiet when it succeeds; when it fails, the last lines on stderr say why,
# ending with Dovecot's own log when Dovecot got as far as writing one.
# Two more kinds of user, for the page tests:
# - carol signs in with XOAUTH2 only, and her tokens are checked by the OAuth
#   introspection endpoint INTROSPECTION_URL (GET, the token appended; it
#   answers {"active": true, "username": "carol"} for a good one); without
#   that argument no address answers and carol cannot sign in;
# - any user whose name begins "page-" signs in with the password "secret"
#   and starts with an empty mailbox, so each test file can have its own.
set -eu
dir=$1; tls=$2; starttls=$3; plain=$4
introspection=${5:-http://127.0.0.1:9/introspect?token=}
here=$(cd "$(dirname "$0")" && pwd)

server_log=$dir/dovecot.log
. "$here/../start-steps.sh"

dovecot=$(command -v dovecot) || fail "dovecot is not installed (no dovecot on PATH=$PATH)"
command -v doveadm >/dev/null || fail "doveadm is not installed (no doveadm on PATH=$PATH)"
id dovecot >/dev/null 2>&1 || fail "there is no user dovecot to own the test mail"

mkdir -p "$dir/run" "$dir/state" "$dir/mail"
chmod 755 "$dir"

quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvalix Test CA" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem"
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$dir/server.key" -out "$dir/server.csr"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$dir/san.ext"
quiet openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem"

printf 'alice:{PLAIN}secret::::\nbob:{PLAIN}ya29.test-token::::\n' > "$dir/users"
cat > "$dir/oauth2.conf" <<EOF
introspection_mode = get
introspection_url = $introspection
username_attribute = username
active_attribute = active
active_value = true
EOF
sed -e "s|@DIR@|$dir|g" -e "s|@TLS_PORT@|$tls|" -e "s|@STARTTLS_PORT@|$starttls|" \
    -e "s|@PLAIN_PORT@|$plain|" "$here/dovecot.conf.in" > "$dir/dovecot.conf"
chown -R dovecot:dovecot "$dir/mail"

# Not through quiet: the daemon keeps its output open, so a capture would
# wait for it to exit. What it says before it forks goes to a file instead.
"$dovecot" -c "$dir/dovecot.conf" > "$dir/dovecot.start" 2>&1 ||
  fail "$(printf '%s -c %s failed:\n%s' "$dovecot" "$dir/dovecot.conf" "$(cat "$dir/dovecot.start")")"

# Folders: names with a quote, a backslash and non-ASCII letters, and a
# parent that exists only as a container (\Noselect).
for user in alice bob; do
  quiet doveadm -c "$dir/dovecot.conf" mailbox create -u "$user" 'Quote"d' 'Back\slash' 'Entwürfe' 'Archive'
  mkdir -p "$dir/mail/$user/Parent/Child/cur" "$dir/mail/$user/Parent/Child/new" "$dir/mail/$user/Parent/Child/tmp"
  chown -R dovecot:dovecot "$dir/mail/$user"
  for n in 1 2 3; do
    printf 'From: a@example.com\r\nTo: %s@example.com\r\nSubject: test %s\r\nMessage-ID: <m%s@example.com>\r\n\r\nbody %s\r\n' \
      "$user" "$n" "$n" "$n" > "$dir/message.eml"
    quiet doveadm -c "$dir/dovecot.conf" save -u "$user" -m INBOX < "$dir/message.eml"
  done
  quiet doveadm -c "$dir/dovecot.conf" flags add -u "$user" '\Seen' mailbox INBOX 1
done
rm -f "$dir/message.eml"

# Wait until the listeners answer, or Dovecot has gone.
for i in $(seq 1 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/$plain) 2>/dev/null; then exit 0; fi
  pid=$(cat "$dir/run/master.pid" 2>/dev/null) || fail "dovecot left no run/master.pid"
  kill -0 "$pid" 2>/dev/null || fail "dovecot (process $pid) exited before it listened on 127.0.0.1:$plain"
  sleep 0.1
done
fail "dovecot did not listen on 127.0.0.1:$plain within 5 s"
