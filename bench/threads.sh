#!/usr/bin/env bash
# Thread benchmark: the threaded programs bench/threads/{yield,spawn,suspended}.c
# go through zoply's default pipeline and are built -O2 with the run-time
# library (runtime/tav.c); the same workloads run on C++20 coroutines
# (coroutines.cpp: a FIFO ready queue of coroutine handles, the closest model
# to the translated threads: a frame per call, no stack), on ucontext
# coroutines (ucontext.c: swapcontext through a round-robin loop) and on
# POSIX threads (pthreads.c: condition-variable ping-pong, create plus join,
# waiters).  Prints the cost of a yield and of a spawn and the bytes per
# suspended thread side by side, each the median of RUNS runs, then the
# targets: a yield within 3 times and a spawn within 2 times the coroutines',
# yield and spawn at least 100 times cheaper than with pthreads, under 200
# bytes per suspended thread, 1,000,000 suspended threads in under 200 MB.
#
#   bench/threads.sh [--lp64] [RUNS]        (RUNS: 5 by default)
#
# By default the programs are translated for zoply's built-in 32-bit model and
# everything is built with gcc -m32 (g++ -m32 for the coroutines); --lp64
# translates for the native LP64 model (tests/e2e/lp64.machine) and builds
# natively.  With BENCH_CPU set (a processor number), the programs that run
# on one OS thread (all but pthreads) are pinned to that processor.  Times
# are processor time per operation (the pthreads ping-pong's wall time).
#
# Figures (medians of 7 runs, BENCH_CPU set, heavily loaded machine; before:
# every frame reserve, push and pop a call into the library, blocks from
# malloc; see docs/PERFORMANCE.md):
#                      -m32 before   -m32 now  coroutines  LP64 before  LP64 now  coroutines
#   yield (ns)                70.5       23.3         7.8         48.9      15.1         5.5
#   spawn (ns)               288.8      200.7       107.3        276.9     179.0       115.2
#   bytes per suspended        144        128          52          144       128         105
# so a yield is 2.99 (-m32) and 2.75 (LP64) times a coroutine's, a spawn
# 1.87 and 1.55 times; instructions per yield (callgrind) 508 to 176 at
# -m32 (coroutines 56), 359 to 160 in LP64 (45).
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
[ -x "$zoply" ] || { echo "$zoply is missing: run scripts/build" >&2; exit 1; }
arch=-m32
zopts=()
runs=5
for a in "$@"; do
  case $a in
    --lp64) arch= zopts=(--envmachine) ;;
    [1-9]*) runs=$a ;;
    *) echo "usage: bench/threads.sh [--lp64] [RUNS]" >&2; exit 2 ;;
  esac
done
ZOP_MACHINE=$(cat "$root/tests/e2e/lp64.machine")
export ZOP_MACHINE
cc="gcc $arch -O2 -pthread -w"
pin=()
[ -n "${BENCH_CPU:-}" ] && pin=(taskset -c "$BENCH_CPU")

for p in yield spawn suspended; do
  gcc $arch -E -I"$root/runtime" "$root/bench/threads/$p.c" -o "$tmp/$p.i"
  "$zoply" "${zopts[@]}" --out "$tmp/$p.out.c" "$tmp/$p.i"
  $cc "$tmp/$p.out.c" "$root/runtime/tav.c" -o "$tmp/$p"
done
g++ $arch -std=c++20 -O2 "$root/bench/threads/coroutines.cpp" -o "$tmp/coroutines"
$cc "$root/bench/threads/pthreads.c" -o "$tmp/pthreads"
$cc "$root/bench/threads/ucontext.c" -o "$tmp/ucontext"

# The programs of one run follow each other, zoply's and the coroutines'
# measures interleaved, so that a change of load touches both alike.
for r in $(seq "$runs"); do
  {
    for w in yield spawn suspended; do
      "${pin[@]}" "$tmp/$w"
      "${pin[@]}" "$tmp/coroutines" $w
    done
    "${pin[@]}" "$tmp/ucontext"
    "$tmp/pthreads"
  } | tee -a "$tmp/all" | sed "s/^/run $r: /"
done

# The lines are "[MODEL ]yield X ns", "[MODEL ]spawn X ns" and
# "[MODEL ]suspended N threads: M MB, B bytes per thread"; the translated
# programs print no model.
awk -v runs="$runs" '
  function median(key,   m, i, j, t, a) {
    m = cnt[key]
    for (i = 1; i <= m; i++) a[i] = val[key, i]
    for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  function add(key, x) { val[key, ++cnt[key]] = x }
  { model = ($1 == "ucontext" || $1 == "pthread" || $1 == "coroutine") ? $1 : "zoply"
    what = model == "zoply" ? $1 : $2 }
  what == "yield" || what == "spawn" { add(model SUBSEP what, $(NF - 1)) }
  what == "suspended" && $NF == "thread" {
    add(model SUBSEP "bytes", $(NF - 3))
    if (model == "zoply") { n = $(NF - 7); add("zoply" SUBSEP "mb", $(NF - 5)) } }
  END {
    split("zoply coroutine ucontext pthread", ms, " ")
    split("yield spawn bytes", ws, " ")
    for (i in ms) for (j in ws) v[ms[i], ws[j]] = median(ms[i] SUBSEP ws[j])
    mb = median("zoply" SUBSEP "mb")
    printf "\nmedians of %d runs   %12s %12s %12s %12s\n", runs, "zoply", "coroutines", "ucontext", "pthreads"
    printf "%-26s %12.1f %12.1f %12.1f %12.1f\n", "yield (ns)", v["zoply", "yield"], v["coroutine", "yield"], v["ucontext", "yield"], v["pthread", "yield"]
    printf "%-26s %12.1f %12.1f %12.1f %12.1f\n", "spawn (ns)", v["zoply", "spawn"], v["coroutine", "spawn"], v["ucontext", "spawn"], v["pthread", "spawn"]
    printf "%-26s %12.1f %12.1f %12.1f %12.1f\n", "bytes per suspended thread", v["zoply", "bytes"], v["coroutine", "bytes"], v["ucontext", "bytes"], v["pthread", "bytes"]
    cy = v["zoply", "yield"] / v["coroutine", "yield"]; cs = v["zoply", "spawn"] / v["coroutine", "spawn"]
    printf "\nyield %.2fx a coroutine'\''s: %s\n", cy, cy <= 3 ? "target met" : "TARGET MISSED (3x)"
    printf "spawn %.2fx a coroutine'\''s: %s\n", cs, cs <= 2 ? "target met" : "TARGET MISSED (2x)"
    ry = v["pthread", "yield"] / v["zoply", "yield"]; rs = v["pthread", "spawn"] / v["zoply", "spawn"]
    printf "yield %.0fx cheaper than pthreads (%.0fx than ucontext): %s\n", ry, v["ucontext", "yield"] / v["zoply", "yield"], ry >= 100 ? "target met" : "TARGET MISSED (100x)"
    printf "spawn %.0fx cheaper than pthreads (%.0fx than ucontext): %s\n", rs, v["ucontext", "spawn"] / v["zoply", "spawn"], rs >= 100 ? "target met" : "TARGET MISSED (100x)"
    printf "%.1f bytes per suspended thread: %s\n", v["zoply", "bytes"], v["zoply", "bytes"] < 200 ? "target met" : "TARGET MISSED (200)"
    printf "%d suspended threads in %.1f MB: %s\n", n, mb, n >= 1000000 && mb < 200 ? "target met" : "TARGET MISSED (1,000,000 in 200 MB)"
  }' "$tmp/all"
