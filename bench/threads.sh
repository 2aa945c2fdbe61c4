#!/usr/bin/env bash
# Run-time library benchmark, on hand-converted programs (bench/threads/):
# the cost of a yield and of a spawn against POSIX threads, and the memory of
# one million suspended threads.
#
#   bench/threads.sh [-m32]
#
# Targets: yield and spawn at least 100 times cheaper than with pthreads;
# under 200 bytes per suspended thread; 1,000,000 suspended threads in under
# 200 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc="gcc $arch -O2 -pthread -I$root/tests/runtime"
for p in yield spawn suspended; do
  $cc "$root/bench/threads/$p.c" "$root/runtime/tav.c" -o "$tmp/$p"
done
$cc "$root/bench/threads/pthreads.c" -o "$tmp/pthreads"

"$tmp/pthreads" | tee "$tmp/pt"
"$tmp/yield" | tee "$tmp/y"
"$tmp/spawn" | tee "$tmp/s"
"$tmp/suspended"
py=$(awk '/pthread yield/ {print $3}' "$tmp/pt")
ps=$(awk '/pthread spawn/ {print $3}' "$tmp/pt")
ty=$(awk '{print $2}' "$tmp/y")
ts=$(awk '{print $2}' "$tmp/s")
awk -v py="$py" -v ps="$ps" -v ty="$ty" -v ts="$ts" \
  'BEGIN { printf "yield: %.0fx cheaper than pthreads; spawn: %.0fx cheaper\n", py / ty, ps / ts }'
