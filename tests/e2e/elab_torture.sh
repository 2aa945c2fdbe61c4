#!/usr/bin/env bash
# gcc's execute torture tests through the whole road with the thread
# translation off: each test is preprocessed (gcc -m32 -E), elaborated and
# printed by "zoply --donttav --out", built with gcc -m32 and run; it must end
# with the status and print the output of the original built with gcc -m32.
# zoply on its own output must then print the same text again (labels as
# elab_torture_labels.awk compares them).
#
# Tests that cannot pass are listed, with the reason, in elab_torture.known;
# a listed test that passes is reported so the list can shrink. The
# sanitized build, whose binary is several times slower, runs a sample.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
skip_unless_built --donttav
skip_without_m32
skip_without_corpus elab

known="$here/elab_torture.known"
step=1
limit=60
case "$build" in *asan*) step=16; limit=300 ;; esac
export ZOPLY tmp corpus limit
export LABELS_AWK="$here/elab_torture_labels.awk"

# One test: prints "<name> <verdict>".
one() {
  local src=$1 b w
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  local want verdict got
  build_original "$src" "$w" || { echo "$b skip-native"; rm -rf "$w"; return; }
  corpus_verdict "$w" out "$limit" "$ZOPLY" --donttav
  [ "$verdict" = ok ] || { echo "$b $verdict"; return; }
  if ! timeout "$limit" "$ZOPLY" --donttav --out "$w/out2.c" "$w/out.c" >"$w/log2" 2>&1; then
    echo "$b FAIL-again $(grep -m1 -E 'Error|Bug|Fatal|rror' "$w/log2")"; return
  fi
  # A function called without a declaration prints its made-up prototype
  # with a comment in it, and a format attribute prints as a comment, which
  # the second run cannot see; the shorter declarator then breaks its
  # lines elsewhere, so the texts are compared with blanks and line breaks
  # squeezed. Labels are compared as elab_torture_labels.awk says.
  sed 's|( /\* missing proto \*/  \([A-Za-z_0-9]*\))|\1|; s|( /\* format attribute \*/  \([A-Za-z_0-9]*\))|\1|; s|/\* format attribute \*/ *||' \
    "$w/out.c" | awk -f "$LABELS_AWK" > "$w/out1.c"
  awk -f "$LABELS_AWK" "$w/out2.c" > "$w/out2n.c"
  if ! cmp -s <(tr -s '[:space:]' ' ' < "$w/out1.c") <(tr -s '[:space:]' ' ' < "$w/out2n.c"); then
    echo "$b FAIL-reprint $(diff -B "$w/out1.c" "$w/out2n.c" | grep -m1 '^[<>] .*[^ ]')"; return
  fi
  rm -rf "$w"
  echo "$b ok"
}
export -f one

ls "$corpus"/*.c | awk -v s="$step" 'NR % s == 0' | xargs -P "$(corpus_jobs)" -n 1 bash -c 'one "$0"' > "$tmp/results.txt" 2>/dev/null

tally_known "$known" "$tmp/results.txt"
echo "elaborated torture run: $pass passed, $fail unexpected failures, $skipped skipped, $listed known failures listed"
# A run that tested nothing is a failure too.
[ $fail -eq 0 ] && [ $pass -gt $((800 / step)) ]
