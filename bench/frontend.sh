#!/usr/bin/env bash
# Front-end benchmark: "zoply --cabsonly" (lex, parse, print back) against
# "gcc -m32 -fsyntax-only" on the same large preprocessed C file, side by
# side (zoply models a 32-bit target, so gcc checks for one too).
#
#   bench/frontend.sh [file.i] [runs]
#
# Without a file it uses libgcc's decimal-conversion source from Debian's
# gcc-12-source package (about 150,000 lines once preprocessed), which
# scripts/setup installs. Prints the best processor time and the peak
# resident memory of each over the runs (5 by default), and their ratios
# against the targets. On the default input, best of 7 on a loaded machine:
# user time 0.09 s (0.13 s before the binary operators were parsed by
# precedence) against gcc's 0.31 s, 53 MB against 61 MB.
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
runs=${2:-5}

input=${1:-}
if [ -z "$input" ]; then
  big_input "$tmp/input.i"
  input=$tmp/input.i
fi
echo "input: $input ($(wc -l < "$input") lines, $(wc -c < "$input") bytes)"

read -r zt zm < <(best_of "$runs" "$zoply" --cabsonly "$tmp/out.c" "$input")
read -r gt gm < <(best_of "$runs" gcc -m32 -fsyntax-only -w -x c "$input")
printf '%-28s %8s s %10s KB\n' "zoply --cabsonly" "$zt" "$zm" "gcc -m32 -fsyntax-only" "$gt" "$gm"
awk -v zt="$zt" -v gt="$gt" -v zm="$zm" -v gm="$gm" \
  'BEGIN { printf "processor time zoply/gcc: %.2f (target at most 0.5)   peak memory zoply/gcc: %.2f (target at most 0.8)\n", (gt > 0 ? zt / gt : 0), zm / gm }'
