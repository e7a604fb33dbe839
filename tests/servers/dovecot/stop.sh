#!/bin/sh
# Stops the test Dovecot of STATE_DIR by its own process id.
exec "$(dirname "$0")/../stop-pid.sh" "$1/run/master.pid"
