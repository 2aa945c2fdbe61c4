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
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
runs=${1:-5}
unpack "$libbid_members" "$zlib_members"
big_input "$tmp/big.i"
zlib_inputs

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
    e=$(timing_entry "$entry" "$tmp/err")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; best_e=$e; fi
  done
  echo "$best $best_e"
}

{
  read -r e_cpu e_conv < <(measure "convert to ZOP" "$tmp/big.i")
  read -r c_cpu _ < <(measure "convert to ZOP" --check "$tmp/big.i")
  read -r m_cpu m_merge < <(measure merge "$tmp/big.i" "$tmp/big.i")
  read -r zc_cpu zc_conv < <(measure "convert to ZOP" "${zlib_files[@]}")
  read -r _ z_merge < <(measure merge "${zlib_files[@]}")
  read -r zk_cpu _ < <(measure merge --check "${zlib_files[@]}")
}
printf '%-40s %8s s\n' \
  "big file: elaboration" "$e_conv" \
  "big file: --check" "$(awk "BEGIN{printf \"%.3f\", $c_cpu - $e_cpu}")" \
  "big file with itself: merge" "$m_merge" \
  "zlib + example: elaboration" "$zc_conv" \
  "zlib + example: merge" "$z_merge" \
  "zlib + example: --check" "$(awk "BEGIN{printf \"%.3f\", $zk_cpu - $zc_cpu}")"
