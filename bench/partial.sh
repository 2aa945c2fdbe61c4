#!/usr/bin/env bash
# Partial evaluation benchmark: zlib's 15 library files merged with
# example.c (from the gcc-12 source tarball that scripts/setup installs) and
# evaluated from example's main. Prints the passes the evaluator made, the
# calls it replaced and the branches it removed, its time against
# elaboration's and makeCFG's (zoply's own timing report, best of the runs)
# and the peak resident size with and without the evaluator. The evaluator
# should cost less than elaboration and add little memory.
#
#   bench/partial.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
features=${ZOPLY_FEATURES:-$root/build/zoply_features}
runs=${1:-3}
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
prelude=$root/tests/e2e/cparser_prelude.h
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -f "$tarball" ] || { echo "$tarball is missing: run scripts/setup" >&2; exit 1; }
tar xJf "$tarball" -C "$tmp" --wildcards 'gcc-12.2.0/zlib/*.[ch]'
src=$tmp/gcc-12.2.0/zlib
files=""
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr \
         zutil example; do
  gcc -std=gnu99 -m32 -w -DHAVE_UNISTD_H -DHAVE_STDARG_H -I "$src" -E -include "$prelude" "$src/$f.c" -o "$tmp/$f.i"
  files="$files $tmp/$f.i"
done

# One run: the timing report and the trace on standard error, the peak
# resident size (KiB) in $tmp/rss.
run() {
  # shellcheck disable=SC2086
  /usr/bin/time -f "%M" -o "$tmp/rss" "$features" --stats --donttav --tr partial --out /dev/null "$@" $files \
    >/dev/null 2>"$tmp/err" || { echo "failed: zoply_features $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
}

# The seconds of one timing entry, best of the runs.
entry() {
  local name=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    run "$@"
    local e
    e=$(awk -v n="$name" '$1 == n || ($1 " " $2 " " $3) == n { for (i = 1; i <= NF; i++) if ($i == "s") { print $(i-1); exit } }' "$tmp/err")
    e=${e:-0}
    if [ -z "$best" ] || awk "BEGIN{exit !($e < $best)}"; then best=$e; fi
  done
  echo "$best"
}

elab=$(entry "convert to ZOP" --domakeCFG)
cfg=$(entry makeCFG --domakeCFG)
rss_cfg=$(cat "$tmp/rss")
part=$(entry partial --domakeCFG --dopartial)
rss_part=$(cat "$tmp/rss")
figures=$(sed -n 's/.*partial: \(.*\)/\1/p' "$tmp/err" | head -1)
printf '%-40s %8s s\n' "elaboration (16 files)" "$elab" "--domakeCFG" "$cfg" "--dopartial from main" "$part"
printf '%-40s %8s KiB\n' "peak resident, --domakeCFG" "$rss_cfg" "peak resident, with --dopartial" "$rss_part"
echo "evaluator: $figures"
