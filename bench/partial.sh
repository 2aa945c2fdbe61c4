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
source "$(dirname "$0")/common.bash"
features=${ZOPLY_FEATURES:-$root/build/zoply_features}
runs=${1:-3}
zlib_inputs

# One run: the timing report and the trace on standard error, the peak
# resident size (KiB) in $tmp/rss.
run() {
  /usr/bin/time -f "%M" -o "$tmp/rss" "$features" --stats --donttav --tr partial --out /dev/null "$@" "${zlib_files[@]}" \
    >/dev/null 2>"$tmp/err" || { echo "failed: zoply_features $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
}

# The seconds of one timing entry, best of the runs.
entry() {
  local name=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    run "$@"
    local e
    e=$(timing_entry "$name" "$tmp/err")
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
