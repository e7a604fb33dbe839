# Sourced by the servers' start.sh scripts: a failed step says what failed
# and shows the end of the server's own log ($server_log), so a suite that
# cannot start its server reports why.
fail() {
  echo "$1" >&2
  if [ -s "$server_log" ]; then
    echo "--- the end of $server_log:" >&2
    tail -n 20 "$server_log" >&2
  fi
  exit 1
}
trap 'fail "start.sh: line $LINENO failed (status $?): $BASH_COMMAND"' ERR
# A set-up step whose chatter matters only when it fails.
quiet() {
  local out
  if ! out=$("$@" 2>&1); then
    fail "$(printf '%s failed:\n%s' "$*" "$out")"
  fi
}
