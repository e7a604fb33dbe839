#!/bin/sh
# Stops the test SMTP servers of STATE_DIR by their own process id.
exec "$(dirname "$0")/../stop-pid.sh" "$1/pid"
