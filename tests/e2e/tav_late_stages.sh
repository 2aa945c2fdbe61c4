#!/usr/bin/env bash
# The late stages of the thread translation through the real binary: the
# run-time names the conversion needs only when there is something to
# convert, and the dot files of "--dumpcfg" with the directory they go to.
# Skipped (77) while an earlier stage is not built yet.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"
gcc -m32 -E -I"$ZOPLY_SOURCE_DIR/runtime" "$ZOPLY_SOURCE_DIR/examples/prodcons.c" -o threaded.i
printf 'int printf(const char *f, ...);\nint main(void) { printf("plain\\n"); return 0; }\n' > plain.c
printf '__attribute__((cps)) void g(void);\nvoid g(void) { return; }\n' > nolib.c

"$ZOPLY" --out threaded.out.c threaded.i 2>err
if grep -q "not built yet" err; then
  echo "zoply does not translate yet: $(grep -m1 'not built yet' err)"
  exit 77
fi

# Without cps functions nothing of the run-time library is needed; with one
# and without the library's declarations the conversion stops.
"$ZOPLY" --out plain.out.c plain.c 2>err || fail "a file without cps functions: $(head -3 err)"
"$ZOPLY" --out nolib.out.c nolib.c 2>err
[ $? = 2 ] || fail "a cps function without the run-time header does not stop the run"
grep -q "compinfo not found for: tav_continuation" err || fail "no message for the missing continuation: $(head -3 err)"

# --dumpcfg: one dot file per cps function (main is not one), each a valid
# graph; the stage numbers do not move.
"$ZOPLY" --dumpcfg --out dumped.c threaded.i 2>err || fail "--dumpcfg failed: $(head -3 err)"
[ -f cfg/producer.dot ] && [ -f cfg/consumer.dot ] || fail "no dot files for the cps functions: $(ls cfg 2>&1)"
[ -e cfg/main.dot ] || [ -e cfg/tav_main.dot ] && fail "a dot file for main, which is not cps"
[ "$(stat -c %a cfg)" = "$(printf '%o' $((0750 & ~$(umask))))" ] || fail "cfg has mode $(stat -c %a cfg)"
if command -v dot >/dev/null 2>&1; then
  for d in cfg/*.dot; do dot -Tsvg "$d" -o "$d.svg" 2>/dev/null || fail "$d does not render"; done
fi

# A planted cfg (a symlink, a file) is refused with status 2 and nothing is
# written through it.
rm -rf cfg
mkdir elsewhere
ln -s elsewhere cfg
"$ZOPLY" --dumpcfg --out dumped.c threaded.i 2>err
[ $? = 2 ] || fail "a symlinked cfg is accepted"
grep -q "cfg exists and is not a directory" err || fail "no message for a symlinked cfg: $(head -3 err)"
[ -z "$(ls elsewhere)" ] || fail "files written through a symlinked cfg: $(ls elsewhere)"
rm cfg
echo file > cfg
"$ZOPLY" --dumpcfg --out dumped.c threaded.i 2>err
[ $? = 2 ] || fail "a file named cfg is accepted"
exit "$failed"
