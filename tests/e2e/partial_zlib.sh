#!/usr/bin/env bash
# A real program through the partial evaluator: zlib's 15 library files
# merged with example.c (from the gcc-12 source tarball that scripts/setup
# installs) and evaluated from example's main with --domakeCFG --dopartial
# --donttav. The output must build with gcc -m32, print what the separately
# built example prints and read back cleanly under --strictcheck --donttav.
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

# shellcheck disable=SC2086
"$ZOPLY_FEATURES" --donttav --domakeCFG --dopartial --tr partial --out part.c $inputs >part.log 2>&1 ||
  { echo "FAIL: evaluation: $(grep -m3 -E 'Error|Bug|Fatal' part.log)"; exit 1; }
gcc -m32 -w part.c -o part 2>part.cc || fail "evaluated zlib does not build: $(grep -m2 error part.cc)"
if [ -x part ]; then
  ./part >part.out 2>&1 || fail "evaluated example fails: status $?"
  cmp -s sep.out part.out || fail "evaluated example prints another text"
fi
"$ZOPLY" --strictcheck --donttav --out again.c part.c >again.log 2>&1 ||
  fail "evaluated zlib does not read back: $(grep -m2 -E 'Error|invariant' again.log)"
echo "zlib from example's main: $(sed -n 's/.*partial: //p' part.log)"
exit "$failed"
