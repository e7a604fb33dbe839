#!/bin/sh
# Builds the IMAP response fuzzer with clang and runs it briefly over the
# corpus: run.sh [SECONDS] (default 20). A crash leaves crash-* files in
# fuzz/findings; turn each into a row of tests/native/imap/parser_test.cpp.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-20}
build=${ORVALIX_FUZZ_BUILD:-$here/../build-fuzz}
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4 >/dev/null
mkdir -p "$here/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/corpus/imap_response/"* "$work/"
"$build/imap_response_fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$here/findings/" "$work" 2>&1 | tail -n 3
