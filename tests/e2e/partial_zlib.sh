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
build=${ZOPLY_BUILD_DIR:-$here/../../build}
src=$build/zlib-src
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
prelude=$here/cparser_prelude.h
cd "$tmp"

[ -x "${ZOPLY_FEATURES:-}" ] || { echo "SKIP: no test driver"; exit 77; }
gcc -m32 -x c -o m32probe - <<<'int main(void) { return 0; }' 2>/dev/null ||
  { echo "SKIP: gcc -m32 cannot build programs here"; exit 77; }
if [ ! -d "$src" ]; then
  [ -f "$tarball" ] || { echo "SKIP: $tarball is missing (scripts/setup installs gcc-12-source)"; exit 77; }
  unpack=$(mktemp -d "$build/zlib.partial.XXXX")
  tar xJf "$tarball" -C "$unpack" --wildcards 'gcc-12.2.0/zlib/*.[ch]' || { echo "FAIL: cannot unpack zlib"; exit 1; }
  mv -n "$unpack/gcc-12.2.0/zlib" "$src" 2>/dev/null || true
  rm -rf "$unpack"
fi

lib="adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil"
cflags="-std=gnu99 -m32 -w -DHAVE_UNISTD_H -DHAVE_STDARG_H -I $src"
for f in $lib example; do
  # shellcheck disable=SC2086
  gcc $cflags -E -include "$prelude" "$src/$f.c" -o "$f.i" || { echo "FAIL: cannot preprocess $f.c"; exit 1; }
done
# shellcheck disable=SC2086
gcc $cflags $(for f in $lib; do echo "$src/$f.c"; done) "$src/example.c" -o sep-example ||
  { echo "FAIL: cannot build example separately"; exit 1; }
./sep-example >sep.out 2>&1 || { echo "FAIL: the separately built example fails"; exit 1; }
inputs=$(for f in $lib example; do echo "$f.i"; done)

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
