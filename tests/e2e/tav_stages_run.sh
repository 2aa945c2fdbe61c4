#!/usr/bin/env bash
# The translation's stages before the marking each leave a sequential C
# program that behaves as its input: every program of tav_stages/ is
# translated up to each stage (with and without environments), compiled with
# gcc -m32 where spawns are plain calls and the primitives return at once,
# run under the address sanitizer with leak detection, and must print what
# the input prints when built the same way (with environments, from the
# stage that adds them on, the outputs are only built).  A stage that is not built yet is
# skipped; the test is skipped when no stage could run.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
dir="$ZOPLY_SOURCE_DIR/tests/e2e/tav_stages"
cd "$tmp"
stub="$dir/sequential.stub"
flags="-m32 -w -fsanitize=address -fno-omit-frame-pointer"
if ! echo 'int main(void){return 0;}' | gcc $flags -x c - -o probe 2>/dev/null || ! ./probe; then
  echo "gcc $flags cannot build and run programs here"
  exit 77
fi
# Leaks are looked for in the built programs only: a sanitized zoply runs
# with the options its build chose.
leaks=detect_leaks=1
ran=0
skipped=""
for src in "$dir"/*.c; do
  name=$(basename "$src" .c)
  # An input gcc cannot build itself gives its output in NAME.out and the
  # first stage whose output builds ("stages-from: N").
  from=$(sed -n 's/.*stages-from: \([0-9]*\).*/\1/p' "$src" | head -1)
  from=${from:-0}
  if [ -f "$dir/$name.out" ]; then
    cp "$dir/$name.out" "$name.expected"
  else
    gcc $flags -Dtav_spawn= -I"$ZOPLY_SOURCE_DIR/runtime" "$src" -x c "$stub" -x none -o "$name.ref" ||
      { fail "$name: the input does not build"; continue; }
    ASAN_OPTIONS=$leaks ./"$name.ref" > "$name.expected" 2>&1 || { fail "$name: the input fails"; continue; }
  fi
  gcc -m32 -E -I"$ZOPLY_SOURCE_DIR/runtime" "$src" -o "$name.i"
  for mode in default etav; do
    if [ "$mode" = etav ]; then last=6; opt=--etav; else last=8; opt=; fi
    for n in $(seq "$from" "$last"); do
      tag="$name.$mode.$n"
      if ! "$ZOPLY" --check --noPrintLn $opt --stage "$n" --out "$tag.c" "$name.i" 2>"$tag.err"; then
        if grep -q "not built yet" "$tag.err"; then
          skipped="$skipped $tag"
          continue
        fi
        fail "$tag: zoply failed: $(head -5 "$tag.err")"
        continue
      fi
      # The checker runs before and after the translation: a stage adds no
      # finding of its own (elaboration's are reported in both).
      before=$(sed -n '/First ZOP check/,/ZOP check after tav/p' "$tag.err" | grep -c 'invariant broken')
      after=$(sed -n '/ZOP check after tav/,$p' "$tag.err" | grep -c 'invariant broken')
      if [ "$after" -gt "$before" ]; then
        fail "$tag: the checker finds more after the stages: $(sed -n '/ZOP check after tav/,$p' "$tag.err" | head -8)"
      fi
      stubflags=
      if [ "$mode" = etav ] && [ "$n" -ge 4 ]; then stubflags=-DETAV; fi
      if ! gcc $flags $stubflags -Dtav_spawn= "$tag.c" -x c "$stub" -x none -o "$tag.bin" 2>"$tag.cc"; then
        fail "$tag: the stage output does not build: $(head -5 "$tag.cc")"
        continue
      fi
      ran=$((ran + 1))
      # With environments, the stages before the filling free an environment
      # nothing has allocated yet: their outputs are only built (the unit
      # tests run them with the filling applied).
      if [ "$mode" = etav ] && [ "$n" -ge 4 ]; then continue; fi
      if ! ASAN_OPTIONS=$leaks ./"$tag.bin" > "$tag.stdout" 2>&1; then
        fail "$tag: the stage output fails: $(head -20 "$tag.stdout")"
        continue
      fi
      diff -u "$name.expected" "$tag.stdout" >&2 || fail "$tag: output differs"
    done
  done
done
[ -z "$skipped" ] || echo "not built yet:$skipped"
if [ "$ran" -eq 0 ] && [ "$failed" -eq 0 ]; then
  echo "no stage could run"
  exit 77
fi
exit "$failed"
