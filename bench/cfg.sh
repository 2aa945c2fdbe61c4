#!/usr/bin/env bash
# Control-flow graph builders on long lists: a switch with 1,000 to 100,000
# cases (Cfg::cfgFun) and 1,000 to 100,000 gotos to one label
# (computeCFGInfo), with google-benchmark's complexity fit (linear expected).
#
#   bench/cfg.sh [benchmark options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOPLY_BENCH_DIR:-$root/build-bench}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DZOPLY_BENCH=ON >/dev/null
fi
cmake --build "$build" --target cfg_links >/dev/null
"$build/cfg_links" "$@"
