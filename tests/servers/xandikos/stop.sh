#!/bin/sh
# Stops the tests' Xandikos of STATE_DIR by its own process id.
exec "$(dirname "$0")/../stop-pid.sh" "$1/pid"
