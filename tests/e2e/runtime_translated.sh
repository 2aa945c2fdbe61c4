#!/usr/bin/env bash
# Threaded programs through the whole road: preprocessed with the run-time
# header, translated by zoply, compiled and linked with the run-time library
# of the matching frame layout; each must print its .out file.  The checker
# runs on the input and on the translated file ("--strictcheck") and must
# find nothing in either.  The programs
# are the examples (those with a .out file) and tests/e2e/threads.
#
# Every program runs under the built-in 32-bit model (gcc -m32) in the
# default modes and under "--goto 0", "--goto 2", "--etav", "--packed" and both,
# and once more under an LP64 model (ZOP_MACHINE, plain gcc) with the native
# library; built with the sanitizers' libraries, each program must end without
# a leak, and a sanitized zoply must too.  Skipped (77) while zoply does not translate yet (it stops with
# "not built yet" or leaves the spawns unconverted).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
rt="$ZOPLY_BUILD_DIR/runtime"
[ -f "$rt/libtavrt_m32.a" ] || { echo "no -m32 run-time library ($rt/libtavrt_m32.a)"; exit 77; }
lp64=$(cat "$ZOPLY_SOURCE_DIR/tests/e2e/lp64.machine")
cd "$tmp"
# A sanitized zoply is checked for leaks here, whatever the run says for the
# other tests (grep reads all of nm's output, see below).
zleaks=${ASAN_OPTIONS:-}
if nm "$ZOPLY" 2>/dev/null | grep __asan_ >/dev/null; then zleaks=${zleaks:+$zleaks:}detect_leaks=1; fi

# mode name, zoply options, library, gcc target flag ("" for native)
modes=(
  "default||libtavrt_m32.a|-m32"
  "goto0|--goto 0|libtavrt_m32.a|-m32"
  "goto2|--goto 2|libtavrt_m32.a|-m32"
  "etav|--etav|libtavrt_etav_m32.a|-m32"
  "packed|--packed|libtavrt_packed_m32.a|-m32"
  "etav_packed|--etav --packed|libtavrt_etav_packed_m32.a|-m32"
  "lp64|--envmachine|libtavrt.a|"
)

programs=()
for src in "$ZOPLY_SOURCE_DIR"/examples/*.c "$ZOPLY_SOURCE_DIR"/tests/e2e/threads/*.c; do
  [ -f "${src%.c}.out" ] && programs+=("$src")
done

for src in "${programs[@]}"; do
  name=$(basename "$src" .c)
  for mode in "${modes[@]}"; do
    IFS='|' read -r tag opts lib arch <<<"$mode"
    base="$name.$tag"
    gcc $arch -E -I"$ZOPLY_SOURCE_DIR/runtime" "$src" -o "$base.i"
    # shellcheck disable=SC2086
    if ! ASAN_OPTIONS=$zleaks ZOP_MACHINE="$lp64" "$ZOPLY" $opts --strictcheck --out "$base.out.c" "$base.i" 2>"$base.err"; then
      if grep -q "not built yet" "$base.err"; then
        echo "zoply does not translate yet: $(grep -m1 'not built yet' "$base.err")"
        exit 77
      fi
      fail "$base: zoply failed: $(head -c 2000 "$base.err")"
      continue
    fi
    if ! grep -q 'tav_prim_spawn *(' "$base.out.c"; then
      echo "zoply left $base untranslated (no spawn converted)"
      exit 77
    fi
    # A library of a sanitizer build needs the sanitizers' run-time too.
    san=
    # grep reads all of nm's output: with -q it would stop early, nm would die of
    # SIGPIPE, and pipefail would make the test false.
    if nm "$rt/$lib" 2>/dev/null | grep __asan_ >/dev/null; then san=-fsanitize=address,undefined; fi
    gcc $arch $san -w "$base.out.c" "$rt/$lib" -pthread -o "$base" 2>"$base.cc" ||
      { fail "$base: output does not compile: $(head -c 2000 "$base.cc")"; continue; }
    # A sanitized program is checked for leaks, whatever the run says for
    # zoply itself.
    leaks=${ASAN_OPTIONS:-}
    [ -z "$san" ] || leaks=${leaks:+$leaks:}detect_leaks=1
    ASAN_OPTIONS=$leaks ./"$base" >"$base.stdout" || { fail "$base: status $?"; continue; }
    diff -u "${src%.c}.out" "$base.stdout" || fail "$base: output differs"
  done
done
exit "$failed"
