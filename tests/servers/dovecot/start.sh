#!/bin/bash
# Starts a test Dovecot: start.sh STATE_DIR TLS_PORT STARTTLS_PORT PLAIN_PORT
# Everything lives in STATE_DIR: a CA and a server certificate for
# localhost only, so 127.0.0.1 is a wrong name (ca.pem, server.pem), the configuration, the users
# (alice/secret for LOGIN, bob with the token "ya29.test-token" as password
# for XOAUTH2), the mail, the log and run/master.pid. Stop it with stop.sh.
set -eu
dir=$1; tls=$2; starttls=$3; plain=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/run" "$dir/state" "$dir/mail"
chmod 755 "$dir"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvalix Test CA" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$dir/san.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem" >/dev/null 2>&1

printf 'alice:{PLAIN}secret::::\nbob:{PLAIN}ya29.test-token::::\n' > "$dir/users"
sed -e "s|@DIR@|$dir|g" -e "s|@TLS_PORT@|$tls|" -e "s|@STARTTLS_PORT@|$starttls|" \
    -e "s|@PLAIN_PORT@|$plain|" "$here/dovecot.conf.in" > "$dir/dovecot.conf"
chown -R dovecot:dovecot "$dir/mail"

/usr/sbin/dovecot -c "$dir/dovecot.conf"

# Folders: names with a quote, a backslash and non-ASCII letters, and a
# parent that exists only as a container (\Noselect).
for user in alice bob; do
  doveadm -c "$dir/dovecot.conf" mailbox create -u "$user" 'Quote"d' 'Back\slash' 'Entwürfe' 'Archive'
  mkdir -p "$dir/mail/$user/Parent/Child/cur" "$dir/mail/$user/Parent/Child/new" "$dir/mail/$user/Parent/Child/tmp"
  chown -R dovecot:dovecot "$dir/mail/$user"
  for n in 1 2 3; do
    printf 'From: a@example.com\r\nTo: %s@example.com\r\nSubject: test %s\r\nMessage-ID: <m%s@example.com>\r\n\r\nbody %s\r\n' \
      "$user" "$n" "$n" "$n" | doveadm -c "$dir/dovecot.conf" save -u "$user" -m INBOX
  done
  doveadm -c "$dir/dovecot.conf" flags add -u "$user" '\Seen' mailbox INBOX 1
done

# Wait until the listeners answer.
for i in $(seq 1 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/$plain) 2>/dev/null; then exit 0; fi
  sleep 0.1
done
echo "dovecot did not start; see $dir/dovecot.log" >&2
exit 1
