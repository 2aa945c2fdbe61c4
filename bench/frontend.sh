#!/usr/bin/env bash
# Front-end benchmark: "zoply --cabsonly" (lex, parse, print back) against
# "gcc -fsyntax-only" on the same large preprocessed C file, side by side.
#
#   bench/frontend.sh [file.i] [runs]
#
# Without a file it uses libgcc's decimal-conversion source from Debian's
# gcc-12-source package (about 150,000 lines once preprocessed), which
# scripts/setup installs. Prints the best wall time
# and the peak resident memory of each, and their ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zoply=${ZOPLY:-$root/build/zoply}
runs=${2:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

input=${1:-}
if [ -z "$input" ]; then
  tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
  if [ ! -f "$tarball" ]; then
    echo "$tarball is missing: run scripts/setup (it installs gcc-12-source)" >&2
    exit 1
  fi
  tar xJf "$tarball" -C "$tmp" --wildcards 'gcc-12.2.0/libgcc/config/libbid/*'
  (cd "$tmp/gcc-12.2.0/libgcc/config/libbid" &&
    gcc -E -w -include "$root/tests/e2e/cparser_prelude.h" bid_binarydecimal.c -o "$tmp/input.i")
  input=$tmp/input.i
fi
echo "input: $input ($(wc -l < "$input") lines, $(wc -c < "$input") bytes)"

# Best wall time (s) and peak memory (KB) over the runs: "seconds kilobytes".
measure() {
  local best_t="" best_m=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || {
      echo "failed: $*" >&2
      cat "$tmp/err" >&2
      exit 1
    }
    read -r t m < "$tmp/time"
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}

read -r zt zm < <(measure "$zoply" --cabsonly "$tmp/out.c" "$input")
read -r gt gm < <(measure gcc -fsyntax-only -w -x c "$input")
printf '%-28s %8s s %10s KB\n' "zoply --cabsonly" "$zt" "$zm" "gcc -fsyntax-only" "$gt" "$gm"
awk -v zt="$zt" -v gt="$gt" -v zm="$zm" -v gm="$gm" \
  'BEGIN { printf "time zoply/gcc: %.2f   peak memory zoply/gcc: %.2f\n", (gt > 0 ? zt / gt : 0), zm / gm }'
