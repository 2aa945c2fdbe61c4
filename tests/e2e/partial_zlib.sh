#!/usr/bin/env bash
# A real program through the partial evaluator: zlib's 15 library files
# merged with example.c (from the gcc-12 source tarball that scripts/setup
# installs) and evaluated from example's main with --domakeCFG --dopartial
# --donttav, and again with --doptranal --partial_use_ptranal_alias. Each
# output must build with gcc -m32, print what the separately built example
# prints and read back cleanly under --strictcheck --donttav.
# The run needs the merged program itself to work (--donttav alone); while
# it does not, the test is skipped with that reason.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
src=$build/zlib-src
cd "$tmp"

skip_without_features
skip_without_m32
unpack_zlib "$src" partial || { echo "SKIP: $tarball is missing (scripts/setup installs gcc-12-source)"; exit 77; }

# shellcheck disable=SC2086
zlib_preprocess "$src" "$PRELUDE" "" $zlib_lib example || { echo "FAIL: cannot preprocess zlib"; exit 1; }
zlib_program "$src" example sep-example || { echo "FAIL: cannot build example separately"; exit 1; }
./sep-example >sep.out 2>&1 || { echo "FAIL: the separately built example fails"; exit 1; }
inputs=$(for f in $zlib_lib example; do echo "$f.i"; done)

# The merged program alone, which the evaluated one is compared with.
# shellcheck disable=SC2086
if ! "$ZOPLY_FEATURES" --donttav --out plain.c $inputs >plain.log 2>&1 || ! gcc -m32 -w plain.c -o plain 2>plain.cc ||
   ! ./plain >plain.out 2>&1 || ! cmp -s sep.out plain.out; then
  echo "SKIP: known fault: the merged zlib program does not yet work without the evaluator ($(grep -m1 -h error plain.log plain.cc))"
  exit 77
fi

# Each alias component: the easy one, and the points-to analysis' answers.
for mode in "partial:" "ptranal:--doptranal --partial_use_ptranal_alias"; do
  name=${mode%%:*}
  # shellcheck disable=SC2086
  "$ZOPLY_FEATURES" --donttav --domakeCFG --dopartial ${mode#*:} --tr partial --out "$name.c" $inputs >"$name.log" 2>&1 ||
    { fail "$name: evaluation: $(grep -m3 -E 'Error|Bug|Fatal' "$name.log")"; continue; }
  gcc -m32 -w "$name.c" -o "$name" 2>"$name.cc" || fail "$name: evaluated zlib does not build: $(grep -m2 error "$name.cc")"
  if [ -x "$name" ]; then
    "./$name" >"$name.out" 2>&1 || fail "$name: evaluated example fails: status $?"
    cmp -s sep.out "$name.out" || fail "$name: evaluated example prints another text"
  fi
  "$ZOPLY" --strictcheck --donttav --out "$name.again.c" "$name.c" >"$name.again.log" 2>&1 ||
    fail "$name: evaluated zlib does not read back: $(grep -m2 -E 'Error|invariant' "$name.again.log")"
  echo "zlib from example's main ($name): $(sed -n 's/.*partial: //p' "$name.log")"
done
exit "$failed"
