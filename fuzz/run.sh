#!/bin/bash
# Builds every libFuzzer target with clang and runs each <name>_fuzzer over
# a copy of fuzz/corpus/<name>/ for SECONDS (default 20), several at once
# (ORVALIX_FUZZ_JOBS, default one per core): run.sh [SECONDS].
# Fails when a target has no corpus, or on any crash, leak, time-out
# (10 s for one input) or memory blow-up; the input that did it is left in
# fuzz/findings/<name>-*. Turn each finding into a row of the native test
# of that parser, then fix its cause.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-20}
build=${ORVALIX_FUZZ_BUILD:-$here/../build-fuzz}
jobs=${ORVALIX_FUZZ_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4 >/dev/null
mkdir -p "$here/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target: its exit status and the last lines of its log go to $work.
run_one() {
  local fuzzer=$1 name
  name=$(basename "$fuzzer" _fuzzer)
  if [ ! -d "$here/corpus/$name" ]; then
    echo "no seed corpus at fuzz/corpus/$name" >"$work/$name.log"
    echo 1 >"$work/$name.status"
    return
  fi
  mkdir "$work/$name"
  cp -R "$here/corpus/$name/." "$work/$name/"
  local status=0
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$here/findings/$name-" "$work/$name" >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

fuzzers=("$build"/*_fuzzer)
for fuzzer in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$fuzzer" &
done
wait

failed=0
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer" _fuzzer)
  status=$(cat "$work/$name.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  if [ "$status" -eq 0 ]; then
    echo "$name: ${runs:-?} runs in $seconds s"
  else
    failed=1
    echo "$name: FAILED (exit $status)"
    grep -E '^(==[0-9]+==|SUMMARY|ERROR|artifact_prefix|Test unit written|no seed corpus)' "$work/$name.log" | head -n 20 |
      sed 's/^/  /'
  fi
done
exit "$failed"
