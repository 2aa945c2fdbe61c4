#!/usr/bin/env bash
# The patch and prototype options on the parsed-syntax road.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"
printf 'int f(int a) { return a; }\n' > a.c
printf 'int f( {\n' > bad.patch

"$ZOPLY" --patchFile nosuch.patch --cabsonly o.c a.c >/dev/null 2>err
[ $? = 2 ] && grep -qF 'Cannot find input file nosuch.patch' err || fail "missing patch file: $(cat err)"
"$ZOPLY" --patchFile bad.patch --cabsonly o.c a.c >/dev/null 2>err
[ $? = 2 ] && grep -qF 'bad.patch[1:' err || fail "patch file with a syntax error: $(cat err)"
[ ! -s o.c ] || fail "output written despite a bad patch file"

# Without a patch file "--printPatched" writes nothing; "--cabsonly" ends the
# run before elaboration, so no prototypes are written either.
"$ZOPLY" --printPatched --printProtos --cabsonly o.c a.c >/dev/null 2>err || fail "status $?: $(cat err)"
[ ! -e a.c.patched ] && [ ! -e plimb.proto.h ] || fail "unexpected files: $(ls)"

[ "$failed" = 0 ] && echo OK
exit "$failed"
