#!/bin/bash
# The first full synchronisation of one IMAP folder into a fresh store, timed
# against a synchronizer and an indexer run in the same session:
#   sudo bench/sync/run.sh BUILD_DIR [MESSAGES=20000]
# BUILD_DIR holds orvalix-testhost and orvalix-bench-imap (configured with
# -DORVALIX_BENCH=ON). Starts the test Dovecot (tests/servers/dovecot), fills
# the folder Bench with bench/imap's generated mail, lets Dovecot index it,
# then runs one after another, each under /usr/bin/time:
#   orvalix          bench/sync/run.ts: imapInitialSync into a new store
#   orvalix-no-fts   the same with the full-text triggers dropped
#   orvalix-fts-after  triggers dropped, every message indexed in one pass after
#   mbsync           Debian's isync pulling Bench into a Maildir
#   notmuch          `notmuch new` over that Maildir
# The two references are only run, as the yardstick; apt-get installs them
# when missing. Prints wall seconds and peak memory of each, the ratio of
# orvalix to mbsync + notmuch, and orvalix's own breakdown (JSON lines).
# Then the incremental pass (bench/sync/delta.ts, over a store of its own
# filled by a full pass first) against mbsync re-run on its synced Maildir:
# once with nothing changed, once after another client changed the flags of
# 1 % of the messages and expunged 0.5 %. Orvalix's figure is the pass
# itself, timed inside the running page; mbsync's the whole program run.
set -eu
build=$(cd "$1" && pwd); count=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd); root=$(cd "$here/../.." && pwd)
servers=$root/tests/servers/dovecot
driver=$build/orvalix-bench-imap
[ -x "$driver" ] || { echo "build the target orvalix-bench-imap in $build first (-DORVALIX_BENCH=ON)" >&2; exit 2; }
[ -x "$build/orvalix-testhost" ] || { echo "build the target orvalix-testhost in $build first" >&2; exit 2; }

. "$here/corpus.sh"
need_references
dir=$(mktemp -d /tmp/orvalix-bench-sync-XXXXXX)
cleanup() { "$servers/stop.sh" "$dir" || true; rm -rf "$dir"; }
trap cleanup EXIT
start_corpus "$driver" "$count"
write_reference_configs 127.0.0.1 "$plain" "SSLType None"

timed() { # name command...
  local name=$1; shift
  /usr/bin/time -o "$dir/time.$name" -f '%e %M' "$@"
  read -r wall peak <"$dir/time.$name"
  printf '%-16s wall %8.2f s   peak %8.1f MB\n' "$name" "$wall" "$(awk -v p="$peak" 'BEGIN {print p / 1024}')" >>"$dir/summary"
  eval "wall_${name//-/_}=$wall"
}

cd "$root"
: >"$dir/summary"
timed orvalix env ORVALIX_TESTHOST="$build/orvalix-testhost" node_modules/.bin/vite-node bench/sync/run.ts "$plain" "$count"
timed orvalix-no-fts env ORVALIX_TESTHOST="$build/orvalix-testhost" node_modules/.bin/vite-node bench/sync/run.ts "$plain" "$count" --no-fts
timed orvalix-fts-after env ORVALIX_TESTHOST="$build/orvalix-testhost" node_modules/.bin/vite-node bench/sync/run.ts "$plain" "$count" --fts-after
timed mbsync mbsync -q -c "$dir/mbsyncrc" bench
timed notmuch env NOTMUCH_CONFIG="$dir/notmuch-config" notmuch new --quiet
echo
echo "$count messages in one folder; one run each"
cat "$dir/summary"
awk -v o="$wall_orvalix" -v m="$wall_mbsync" -v n="$wall_notmuch" \
  'BEGIN {printf "orvalix / (mbsync + notmuch new) = %.2f / %.2f = %.2f (target <= 0.5)\n", o, m + n, o / (m + n)}'
echo "Maildir messages: $(find "$dir/maildir" -type f -path '*/cur/*' -o -type f -path '*/new/*' | wc -l)"

# The incremental pass, idle and after changes made elsewhere.
delta() { env ORVALIX_TESTHOST="$build/orvalix-testhost" node_modules/.bin/vite-node bench/sync/delta.ts "$plain" "$dir/delta-store" "$@"; }
mbsync_wall() {
  /usr/bin/time -o "$dir/time.mbsync-delta" -f '%e' mbsync -q -c "$dir/mbsyncrc" bench
  cat "$dir/time.mbsync-delta"
}
json_wall() { sed -n 's/.*"wall":\([0-9.]*\).*/\1/p' | tail -1; }
delta prepare
idle_json=$(delta pass); idle_orvalix=$(echo "$idle_json" | json_wall)
idle_mbsync=$(mbsync_wall)
flagged=$(seq 50 200 "$count" | paste -sd,)
seen=$(seq 25 200 "$count" | paste -sd,)
gone=$(seq 75 200 "$count" | paste -sd,)
doveadm -c "$conf" flags add -u alice '\Flagged' mailbox Bench uid "$flagged"
doveadm -c "$conf" flags add -u alice '\Seen' mailbox Bench uid "$seen"
doveadm -c "$conf" expunge -u alice mailbox Bench uid "$gone"
changed_json=$(delta pass); changed_orvalix=$(echo "$changed_json" | json_wall)
changed_mbsync=$(mbsync_wall)
echo
echo "incremental pass over $count messages: idle, then after $(echo "$flagged,$seen" | tr ',' '\n' | wc -l) flag changes and $(echo "$gone" | tr ',' '\n' | wc -l) expunges"
echo "orvalix idle:    $idle_json"
echo "orvalix changed: $changed_json"
awk -v o="$idle_orvalix" -v m="$idle_mbsync" \
  'BEGIN {printf "idle:    orvalix / mbsync = %.3f / %.3f = %.2f (target <= 1.0)\n", o, m, o / m}'
awk -v o="$changed_orvalix" -v m="$changed_mbsync" \
  'BEGIN {printf "changed: orvalix / mbsync = %.3f / %.3f = %.2f (target <= 1.5)\n", o, m, o / m}'
echo "Maildir messages after the changes: $(find "$dir/maildir" -type f -path '*/cur/*' -o -type f -path '*/new/*' | wc -l)"
