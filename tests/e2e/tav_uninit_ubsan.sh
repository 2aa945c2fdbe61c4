#!/usr/bin/env bash
# A piece of a cps function must not copy variables it has not set yet: here
# a _Bool and a char are assigned only from cps results, so nothing may read
# them before, and the frame that waits for a _Bool result must not be
# filled from the variable that will receive it. Built with clang, whose -ftrivial-auto-var-init=pattern gives
# every uninitialised _Bool an invalid value that UBSan reports when it is
# loaded, against the address-sanitized run-time of each frame layout, in
# the six modes. Skipped (77) without clang or without the sanitized
# run-time libraries.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
rt="$ZOPLY_BUILD_DIR/runtime"
command -v clang >/dev/null || { echo "SKIP: no clang"; exit 77; }
[ -f "$rt/libtavrt_asan.a" ] || { echo "SKIP: no sanitized run-time ($rt/libtavrt_asan.a)"; exit 77; }
lp64=$(cat "$ZOPLY_SOURCE_DIR/tests/e2e/lp64.machine")
cd "$tmp"
cat >uninit.c <<'EOF'
#include <stdio.h>
#include "tav.h"

__attribute__((cps)) int tick(int v) {
  tav_yield();
  return v;
}

__attribute__((cps)) _Bool odd(int v) {
  tav_yield();
  return v & 1;
}

__attribute__((cps)) void f(void) {
  _Bool b, d;
  char c;
  b = tick(256);
  c = tick(300);
  d = odd(c);
  printf("%d %d %d\n", b, c, d);
}

int main(void) {
  tav_spawn f();
  return 0;
}
EOF
printf '1 44 0\n' >uninit.expected
gcc -E -I"$ZOPLY_SOURCE_DIR/runtime" uninit.c -o uninit.i

# mode name, zoply options, library
modes=(
  "default||libtavrt_asan.a"
  "goto0|--goto 0|libtavrt_asan.a"
  "goto2|--goto 2|libtavrt_asan.a"
  "etav|--etav|libtavrt_etav_asan.a"
  "packed|--packed|libtavrt_packed_asan.a"
  "etav_packed|--etav --packed|libtavrt_etav_packed_asan.a"
)
for mode in "${modes[@]}"; do
  IFS='|' read -r tag opts lib <<<"$mode"
  # shellcheck disable=SC2086
  ZOP_MACHINE="$lp64" "$ZOPLY" --envmachine $opts --out "$tag.c" uninit.i 2>"$tag.err" ||
    { fail "$tag: zoply failed: $(head -c 2000 "$tag.err")"; continue; }
  clang -w -fsanitize=address,undefined -fno-sanitize-recover=undefined -ftrivial-auto-var-init=pattern \
    "$tag.c" "$rt/$lib" -pthread -o "$tag" 2>"$tag.cc" ||
    { fail "$tag: output does not compile: $(head -c 2000 "$tag.cc")"; continue; }
  ASAN_OPTIONS=detect_leaks=1 ./"$tag" >"$tag.out" 2>"$tag.run" ||
    { fail "$tag: status $?: $(head -c 2000 "$tag.run")"; continue; }
  diff -u uninit.expected "$tag.out" || fail "$tag: output differs"
done
exit "$failed"
