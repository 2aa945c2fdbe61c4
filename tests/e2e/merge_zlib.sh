#!/usr/bin/env bash
# A real program merged in one run: zlib's 15 library files with example.c,
# and with minigzip.c, from the gcc-12 source tarball (which scripts/setup
# installs), each preprocessed for the 32-bit target and merged with
# "--donttav --check --out". The merged file must build with "gcc -m32",
# pass the checker, and behave as the separately built program: example's
# output, minigzip's bytes; merged example also after "--dosimplify". The
# merge of a file with itself says nothing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
src=$build/zlib-src
cd "$tmp"

skip_without_m32
skip_unless_built --donttav
unpack_zlib "$src" merge || { echo "SKIP: $tarball is missing (scripts/setup installs gcc-12-source)"; exit 77; }

# shellcheck disable=SC2086
zlib_preprocess "$src" "$PRELUDE" "" $zlib_lib example minigzip || { fail "cannot preprocess zlib"; exit 1; }

# The separately built programs.
for prog in example minigzip; do
  zlib_program "$src" "$prog" "sep-$prog" || { fail "cannot build $prog separately"; exit 1; }
done

libi=$(for f in $zlib_lib; do echo "$f.i"; done)
# The sanitized binary is several times slower: it merges example's program
# only, and not zlib with itself.
progs="example minigzip"
case "$build" in *asan*) progs=example ;; esac
for prog in $progs; do
  # shellcheck disable=SC2086
  "$ZOPLY" --donttav --check --out "merged-$prog.c" $libi "$prog.i" >"$prog.log" 2>&1 ||
    { fail "merging zlib with $prog: status $?: $(grep -m3 -i 'error' "$prog.log")"; continue; }
  grep -q 'ZOP invariant broken\|referenced but not defined' "$prog.log" &&
    fail "merged zlib with $prog does not pass the checker: $(grep -m3 'ZOP invariant broken\|referenced but not defined' "$prog.log")"
  gcc -m32 -w "merged-$prog.c" -o "m-$prog" 2>"$prog.cc" ||
    fail "merged zlib with $prog does not build: $(grep -m2 error "$prog.cc")"
done

if [ -x m-example ]; then
  (mkdir -p sep && cd sep && ../sep-example >../sep-example.out 2>&1)
  (mkdir -p mer && cd mer && ../m-example >../m-example.out 2>&1) || fail "merged example failed"
  cmp -s sep-example.out m-example.out || fail "merged example prints differently: $(diff sep-example.out m-example.out | head -4)"
fi
# Merged example through the simplification, with and without struct
# splitting: it prints the same.
if [ -x m-example ]; then
  for mode in "" --no-split-structs; do
    # shellcheck disable=SC2086
    "$ZOPLY" --donttav --dosimplify $mode --out "simp-example.c" merged-example.c >simp.log 2>&1 ||
      { fail "merged example with --dosimplify $mode: status $?: $(grep -m3 -i 'error' simp.log)"; continue; }
    gcc -m32 -w simp-example.c -o s-example 2>simp.cc ||
      { fail "merged example with --dosimplify $mode does not build: $(grep -m2 error simp.cc)"; continue; }
    (mkdir -p simp && cd simp && ../s-example >../s-example.out 2>&1) || fail "simplified example ($mode) failed"
    cmp -s sep-example.out s-example.out ||
      fail "simplified example ($mode) prints differently: $(diff sep-example.out s-example.out | head -4)"
  done
fi
if [ -x m-minigzip ]; then
  cat "$src"/*.c >data
  ./sep-minigzip -c data >sep.gz
  ./m-minigzip -c data >m.gz || fail "merged minigzip failed to compress"
  cmp -s sep.gz m.gz || fail "merged minigzip compresses differently"
  ./m-minigzip -d -c m.gz >back || fail "merged minigzip failed to decompress"
  cmp -s data back || fail "merged minigzip does not give the data back"
fi

# zlib merged with itself says nothing.
if [ "$progs" != example ]; then
  # shellcheck disable=SC2086
  "$ZOPLY" --donttav --out self.c $libi $libi >/dev/null 2>self.err || fail "zlib with itself: status $?"
  [ ! -s self.err ] || fail "zlib with itself: $(head -3 self.err)"
fi

exit "$failed"
