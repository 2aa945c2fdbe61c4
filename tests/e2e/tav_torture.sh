#!/usr/bin/env bash
# gcc's execute torture tests (no cps functions in them) through the thread
# translation: each test whose round trip without the translation (--donttav)
# builds with gcc -m32 must behave the same (status and output) when
# translated up to the last stage before the marking (--stage 8) and through
# the whole default pipeline. A sample: every second test, every
# thirty-second in the sanitized build. Known failures are listed with their
# reason in tav_torture.known ("name reason"); a listed one that passes is
# reported so the list can shrink. Skipped (77) while a stage is not built.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
skip_unless_built
skip_without_m32
skip_without_corpus tav

known="$here/tav_torture.known"
step=2
case "$build" in *asan*) step=32 ;; esac
export ZOPLY tmp corpus

# One test: prints "<name> <verdict>".
one() {
  local src=$1 b w m want verdict got
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  # A test whose round trip without the translation does not build is
  # skipped: that one is the reference.
  if ! gcc -m32 -E -w -include "$PRELUDE" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null ||
     ! timeout 30 "$ZOPLY" --donttav --out "$w/plain.c" "$w/t.i" >"$w/plain.log" 2>&1 ||
     ! run_original "$w" "$w/plain.c"; then
    echo "$b skip"; rm -rf "$w"; return
  fi
  # Mode name and switches: up to the last stage before the marking, and the
  # whole default pipeline.
  local modes=("stage8:--stage 8" "tav:")
  for m in "${modes[@]}"; do
    # shellcheck disable=SC2086 # the switches are words
    corpus_verdict "$w" "${m%%:*}" 30 "$ZOPLY" ${m#*:}
    [ "$verdict" = ok ] || { echo "$b $verdict (${m%%:*})"; rm -rf "$w"; return; }
  done
  echo "$b ok"
  rm -rf "$w"
}
export -f one

i=0
for src in "$corpus"/*.c; do
  i=$((i + 1))
  [ $((i % step)) = 0 ] && echo "$src"
done | xargs -P "$(corpus_jobs)" -n 1 bash -c 'one "$0"' >"$tmp/results.txt" 2>/dev/null

tally_known "$known" "$tmp/results.txt"
echo "tav torture: $pass behave as before, $fail unexpected failures, $skipped without a plain round trip," \
  "${listed:-0} known failures listed"
[ $fail -eq 0 ]
