#!/usr/bin/env bash
# Passes when check_layers.sh refuses the fixture tree <fixture> and says why: its exit status
# is not 0 and its messages contain <expected> (an extended regular expression).
#
# usage: expect_refusal.sh <check_layers.sh> <fixture> <expected>
set -uo pipefail
check=$1
fixture=$2
expected=$3
messages=$(bash "$check" "$fixture" 2>&1)
status=$?
printf '%s\n' "$messages"
if (( status == 0 )); then
  echo "expected a refusal, the check passed" >&2
  exit 1
fi
if ! grep -q -E -- "$expected" <<<"$messages"; then
  echo "expected a message matching: $expected" >&2
  exit 1
fi
