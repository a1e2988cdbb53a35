#!/usr/bin/env bash
# Runs one test program of the ThreadSanitizer build (build/tsan) with every case in it; fails on
# a failed case or on any report of ThreadSanitizer (a data race, a lock-order inversion, a
# thread leak), whose report is printed. Exits 77 (ctest's "skipped") when the program has not
# been built: `make tsan-build` builds every such program.
#
# usage: run_tsan.sh PROGRAM [gtest arguments...]
set -euo pipefail
program=${1:?usage: run_tsan.sh PROGRAM [gtest arguments...]}
shift
if [[ ! -x $program ]]; then
  echo "run_tsan: $program is not built (make tsan-build builds it)" >&2
  exit 77
fi
# halt_on_error: the first report fails the run; exitcode 66 tells a report from a failed case.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# ThreadSanitizer needs its fixed memory layout, which the kernel's address-space randomisation
# can break ("unexpected memory mapping"); the program runs without it where setarch can say so.
launcher=()
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
  launcher=(setarch "$(uname -m)" -R)
fi
status=0
"${launcher[@]}" "$program" --gtest_brief=1 "$@" || status=$?
if ((status == 66)); then
  echo "run_tsan: ThreadSanitizer reported on $(basename "$program") (see above)" >&2
fi
exit "$status"
