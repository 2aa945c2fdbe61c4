# Sourced by the benchmarks. Sets `root` (the checkout), `tarball` (gcc-12's
# source, which scripts/setup installs), `prelude` (the declarations gcc's
# own sources need, shared with the torture tests) and `tmp` (a directory
# removed when the benchmark ends), and offers the inputs and measures the
# benchmarks share.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
prelude=$root/tests/e2e/cparser_prelude.h
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Members of the tarball, for unpack.
libbid_members='gcc-12.2.0/libgcc/config/libbid/*'
zlib_members='gcc-12.2.0/zlib/*.[ch]'

# unpack MEMBER... extracts members of the tarball into $tmp/gcc-12.2.0 (one
# pass over the tarball for all of them); without the tarball the benchmark
# stops.
unpack() {
  [ -f "$tarball" ] || { echo "$tarball is missing: run scripts/setup (it installs gcc-12-source)" >&2; exit 1; }
  tar xJf "$tarball" -C "$tmp" --wildcards "$@"
}

# big_input OUT: libgcc's decimal conversion, preprocessed (about 150,000
# lines, most of them tables of constants), the large file of the front-end,
# pipeline, simplification, checking and points-to benchmarks.
big_input() {
  [ -d "$tmp/gcc-12.2.0/libgcc/config/libbid" ] || unpack "$libbid_members"
  (cd "$tmp/gcc-12.2.0/libgcc/config/libbid" && gcc -E -w -include "$prelude" bid_binarydecimal.c -o "$1")
}

# zlib_inputs: zlib's 15 library files and its example program, preprocessed
# for -m32 as $tmp/z-NAME.i (as the tests preprocess them); their paths in the
# array zlib_files.
source "$root/tests/e2e/corpus.bash"
zlib_files=()
zlib_inputs() {
  [ -d "$tmp/gcc-12.2.0/zlib" ] || unpack "$zlib_members"
  local f
  # shellcheck disable=SC2086
  zlib_preprocess "$tmp/gcc-12.2.0/zlib" "$prelude" "$tmp/z-" $zlib_lib example
  for f in $zlib_lib example; do zlib_files+=("$tmp/z-$f.i"); done
}

# timing_entry NAME FILE: the seconds of the entry NAME of zoply's timing
# report ("--stats") written to FILE; 0 when it has none.
timing_entry() {
  local e
  e=$(awk -v n="$1" '$1 == n || ($1 " " $2 " " $3) == n { for (i = 1; i <= NF; i++) if ($i == "s") { print $(i-1); exit } }' "$2")
  echo "${e:-0}"
}

# best_of RUNS COMMAND...: the best processor time (user + system, s) and the
# smallest peak resident memory (KB) over RUNS runs, as "seconds kilobytes";
# the last run's standard error stays in $tmp/err. Processor time, not wall
# time: the machine may be shared, and a loaded machine stretches wall times
# unevenly. A failing run stops the benchmark.
best_of() {
  local runs=$1 best_t="" best_m="" u s m t
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%U %S %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" ||
      { echo "failed: $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
    read -r u s m < <(tail -1 "$tmp/time")
    t=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}
