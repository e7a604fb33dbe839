#!/bin/bash
# The first full synchronisation in the real program, end to end over TLS,
# against mbsync + notmuch new over the same TLS listener, in interleaved
# rounds (Orvalix, references, Orvalix, references, ...):
#   sudo bench/sync/e2e.sh BUILD_DIR [MESSAGES=20000] [ROUNDS=3] [BEFORE_PROGRAM]
# BUILD_DIR holds orvalix and orvalix-bench-imap (configured with
# -DORVALIX_BENCH=ON). BEFORE_PROGRAM, another build's orvalix, makes each
# round an A/B: that program, then BUILD_DIR's, then the references. Starts the test Dovecot (tests/servers/dovecot), fills
# alice's folder Bench with bench/imap's generated mail, lets Dovecot index
# it and reads it once through mbsync (untimed, so the first timed run does
# not pay for Dovecot's caches), then runs bench/sync/e2e.ts under Xvfb in a
# session bus: the program driven through WebKitWebDriver as the end-to-end
# tests drive it. Prints one JSON line per run and a summary line (median
# ratio of the walls, peak PSS of each side). apt-get installs mbsync and
# notmuch when missing; the end-to-end tests' programs (Xvfb, WebKitWebDriver)
# come from scripts/setup.sh.
set -eu
build=$(cd "$1" && pwd); count=${2:-20000}; rounds=${3:-3}
if [ -n "${4:-}" ]; then export ORVALIX_BIN_BEFORE=$(realpath "$4"); else unset ORVALIX_BIN_BEFORE; fi
here=$(cd "$(dirname "$0")" && pwd); root=$(cd "$here/../.." && pwd)
servers=$root/tests/servers/dovecot
driver=$build/orvalix-bench-imap
[ -x "$driver" ] || { echo "build the target orvalix-bench-imap in $build first (-DORVALIX_BENCH=ON)" >&2; exit 2; }
[ -x "$build/orvalix" ] || { echo "build the target orvalix in $build first" >&2; exit 2; }

missing=()
command -v mbsync >/dev/null || missing+=(isync)
command -v notmuch >/dev/null || missing+=(notmuch)
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi

dir=$(mktemp -d /tmp/orvalix-bench-e2e-XXXXXX)
cleanup() { "$servers/stop.sh" "$dir" || true; rm -rf "$dir"; }
trap cleanup EXIT
port() { while :; do p=$(shuf -i 20000-60000 -n 1); (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo $p; return; }; done; }
tls=$(port)
"$servers/start.sh" "$dir" "$tls" "$(port)" "$(port)"
conf=$dir/dovecot.conf
doveadm -c "$conf" mailbox create -u alice Bench
"$driver" fill "$dir/mail/alice/Bench" "$count"
chown -R dovecot:dovecot "$dir/mail"
doveadm -c "$conf" mailbox status -u alice 'messages vsize' Bench
# alice's INBOX holds three messages of the test set-up; the program syncs
# every folder, mbsync only Bench.
doveadm -c "$conf" expunge -u alice mailbox INBOX all

cat > "$dir/mbsyncrc" <<CONF
IMAPAccount bench
Host localhost
Port $tls
User alice
Pass secret
SSLType IMAPS
CertificateFile $dir/ca.pem
AuthMechs LOGIN

IMAPStore remote
Account bench

MaildirStore local
Path $dir/maildir/
Inbox $dir/maildir/INBOX

Channel bench
Far :remote:Bench
Near :local:Bench
Sync Pull
Create Near
SyncState *
CONF
cat > "$dir/notmuch-config" <<CONF
[database]
path=$dir/maildir
[user]
name=Bench
primary_email=alice@example.org
[new]
tags=unread;inbox;
[maildir]
synchronize_flags=true
CONF
mkdir -p "$dir/maildir"
mbsync -q -c "$dir/mbsyncrc" bench

# As tests/e2e/run.sh: no sandbox for the web process as root (no user
# namespaces in a root container), no GPU paths.
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
export ORVALIX_BIN=$build/orvalix ORVALIX_E2E_WORK=$dir
cd "$root"
"$root/tests/xvfb.sh" dbus-run-session -- node_modules/.bin/vite-node bench/sync/e2e.ts "$dir" "$tls" "$count" "$rounds"
