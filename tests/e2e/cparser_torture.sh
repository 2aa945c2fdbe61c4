#!/usr/bin/env bash
# Round trip of gcc's execute torture tests through the front end: each test
# is preprocessed, printed back by "zoply --cabsonly", compiled and run (it
# must still exit 0), and the printed text, parsed and printed again, must
# not change. The corpus comes from Debian's gcc-12-source package, which
# scripts/setup installs; without it the test is skipped (status 77).
#
# Tests that use language the grammar does not cover are listed, with the
# reason, in cparser_torture.known; a listed test that passes is reported so
# the list can shrink.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
skip_without_corpus cparser

known="$here/cparser_torture.known"
export ZOPLY tmp corpus

# One test: prints "<name> <verdict>".
one() {
  local src=$1 b
  b=$(basename "$src" .c)
  local w="$tmp/$b"
  mkdir -p "$w"
  # Tests that need options, targets or libraries this machine lacks, or
  # that do not pass natively. The round trip is built for the host: printing
  # back depends on no machine model, and the host's preprocessing keeps
  # what -m32 would hide (128-bit integers, 64-bit builtins).
  local want
  if ! build_original "$src" "$w" "" || [ "$want" != 0 ]; then
    echo "$b skip-native"; return
  fi
  if ! timeout 20 "$ZOPLY" --cabsonly "$w/out.c" "$w/t.i" >"$w/log" 2>&1; then
    echo "$b FAIL-parse $(grep -m1 '\[' "$w/log")"; return
  fi
  if ! gcc -w -O0 -x c "$w/out.c" -o "$w/new" -lm 2>"$w/cc"; then
    echo "$b FAIL-compile $(grep -m1 'error' "$w/cc")"; return
  fi
  if ! timeout 10 "$w/new" >/dev/null 2>&1; then
    echo "$b FAIL-run"; return
  fi
  if ! timeout 20 "$ZOPLY" --cabsonly "$w/out2.c" "$w/out.c" >"$w/log2" 2>&1; then
    echo "$b FAIL-reparse $(grep -m1 '\[' "$w/log2")"; return
  fi
  if ! cmp -s "$w/out.c" "$w/out2.c"; then
    echo "$b FAIL-reprint"; return
  fi
  rm -rf "$w"
  echo "$b ok"
}
export -f one

ls "$corpus"/*.c | xargs -P "$(corpus_jobs)" -n 1 bash -c 'one "$0"' > "$tmp/results.txt" 2>/dev/null

tally_known "$known" "$tmp/results.txt"
echo "torture round trip: $pass passed, $fail unexpected failures, $skipped skipped, $listed known failures listed"
# A run that tested nothing is a failure too.
[ $fail -eq 0 ] && [ $pass -gt 1000 ]
