#!/usr/bin/env bash
# Thread benchmark: the threaded programs bench/threads/{yield,spawn,suspended}.c
# go through zoply's default pipeline and are built -O2 with the run-time
# library (runtime/tav.c); the same workloads run on POSIX threads
# (pthreads.c: condition-variable ping-pong, create plus join, waiters) and on
# ucontext coroutines (ucontext.c: swapcontext through a round-robin loop).
# Prints the cost of a yield and of a spawn and the bytes per suspended thread
# of the three side by side, then the targets: yield and spawn at least 100
# times cheaper than with pthreads, under 200 bytes per suspended thread,
# 1,000,000 suspended threads in under 200 MB.
#
#   bench/threads.sh [--lp64]
#
# By default the programs are translated for zoply's built-in 32-bit model and
# everything is built with gcc -m32; --lp64 translates for the native LP64
# model (tests/e2e/lp64.machine) and builds natively.
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
[ -x "$zoply" ] || { echo "$zoply is missing: run scripts/build" >&2; exit 1; }
arch=-m32
zopts=()
case ${1:-} in
  "") ;;
  --lp64) arch= zopts=(--envmachine) ;;
  *) echo "usage: bench/threads.sh [--lp64]" >&2; exit 2 ;;
esac
ZOP_MACHINE=$(cat "$root/tests/e2e/lp64.machine")
export ZOP_MACHINE
cc="gcc $arch -O2 -pthread -w"

for p in yield spawn suspended; do
  gcc $arch -E -I"$root/runtime" "$root/bench/threads/$p.c" -o "$tmp/$p.i"
  "$zoply" "${zopts[@]}" --out "$tmp/$p.out.c" "$tmp/$p.i"
  $cc "$tmp/$p.out.c" "$root/runtime/tav.c" -o "$tmp/$p"
done
$cc "$root/bench/threads/pthreads.c" -o "$tmp/pthreads"
$cc "$root/bench/threads/ucontext.c" -o "$tmp/ucontext"

{
  "$tmp/yield"
  "$tmp/spawn"
  "$tmp/suspended"
  "$tmp/ucontext"
  "$tmp/pthreads"
} | tee "$tmp/all"

# The lines are "[MODEL ]yield X ns", "[MODEL ]spawn X ns" and
# "[MODEL ]suspended N threads: M MB, B bytes per thread"; the translated
# programs print no model.
awk '
  { model = ($1 == "ucontext" || $1 == "pthread") ? $1 : "zoply"
    what = model == "zoply" ? $1 : $2 }
  what == "yield" || what == "spawn" { v[model, what] = $(NF - 1) }
  what == "suspended" { v[model, "bytes"] = $(NF - 3); if (model == "zoply") { n = $(NF - 7); mb = $(NF - 5) } }
  END {
    printf "\n%-26s %12s %12s %12s\n", "", "zoply", "ucontext", "pthreads"
    printf "%-26s %12.1f %12.1f %12.1f\n", "yield (ns)", v["zoply", "yield"], v["ucontext", "yield"], v["pthread", "yield"]
    printf "%-26s %12.1f %12.1f %12.1f\n", "spawn (ns)", v["zoply", "spawn"], v["ucontext", "spawn"], v["pthread", "spawn"]
    printf "%-26s %12.1f %12.1f %12.1f\n", "bytes per suspended thread", v["zoply", "bytes"], v["ucontext", "bytes"], v["pthread", "bytes"]
    ry = v["pthread", "yield"] / v["zoply", "yield"]; rs = v["pthread", "spawn"] / v["zoply", "spawn"]
    printf "\nyield %.0fx cheaper than pthreads (%.0fx than ucontext): %s\n", ry, v["ucontext", "yield"] / v["zoply", "yield"], ry >= 100 ? "target met" : "TARGET MISSED (100x)"
    printf "spawn %.0fx cheaper than pthreads (%.0fx than ucontext): %s\n", rs, v["ucontext", "spawn"] / v["zoply", "spawn"], rs >= 100 ? "target met" : "TARGET MISSED (100x)"
    printf "%.1f bytes per suspended thread: %s\n", v["zoply", "bytes"], v["zoply", "bytes"] < 200 ? "target met" : "TARGET MISSED (200)"
    printf "%d suspended threads in %.1f MB: %s\n", n, mb, n >= 1000000 && mb < 200 ? "target met" : "TARGET MISSED (1,000,000 in 200 MB)"
  }' "$tmp/all"
