#!/usr/bin/env bash
# Checker and merger benchmark: what "--check" and merging cost next to the
# elaboration they follow, from zoply's own timing report ("--stats"):
#   - the front-end benchmark's file (libgcc's decimal conversion, about
#     150,000 lines once preprocessed) elaborated and checked, and merged
#     with itself;
#   - zlib's 15 library files with example.c, merged and checked.
# Both inputs come from the gcc-12 source tarball that scripts/setup
# installs. The check is timed as the difference of the best processor times
# (user and system) with and without "--check" (it has no timing entry of
# its own); processor time, unlike wall time, does not grow while a loaded
# machine keeps the run waiting.
#
#   bench/checkmerge.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zoply=${ZOPLY:-$root/build/zoply}
runs=${1:-5}
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
prelude=$root/tests/e2e/cparser_prelude.h
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -f "$tarball" ] || { echo "$tarball is missing: run scripts/setup" >&2; exit 1; }

tar xJf "$tarball" -C "$tmp" --wildcards 'gcc-12.2.0/libgcc/config/libbid/*' 'gcc-12.2.0/zlib/*.[ch]'
(cd "$tmp/gcc-12.2.0/libgcc/config/libbid" &&
  gcc -E -w -include "$prelude" bid_binarydecimal.c -o "$tmp/big.i")
z=$tmp/gcc-12.2.0/zlib
zl=""
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil example; do
  gcc -std=gnu99 -m32 -w -DHAVE_UNISTD_H -DHAVE_STDARG_H -I "$z" -E -include "$prelude" "$z/$f.c" -o "$tmp/$f.i"
  zl="$zl $tmp/$f.i"
done

# Best processor time over the runs, and the seconds of one timing entry of
# the best run: "cpu entry".
measure() {
  local entry=$1 best="" best_e=""
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%U %S" -o "$tmp/time" "$zoply" --stats --donttav --out /dev/null "$@" >/dev/null 2>"$tmp/err" ||
      { echo "failed: zoply $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
    local t e
    t=$(awk '{ print $1 + $2 }' "$tmp/time")
    e=$(awk -v n="$entry" '$1 == n || ($1 " " $2 " " $3) == n { for (i = 1; i <= NF; i++) if ($i == "s") { print $(i-1); exit } }' "$tmp/err")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; best_e=${e:-0}; fi
  done
  echo "$best $best_e"
}

# shellcheck disable=SC2086
{
  read -r e_cpu e_conv < <(measure "convert to ZOP" "$tmp/big.i")
  read -r c_cpu _ < <(measure "convert to ZOP" --check "$tmp/big.i")
  read -r m_cpu m_merge < <(measure merge "$tmp/big.i" "$tmp/big.i")
  read -r zc_cpu zc_conv < <(measure "convert to ZOP" $zl)
  read -r _ z_merge < <(measure merge $zl)
  read -r zk_cpu _ < <(measure merge --check $zl)
}
printf '%-40s %8s s\n' \
  "big file: elaboration" "$e_conv" \
  "big file: --check" "$(awk "BEGIN{printf \"%.3f\", $c_cpu - $e_cpu}")" \
  "big file with itself: merge" "$m_merge" \
  "zlib + example: elaboration" "$zc_conv" \
  "zlib + example: merge" "$z_merge" \
  "zlib + example: --check" "$(awk "BEGIN{printf \"%.3f\", $zk_cpu - $zc_cpu}")"
