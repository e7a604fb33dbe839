#!/usr/bin/env bash
# Checks, before any suite runs, that every outside program the suites start
# is installed (tests/programs.txt) and that the Node.js on PATH meets the
# lock file's floor, so a missing one fails here, at once, naming the
# package, instead of as a time-out deep in a suite.
#   tests/preflight.sh [PROGRAMS-FILE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/programs.txt}
python=${ORVALIX_PYTHON:-/usr/bin/python3}

missing=()
while read -r program package _; do
  case "$program" in '' | '#'*) continue ;; esac
  case "$program" in
    python3:*)
      "$python" -c "import ${program#python3:}" 2>/dev/null || missing+=("$program (Debian package $package)") ;;
    /*)
      [ -x "$program" ] || missing+=("$program (Debian package $package)") ;;
    *)
      command -v "$program" >/dev/null || missing+=("$program (Debian package $package)") ;;
  esac
done <"$list"

status=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "not installed, which the suites start (scripts/setup.sh installs them):" >&2
  printf '  %s\n' "${missing[@]}" >&2
  status=1
fi
if command -v node >/dev/null; then
  node "$here/../scripts/node-floor.mjs" --check || status=1
fi
[ "$status" -eq 0 ] && echo "preflight: every program of $(basename "$list") is there"
exit "$status"
