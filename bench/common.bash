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

# Members of the tarball for funcs_input.
funcs_members=('gcc-12.2.0/libiberty/*' 'gcc-12.2.0/include/*' 'gcc-12.2.0/zlib/*.[ch]' 'gcc-12.2.0/libbacktrace/*'
  'gcc-12.2.0/libgomp/*' 'gcc-12.2.0/libdecnumber/*')

# funcs_input OUT: code made of functions rather than tables, about 150,000
# lines: 85 of libiberty's files (the demanglers, hash tables, splay trees,
# heaps, argument vectors, the replacements of the C library), zlib, the
# general decimal arithmetic of libdecnumber, nine files of libbacktrace
# (the DWARF reader among them) and 29 of libgomp's, each preprocessed for
# -m32 with one set of feature macros (so that the declarations the merger
# joins agree) and merged by zoply into one file. Files whose declarations
# clash with another's (libiberty's own random, regex, setenv, waitpid and
# their kin, libdecnumber's fixed-size formats, which redefine the number
# type) and those the front end refuses stay out. The configuration headers
# that autoconf would write are made here, for glibc on x86.
funcs_input() {
  local g=$tmp/gcc-12.2.0 c=$tmp/funcs-config f files=()
  [ -d "$g/libgomp" ] || unpack "${funcs_members[@]}"
  mkdir -p "$c"
  printf '#define %s 1\n' HAVE_STDINT_H HAVE_INTTYPES_H HAVE_STDLIB_H HAVE_STRING_H HAVE_UNISTD_H \
    HAVE_SYS_TYPES_H HAVE_SYS_STAT_H HAVE_FCNTL_H HAVE_MEMORY_H HAVE_LIMITS_H HAVE_STDARG_H STDC_HEADERS \
    HAVE_DECL_STRNLEN HAVE_DECL_GETPAGESIZE HAVE_DL_ITERATE_PHDR HAVE_LINK_H HAVE_ATOMIC_FUNCTIONS \
    HAVE_SYNC_FUNCTIONS >"$c/config.h"
  printf '#define %s\n' 'SIZEOF_CHAR 1' 'SIZEOF_SHORT 2' 'SIZEOF_INT 4' 'SIZEOF_LONG 4' 'SIZEOF_VOID_P 4' \
    'BACKTRACE_ELF_SIZE 32' 'BACKTRACE_XCOFF_SIZE 32' >>"$c/config.h"
  echo '#include <stdint.h>' >"$c/gstdint.h"
  sed 's/@BACKTRACE_[A-Z_]*@/1/; s/@BACKTRACE_USES_MALLOC@/0/' "$g/libbacktrace/backtrace-supported.h.in" >"$c/backtrace-supported.h"
  pp() {  # pp DIR NAME INCLUDES...
    local d=$1 n=$2
    shift 2
    gcc -m32 -w -E -std=gnu99 -include "$prelude" '-D__float128=long double' -D_GNU_SOURCE -DHAVE_CONFIG_H \
      -I "$c" "$@" -I "$g/include" "$g/$d/$n.c" -o "$tmp/f-${d##*/}-$n.i"
    files+=("$tmp/f-${d##*/}-$n.i")
  }
  for f in alloca argv asprintf basename bcmp bcopy bzero calloc choose-temp concat copysign cp-demangle \
    cp-demint cplus-dem crc32 d-demangle dwarfnames dyn-string fdmatch ffs fibheap filename_cmp floatformat \
    fnmatch fopen_unlocked getopt getopt1 hashtab hex index insque lbasename make-relative-prefix \
    make-temp-file md5 memchr memcmp memcpy memmove mempcpy memset mkstemps partition physmem putenv \
    rename rindex rust-demangle safe-ctype setproctitle snprintf sort spaces splay-tree stpcpy stpncpy \
    strcasecmp strchr strdup strncasecmp strncmp strndup strrchr strstr strtod strtol strtoll strtoul \
    strtoull strverscmp tmpnam vasprintf vfork vfprintf vprintf-support vprintf vsprintf xasprintf xatexit \
    xexit xmalloc xmemdup xstrdup xstrndup xvasprintf; do
    pp libiberty "$f" -I "$g/libiberty"
  done
  for f in $zlib_lib; do pp zlib "$f" -DHAVE_UNISTD_H -DHAVE_STDARG_H -I "$g/zlib"; done
  for f in decNumber decContext decDouble decQuad decSingle decPacked; do pp libdecnumber "$f" -I "$g/libdecnumber"; done
  for f in atomic dwarf fileline mmap mmapio posix print sort state; do pp libbacktrace "$f" -I "$g/libbacktrace"; done
  for f in affinity-fmt affinity alloc allocator atomic barrier critical error icv-device icv iter iter_ull \
    libgomp-plugin loop loop_ull oacc-async oacc-cuda oacc-mem oacc-plugin oacc-target ordered \
    parallel priority_queue scope sections single splay-tree task work; do
    pp libgomp "$f" -I "$g/libgomp" -I "$g/libgomp/config/linux" -I "$g/libgomp/config/posix"
  done
  "${ZOPLY:-$root/build/zoply}" --donttav --mergedout "$1" --out /dev/null "${files[@]}" >"$tmp/merge.log" 2>&1 ||
    { echo "merging the function-heavy input failed:" >&2; grep -m5 Error "$tmp/merge.log" >&2; exit 1; }
}
