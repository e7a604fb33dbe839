#!/bin/bash
# Archive writer and reader at two sizes: bench/archive/run.sh BUILD_DIR [MESSAGES=70000] [RUNS=7]
#
# Writes archives of MESSAGES/2 and MESSAGES generated messages (one entry
# each, a shared attachment on every 20th) with orvalix-bench-archive, checks
# the larger with Python's zipfile and Info-ZIP's unzip -t, reads both back,
# and prints the peak RSS of each step (/usr/bin/time). Then times opening
# the larger archive and reading one entry against `unzip -p` of the same
# entry, RUNS times each in turn, and prints the medians and their ratio.
set -eu
build=$(cd "$1" && pwd); count=${2:-70000}; runs=${3:-7}
driver=$build/orvalix-bench-archive
[ -x "$driver" ] || { echo "configure $build with -DORVALIX_BENCH=ON and build orvalix-bench-archive first" >&2; exit 2; }
half=$((count / 2))
dir=$(mktemp -d /tmp/orvalix-bench-archive-XXXXXX)
trap 'rm -rf "$dir"' EXIT

rss() { # LABEL COMMAND...: runs it, prints its own line and its peak RSS
  local label=$1; shift
  /usr/bin/time -f "%M" -o "$dir/rss" "$@" 2>"$dir/err" >/dev/null
  printf '%-28s %8d KiB   %s\n' "$label" "$(cat "$dir/rss")" "$(cat "$dir/err")"
}

for n in $half $count; do
  rss "write $n" "$driver" write "$dir/a$n.dovrell" "$n"
done
rss "write $count, enciphered" "$driver" write "$dir/e$count.dovrell" "$count" "bench passphrase"
/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print("zipfile:", len(z.infolist()), "entries read")' "$dir/a$count.dovrell"
unzip -tq "$dir/a$count.dovrell"
for n in $half $count; do
  rss "open $n, one entry" "$driver" open-one "$dir/a$n.dovrell" messages/INBOX/msg-1.eml
  rss "open $n, index in pages" "$driver" open-index "$dir/a$n.dovrell" messages/INBOX/msg-1.eml
  rss "open $n, index at once" "$driver" open-whole-index "$dir/a$n.dovrell" messages/INBOX/msg-1.eml
  rss "read every entry of $n" "$driver" read-entries "$dir/a$n.dovrell"
done
ARCHIVE_PASSPHRASE="bench passphrase" rss "read every entry, enciphered" "$driver" read-entries "$dir/e$count.dovrell"

# Wall time of one run in microseconds.
wall() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N); echo $(((t1 - t0) / 1000)); }
entry=messages/INBOX/msg-1.eml
ours=(); theirs=()
wall "$driver" open-one "$dir/a$count.dovrell" "$entry" >/dev/null; wall unzip -p "$dir/a$count.dovrell" "$entry" >/dev/null
for _ in $(seq "$runs"); do
  ours+=("$(wall "$driver" open-one "$dir/a$count.dovrell" "$entry")")
  theirs+=("$(wall unzip -p "$dir/a$count.dovrell" "$entry")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mo=$(median "${ours[@]}"); mt=$(median "${theirs[@]}")
echo "open + one entry, $count: ours $((mo / 1000)).$(printf '%03d' $((mo % 1000))) ms, unzip -p $((mt / 1000)).$(printf '%03d' $((mt % 1000))) ms, ratio $(awk -v a="$mo" -v b="$mt" 'BEGIN {printf "%.1f", a / b}') (TZ=${TZ-unset})"
