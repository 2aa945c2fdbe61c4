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
  local src=$1 b w m
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  gcc -m32 -E -w -include "$PRELUDE" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null || { echo "$b skip"; rm -rf "$w"; return; }
  for m in plain stage8 tav; do
    local sw=
    [ $m = plain ] && sw=--donttav
    [ $m = stage8 ] && sw="--stage 8"
    # shellcheck disable=SC2086
    if ! timeout 30 "$ZOPLY" $sw --out "$w/$m.c" "$w/t.i" >"$w/$m.log" 2>&1; then
      [ $m = plain ] && { echo "$b skip"; rm -rf "$w"; return; }
      echo "$b FAIL-zoply-$m $(grep -m1 -E 'Error|Bug|Fatal' "$w/$m.log")"; rm -rf "$w"; return
    fi
    if ! gcc -m32 -w -O0 -x c "$w/$m.c" -o "$w/$m" -lm 2>"$w/$m.cc"; then
      [ $m = plain ] && { echo "$b skip"; rm -rf "$w"; return; }
      echo "$b FAIL-compile-$m $(grep -m1 'error' "$w/$m.cc")"; rm -rf "$w"; return
    fi
    timeout 10 "$w/$m" >"$w/$m.out" 2>/dev/null
    echo $? >"$w/$m.status"
  done
  for m in stage8 tav; do
    if ! cmp -s "$w/plain.status" "$w/$m.status"; then
      echo "$b FAIL-status-$m $(cat "$w/$m.status") instead of $(cat "$w/plain.status")"; rm -rf "$w"; return
    elif ! cmp -s "$w/plain.out" "$w/$m.out"; then
      echo "$b FAIL-output-$m"; rm -rf "$w"; return
    fi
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
