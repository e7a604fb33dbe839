#!/bin/bash
# The initial fetch of one IMAP folder, timed against two references in the
# same run: bench/imap/run.sh BUILD_DIR [MESSAGES=20000] [RUNS=3]
#
# Starts the test Dovecot (tests/servers/dovecot), fills the folder Bench with
# MESSAGES generated messages, then runs each of these RUNS times in turn,
# after one warm-up each, under /usr/bin/time:
#   orvalix   imap_search_folder, then imap_fetch_messages in batches of 200
#   curl      curl's IMAP fetching the same UIDs over one connection
#   doveadm   doveadm fetch of uid, flags, received date and text (no IMAP)
# and prints the median wall time, messages/s and peak memory of each, with
# the ratios against curl. All on plain IMAP over loopback.
set -eu
build=$(cd "$1" && pwd); count=${2:-20000}; runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
servers=$here/../../tests/servers/dovecot
driver=$build/orvalix-bench-imap
[ -x "$driver" ] || { echo "build the target orvalix-bench-imap in $build first" >&2; exit 2; }

dir=$(mktemp -d /tmp/orvalix-bench-imap-XXXXXX)
cleanup() { "$servers/stop.sh" "$dir"; rm -rf "$dir"; }
trap cleanup EXIT
port() { while :; do p=$(shuf -i 20000-60000 -n 1); (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo $p; return; }; done; }
plain=$(port)
"$servers/start.sh" "$dir" "$(port)" "$(port)" "$plain"
conf=$dir/dovecot.conf

doveadm -c "$conf" mailbox create -u alice Bench
"$driver" fill "$dir/mail/alice/Bench" "$count"
chown -R dovecot:dovecot "$dir/mail"
# Index once, so no timed run pays for Dovecot's first scan of the folder.
doveadm -c "$conf" mailbox status -u alice 'messages vsize' Bench

run_orvalix() { "$driver" fetch "$plain" Bench 200; }
run_curl() { curl -sS -u alice:secret "imap://localhost:$plain/Bench;UID=[1-$count]"; }
run_doveadm() { doveadm -c "$conf" fetch -u alice 'uid flags date.received text' mailbox Bench all; }
export -f run_orvalix run_curl run_doveadm
export driver plain count conf
names=(orvalix curl doveadm)
declare -A walls peaks
for round in $(seq 0 "$runs"); do
  for name in "${names[@]}"; do
    # time's own line goes to a file of its own: the tools' output is discarded.
    /usr/bin/time -o "$dir/time" -f '%e %M' bash -c "run_$name" >/dev/null
    [ "$round" = 0 ] && continue  # warm-up
    read -r wall peak <"$dir/time"
    walls[$name]+="$wall "; peaks[$name]+="$peak "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
echo
echo "$count messages, $runs runs after one warm-up; medians (ratio against curl):"
printf '%-8s %10s %12s %12s %8s %8s\n' tool wall_s messages/s peak_MB wall_x peak_x
cw=$(median <<<"${walls[curl]}"); cp=$(median <<<"${peaks[curl]}")
for name in "${names[@]}"; do
  w=$(median <<<"${walls[$name]}"); p=$(median <<<"${peaks[$name]}")
  awk -v n="$name" -v w="$w" -v p="$p" -v c="$count" -v cw="$cw" -v cp="$cp" \
    'BEGIN {printf "%-8s %10.2f %12.0f %12.1f %8.2f %8.2f\n", n, w, c / w, p / 1024, w / cw, p / cp}'
done
echo "all runs, wall s: orvalix ${walls[orvalix]}| curl ${walls[curl]}| doveadm ${walls[doveadm]}"
