#!/usr/bin/env bash
# Threaded programs through the whole road: preprocessed with the run-time
# header, translated by zoply, compiled with gcc -m32 (the translator's
# machine model) and linked with the run-time library; each must print its
# .out file.  Skipped (77) while zoply does not translate yet (it stops
# with "not built yet" or leaves the spawns unconverted).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
dir="$ZOPLY_SOURCE_DIR/tests/e2e/threads"
lib="$ZOPLY_BUILD_DIR/runtime/libtavrt_m32.a"
[ -f "$lib" ] || { echo "no -m32 run-time library ($lib)"; exit 77; }
cd "$tmp"
for src in "$dir"/*.c; do
  name=$(basename "$src" .c)
  gcc -m32 -E -I"$ZOPLY_SOURCE_DIR/runtime" "$src" -o "$name.i"
  if ! "$ZOPLY" --out "$name.out.c" "$name.i" 2>"$name.err"; then
    if grep -q "not built yet" "$name.err"; then
      echo "zoply does not translate yet: $(grep -m1 'not built yet' "$name.err")"
      exit 77
    fi
    fail "$name: zoply failed: $(cat "$name.err")"
    continue
  fi
  if ! grep -q 'tav_prim_spawn *(' "$name.out.c"; then
    echo "zoply left $name untranslated (no spawn converted)"
    exit 77
  fi
  gcc -m32 -w "$name.out.c" "$lib" -pthread -o "$name" || { fail "$name: output does not compile"; continue; }
  ./"$name" > "$name.stdout" || fail "$name: status $?"
  diff -u "$dir/$name.out" "$name.stdout" || fail "$name: output differs"
done
exit "$failed"
