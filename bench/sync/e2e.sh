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

. "$here/corpus.sh"
need_references
dir=$(mktemp -d /tmp/orvalix-bench-e2e-XXXXXX)
cleanup() { "$servers/stop.sh" "$dir" || true; rm -rf "$dir"; }
trap cleanup EXIT
start_corpus "$driver" "$count"
write_reference_configs localhost "$tls" "SSLType IMAPS
CertificateFile $dir/ca.pem"
mbsync -q -c "$dir/mbsyncrc" bench

# As tests/e2e/run.sh: no sandbox for the web process as root (no user
# namespaces in a root container), no GPU paths.
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
export ORVALIX_BIN=$build/orvalix ORVALIX_E2E_WORK=$dir
cd "$root"
"$root/tests/xvfb.sh" dbus-run-session -- node_modules/.bin/vite-node bench/sync/e2e.ts "$dir" "$tls" "$count" "$rounds"
