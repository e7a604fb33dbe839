#!/bin/bash
# A full backup of an IMAP account in five folders, timed against a
# reference in the same run, at two sizes:
#   bench/backup/run.sh BUILD_DIR [MESSAGES=20000] [LARGE=80000]
# BUILD_DIR holds orvalix-testhost and orvalix-bench-imap (configured with
# -DORVALIX_BENCH=ON). For each size: starts the test Dovecot
# (tests/servers/dovecot), fills five folders of alice with bench/imap's
# generated mail (a fifth each), lets Dovecot index them, synchronises the
# account into a fresh store (bench/backup/run.ts sync, not timed), then runs
# one after another:
#   plain      bench/backup/run.ts backup: executeAccountBackup, no passphrase
#   encrypted  the same with a passphrase
#   curl       curl fetching every message of each folder over one
#              connection into files (one file a message)
#   zip        `zip -r -6` of those files: curl + zip is the reference
#   floor      `zip -r -6` of the Maildir folders alone (no IMAP at all)
# Both archives are checked with `unzip -t` (the plain one; the enciphered one
# is not a ZIP from outside) and by the archive reader's verification
# (run.ts). Prints wall seconds and peak memory of each, the ratios against
# the reference, and the peaks of the larger size against the smaller.
set -eu
build=$(cd "$1" && pwd); small=${2:-20000}; large=${3:-80000}
here=$(cd "$(dirname "$0")" && pwd); root=$(cd "$here/../.." && pwd)
servers=$root/tests/servers/dovecot
driver=$build/orvalix-bench-imap
[ -x "$driver" ] || { echo "build the target orvalix-bench-imap in $build first (-DORVALIX_BENCH=ON)" >&2; exit 2; }
[ -x "$build/orvalix-testhost" ] || { echo "build the target orvalix-testhost in $build first" >&2; exit 2; }
for tool in curl zip unzip; do command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }; done
folders=(Bench1 Bench2 Bench3 Bench4 Bench5)

top=$(mktemp -d /tmp/orvalix-bench-backup-XXXXXX)
chmod 755 "$top"  # Dovecot's users read their mail below it
dir=
cleanup() { [ -z "$dir" ] || "$servers/stop.sh" "$dir" || true; rm -rf "$top"; }
trap cleanup EXIT
port() { while :; do p=$(shuf -i 20000-60000 -n 1); (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo $p; return; }; done; }

# timed SIZE NAME COMMAND...: wall seconds and peak kB into $top/time.SIZE.NAME
timed() {
  local size=$1 name=$2; shift 2
  /usr/bin/time -o "$top/time.$size.$name" -f '%e %M' "$@"
}

run_size() {
  local count=$1 per=$(($1 / 5))
  dir=$top/$count
  mkdir -p "$dir"
  local plain; plain=$(port)
  "$servers/start.sh" "$dir" "$(port)" "$(port)" "$plain"
  local conf=$dir/dovecot.conf
  # alice's own INBOX holds three messages of the test set-up: out of the way.
  doveadm -c "$conf" expunge -u alice mailbox INBOX all
  local seed=1
  for f in "${folders[@]}"; do
    doveadm -c "$conf" mailbox create -u alice "$f"
    "$driver" fill "$dir/mail/alice/$f" "$per" "$seed"
    seed=$((seed + 1))
  done
  chown -R dovecot:dovecot "$dir/mail"
  for f in "${folders[@]}"; do doveadm -c "$conf" mailbox status -u alice 'messages vsize' "$f" >/dev/null; done
  local home=$dir/home
  mkdir -p "$home/Documents" "$home/data"
  local envs=(env HOME="$home" XDG_DATA_HOME="$home/data" XDG_DOCUMENTS_DIR="$home/Documents" ORVALIX_TESTHOST="$build/orvalix-testhost")
  (cd "$root" && "${envs[@]}" node_modules/.bin/vite-node bench/backup/run.ts sync "$plain" "$count") >>"$top/lines"
  # Dovecot's own caches are warm now, for every run alike.
  (cd "$root" && timed "$count" plain "${envs[@]}" node_modules/.bin/vite-node bench/backup/run.ts backup "$plain" "$count") >>"$top/lines"
  (cd "$root" && timed "$count" encrypted "${envs[@]}" node_modules/.bin/vite-node bench/backup/run.ts backup "$plain" "$count" "bench passphrase") >>"$top/lines"
  unzip -tq "$(grep "\"encrypted\":false,\"count\":$count," "$top/lines" | sed 's/.*"archive":"\([^"]*\)".*/\1/')"
  mkdir -p "$dir/ref"
  timed "$count" curl bash -c '
    for f in '"${folders[*]}"'; do
      curl -sS --create-dirs -u alice:secret "imap://127.0.0.1:'"$plain"'/$f;UID=[1-'"$per"']" -o "'"$dir"'/ref/$f/#1.eml"
    done'
  timed "$count" zip bash -c "cd '$dir/ref' && zip -q -r -6 '$dir/ref.zip' ."
  timed "$count" floor bash -c "cd '$dir/mail/alice' && zip -q -r -6 '$dir/floor.zip' ${folders[*]}"
  local got; got=$(find "$dir/ref" -name '*.eml' | wc -l)
  [ "$got" = "$count" ] || { echo "curl fetched $got of $count messages" >&2; exit 1; }
  "$servers/stop.sh" "$dir"
  # Keep the figures, not the gigabytes.
  rm -rf "$dir"
  dir=
}

run_size "$small"
[ "$large" = 0 ] || run_size "$large"

field() { sed -n "s/.*\"$2\":\([0-9.]*\).*/\1/p" <<<"$1"; }
report() {
  local count=$1 w p cw zw
  read -r cw _ <"$top/time.$count.curl"; read -r zw _ <"$top/time.$count.zip"
  echo
  echo "$count messages in five folders; one run each (wall s, peak MB of the process /usr/bin/time saw)"
  for name in plain encrypted curl zip floor; do
    read -r w p <"$top/time.$count.$name"
    printf '  %-10s wall %8.2f s   peak %8.1f MB\n' "$name" "$w" "$(awk -v p="$p" 'BEGIN {print p / 1024}')"
  done
  awk -v c="$cw" -v z="$zw" 'BEGIN {printf "  reference (curl + zip) %.2f s\n", c + z}'
  grep "\"step\":\"backup\"" "$top/lines" | grep "\"count\":$count," | while read -r line; do
    local inner; inner=$(field "$line" wall)
    local node; node=$(sed -n 's/.*"node":\([0-9]*\).*/\1/p' <<<"$line")
    local host; host=$(sed -n 's/.*"testhost":\([0-9]*\).*/\1/p' <<<"$line")
    local enc; enc=$(sed -n 's/.*"encrypted":\([a-z]*\).*/\1/p' <<<"$line")
    awk -v e="$enc" -v i="$inner" -v c="$cw" -v z="$zw" -v n="$node" -v h="$host" -v b="$(field "$line" archiveBytes)" \
      'BEGIN {printf "  backup%s: %.2f s inside the page = %.2f x reference; archive %.1f MB; peak page %.1f MB, host %.1f MB\n", (e == "true" ? " (encrypted)" : ""), i, i / (c + z), b / 1048576, n / 1024, h / 1024}'
  done
}
report "$small"
if [ "$large" != 0 ]; then
  report "$large"
  echo
  for enc in false true; do
    s=$(grep "\"step\":\"backup\",\"encrypted\":$enc,\"count\":$small," "$top/lines")
    l=$(grep "\"step\":\"backup\",\"encrypted\":$enc,\"count\":$large," "$top/lines")
    awk -v e="$enc" -v sn="$(sed -n 's/.*"node":\([0-9]*\).*/\1/p' <<<"$s")" -v ln="$(sed -n 's/.*"node":\([0-9]*\).*/\1/p' <<<"$l")" \
      -v sh="$(sed -n 's/.*"testhost":\([0-9]*\).*/\1/p' <<<"$s")" -v lh="$(sed -n 's/.*"testhost":\([0-9]*\).*/\1/p' <<<"$l")" \
      'BEGIN {printf "peak at '"$large"' / at '"$small"'%s: page %.2f, host %.2f (target <= 1.2)\n", (e == "true" ? ", encrypted" : ""), ln / sn, lh / sh}'
  done
fi
echo
echo "JSON lines:"
cat "$top/lines"
