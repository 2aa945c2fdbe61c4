#!/bin/sh
# Usage: expect_fail.sh STATUS PATTERN PROGRAM [ARGS...]
# Passes when PROGRAM ends with STATUS and its standard error matches PATTERN
# (an extended regular expression).
status=$1 pattern=$2
shift 2
err=$("$@" 2>&1 >/dev/null)
got=$?
if [ "$got" -ne "$status" ]; then
  printf 'expected status %s, got %s; standard error:\n%s\n' "$status" "$got" "$err" >&2
  exit 1
fi
if ! printf '%s\n' "$err" | grep -Eq -- "$pattern"; then
  printf 'standard error does not match %s:\n%s\n' "$pattern" "$err" >&2
  exit 1
fi
