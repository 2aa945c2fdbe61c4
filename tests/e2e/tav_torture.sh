#!/usr/bin/env bash
# gcc's execute torture tests (no cps functions in them) through the whole
# default pipeline, thread translation included: each test whose round trip
# without the translation (--donttav) builds with gcc -m32 must behave the
# same (status and output) when translated. A sample: every second test, every
# thirty-second in the sanitized build. Known failures are listed with their
# reason in tav_torture.known ("name reason"); a listed one that passes is
# reported so the list can shrink. Skipped (77) while a stage is not built.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ZOPLY_BUILD_DIR:-$here/../../build}
corpus=$build/torture/execute
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf 'int main(void){return 0;}\n' >"$tmp/probe.c"
"$ZOPLY" --out "$tmp/probe.out.c" "$tmp/probe.c" >"$tmp/probe.log" 2>&1
if grep -q "not built yet" "$tmp/probe.log"; then
  echo "SKIP: $(grep -m1 'not built yet' "$tmp/probe.log")"
  exit 77
fi
gcc -m32 -x c -o "$tmp/probe" "$tmp/probe.c" 2>/dev/null || { echo "SKIP: no gcc -m32"; exit 77; }
source "$here/corpus.bash"
unpack_torture_corpus "$tarball" "$corpus" tav || { echo "SKIP: $tarball is missing (scripts/setup installs gcc-12-source)"; exit 77; }

known="$here/tav_torture.known"
step=2
case "$build" in *asan*) step=32 ;; esac
export ZOPLY tmp corpus PRELUDE="$here/cparser_prelude.h"

# One test: prints "<name> <verdict>".
one() {
  local src=$1 b w m
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  gcc -m32 -E -w -include "$PRELUDE" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null || { echo "$b skip"; rm -rf "$w"; return; }
  for m in plain tav; do
    local sw=
    [ $m = plain ] && sw=--donttav
    # shellcheck disable=SC2086
    if ! timeout 30 "$ZOPLY" $sw --out "$w/$m.c" "$w/t.i" >"$w/$m.log" 2>&1; then
      [ $m = plain ] && { echo "$b skip"; rm -rf "$w"; return; }
      echo "$b FAIL-zoply $(grep -m1 -E 'Error|Bug|Fatal' "$w/$m.log")"; rm -rf "$w"; return
    fi
    if ! gcc -m32 -w -O0 -x c "$w/$m.c" -o "$w/$m" -lm 2>"$w/$m.cc"; then
      [ $m = plain ] && { echo "$b skip"; rm -rf "$w"; return; }
      echo "$b FAIL-compile $(grep -m1 'error' "$w/$m.cc")"; rm -rf "$w"; return
    fi
    timeout 10 "$w/$m" >"$w/$m.out" 2>/dev/null
    echo $? >"$w/$m.status"
  done
  if ! cmp -s "$w/plain.status" "$w/tav.status"; then
    echo "$b FAIL-status $(cat "$w/tav.status") instead of $(cat "$w/plain.status")"
  elif ! cmp -s "$w/plain.out" "$w/tav.out"; then
    echo "$b FAIL-output"
  else
    echo "$b ok"
  fi
  rm -rf "$w"
}
export -f one

i=0
for src in "$corpus"/*.c; do
  i=$((i + 1))
  [ $((i % step)) = 0 ] && echo "$src"
done | xargs -P "$(corpus_jobs)" -n 1 bash -c 'one "$0"' >"$tmp/results.txt" 2>/dev/null

pass=0
fail=0
skipped=0
while read -r name verdict rest; do
  listed=0
  grep -q "^$name " "$known" 2>/dev/null && listed=1
  case $verdict in
    skip) skipped=$((skipped + 1)) ;;
    ok)
      pass=$((pass + 1))
      [ $listed = 1 ] && echo "note: $name is listed as a known failure but passes" ;;
    *)
      if [ $listed = 0 ]; then
        echo "FAIL $name: $verdict $rest"
        fail=$((fail + 1))
      fi ;;
  esac
done < <(sort "$tmp/results.txt")
echo "tav torture: $pass behave as before, $fail unexpected failures, $skipped without a plain round trip," \
  "$(grep -vc '^#' "$known" 2>/dev/null || echo 0) known failures listed"
[ $fail -eq 0 ]
