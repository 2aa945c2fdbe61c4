# Sourced by the scripts that run gcc's execute torture tests and zlib, and
# by the benchmarks for zlib. Sets where things are: `build` (the build
# directory), `corpus` (the unpacked tests), `tarball` (gcc-12's source, which
# scripts/setup installs) and PRELUDE (the declarations gcc's own sources
# need); offers the unpacking and building of the inputs, the skip of a run
# without them, and the tally of a run's verdicts against its list of known
# failures. The scripts source lib.bash first.
e2e=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${ZOPLY_BUILD_DIR:-$e2e/../../build}
corpus=$build/torture/execute
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
export PRELUDE=$e2e/cparser_prelude.h

# unpack_members MEMBERS DIR TAG: the tarball's directory MEMBERS (a pattern
# below gcc-12.2.0/, such as gcc/testsuite/gcc.c-torture/execute/*) moved to
# DIR unless DIR is there; several tests may race to it, and the first to
# finish wins. Returns 1 when the tarball is missing; a failed unpacking ends
# the script.
unpack_members() {
  local members=$1 dir=$2 tag=$3 unpack
  [ -d "$dir" ] && return 0
  [ -f "$tarball" ] || return 1
  mkdir -p "$(dirname "$dir")"
  unpack=$(mktemp -d "$(dirname "$dir")/unpack.$tag.XXXX")
  tar xJf "$tarball" -C "$unpack" --wildcards "gcc-12.2.0/$members" ||
    { echo "FAIL: cannot unpack $members"; rm -rf "$unpack"; exit 1; }
  mv -nT "$unpack/gcc-12.2.0/$(dirname "$members")" "$dir" 2>/dev/null || true
  rm -rf "$unpack"
}

# unpack_torture_corpus TAG: the torture tests into $corpus; returns 1 when
# the tarball is missing.
unpack_torture_corpus() {
  unpack_members 'gcc/testsuite/gcc.c-torture/execute/*' "$corpus" "$1"
}

# skip_without_corpus TAG: unpacks the corpus, or ends the script skipped (77).
skip_without_corpus() {
  unpack_torture_corpus "$1" || { echo "SKIP: $tarball is missing (scripts/setup installs gcc-12-source)"; exit 77; }
}

# build_original SRC W [TARGET] preprocesses the test SRC with $PRELUDE into
# W/t.i and builds and runs that as run_original does. Fails when the test does not build
# natively or runs past the time limit: the caller skips it. Exported, for the
# scripts' workers run through xargs.
build_original() {
  local src=$1 w=$2 target=${3--m32}
  # shellcheck disable=SC2086 # an empty TARGET is no argument
  gcc $target -E -w -include "$PRELUDE" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null || return 1
  run_original "$w" "$w/t.i" "$target"
}
export -f build_original

# run_original W C [TARGET] builds the C file C with gcc TARGET (-m32 unless
# given; "" for the host) as W/orig and runs it into W/orig.out, leaving its
# status in the caller's `want`: what corpus_verdict compares with. Fails when
# it does not build or runs past the time limit.
run_original() {
  local w=$1 c=$2 target=${3--m32}
  # shellcheck disable=SC2086
  gcc $target -w -O0 -x c "$c" -o "$w/orig" -lm 2>/dev/null || return 1
  timeout 10 "$w/orig" >"$w/orig.out" 2>/dev/null
  want=$?
  [ "$want" != 124 ]
}
export -f run_original

# corpus_verdict W NAME LIMIT TOOL ARG...: the verdict of one translation of
# the test in W against its original (W/orig.out, and the caller's `want`):
# TOOL ARG... --out W/NAME.c W/t.i within LIMIT seconds (its messages in
# W/NAME.log), the output built with gcc -m32 -w -O0 and the objects in the
# caller's `corpus_link` (if any) as W/NAME, run within `corpus_run_limit`
# seconds (10 unless set) into W/NAME.out and W/NAME.err. Sets `verdict` to
# ok, "FAIL-zoply LINE" (the log's first error), "FAIL-compile LINE",
# "FAIL-status GOT instead of WANT" or FAIL-output, and `got` to the run's
# status (empty when it did not run).
corpus_verdict() {
  local w=$1 name=$2 limit=$3 tool=$4
  shift 4
  got=
  if ! timeout "$limit" "$tool" "$@" --out "$w/$name.c" "$w/t.i" >"$w/$name.log" 2>&1; then
    verdict="FAIL-zoply $(grep -m1 -E 'rror|Bug|Fatal|Assertion|terminate' "$w/$name.log")"
  # shellcheck disable=SC2086 # the objects are words
  elif ! gcc -m32 -w -O0 -x c "$w/$name.c" ${corpus_link:+-x none $corpus_link} -o "$w/$name" -lm 2>"$w/$name.cc"; then
    verdict="FAIL-compile $(grep -m1 'error' "$w/$name.cc")"
  else
    timeout "${corpus_run_limit:-10}" "$w/$name" >"$w/$name.out" 2>"$w/$name.err"
    got=$?
    if [ "$got" != "$want" ]; then
      verdict="FAIL-status $got instead of $want"
    elif ! cmp -s "$w/orig.out" "$w/$name.out"; then
      verdict=FAIL-output
    else
      verdict=ok
    fi
  fi
}
export -f corpus_verdict

# corpus_jobs prints how many workers a corpus run starts: ZOPLY_TEST_JOBS
# when set, else the processors the machine has left over its current load
# (at least 2). CTest runs several corpus scripts at once, and each starting
# one worker per processor oversubscribes the machine many times over.
corpus_jobs() {
  if [ -n "${ZOPLY_TEST_JOBS:-}" ]; then echo "$ZOPLY_TEST_JOBS"; return; fi
  local cpus load
  cpus=$(nproc)
  load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null)
  load=${load%%.*}
  local free=$(( cpus - ${load:-0} ))
  echo $(( free < 2 ? 2 : free ))
}

# is_known KNOWN NAME [MODE]: whether the list of known failures KNOWN names
# the test (lines "name reason"), or with a MODE the test in that mode (lines
# "name modes reason", the modes separated by commas).
is_known() {
  if [ $# -lt 3 ]; then
    grep -q "^$2 " "$1" 2>/dev/null
  else
    awk -v n="$2" -v m="$3" '$1 == n { k = split($2, ms, ","); for (i = 1; i <= k; i++) if (ms[i] == m) f = 1 }
      END { exit !f }' "$1" 2>/dev/null
  fi
}

# tally_known KNOWN RESULTS: a run's verdicts against its list of known
# failures. RESULTS holds one "name verdict rest" line per test (a name may
# be the test's path: its base name without .c is looked up); "ok" passes,
# "skip" and "skip-*" skip, any other verdict fails. Each failure the list
# does not name is reported ("FAIL name: verdict rest", the first 40 of
# them: a broken build fails everywhere), and each listed test
# that passes is noted so the list can shrink. Sets pass, fail, skipped,
# known_failed (listed tests that failed) and listed (the list's entries).
tally_known() {
  local known=$1 results=$2 key verdict rest name
  pass=0 fail=0 skipped=0 known_failed=0
  while read -r key verdict rest; do
    name=${key##*/}
    name=${name%.c}
    case $verdict in
      skip | skip-*) skipped=$((skipped + 1)) ;;
      ok)
        pass=$((pass + 1))
        is_known "$known" "$name" && echo "note: $name is listed in ${known##*/} but passes" ;;
      *)
        if is_known "$known" "$name"; then
          known_failed=$((known_failed + 1))
        else
          fail=$((fail + 1))
          [ $fail -le 40 ] && echo "FAIL $key: $verdict $rest"
        fi ;;
    esac
  done < <(sort "$results")
  [ $fail -le 40 ] || echo "FAIL: $((fail - 40)) more unexpected failures"
  listed=$(grep -vc '^#' "$known" 2>/dev/null)
}

# tally_modes KNOWN RESULTS [GATE]: the same for runs of each test in several
# modes, one "name mode verdict rest" line per run, the modes listed in KNOWN
# as is_known reads them. The mode "plain" (and GATE, when given) is a
# precondition, not a finding: a test whose plain or GATE run fails is
# counted (base_fail, gate_fail) and its other runs are not looked at. When
# the caller defines tally_passed, it gets "name mode rest" of each run that
# counts as passed. Sets pass, fail, base_fail, gate_fail, compared (the
# tests looked at) and listed.
tally_modes() {
  local known=$1 results=$2 gate=${3:-} name mode verdict rest
  local -A plainok=() gatebad=()
  pass=0 fail=0 base_fail=0 gate_fail=0
  while read -r name mode verdict rest; do
    [ "$mode" = plain ] && [ "$verdict" = ok ] && plainok[$name]=1
    [ -n "$gate" ] && [ "$mode" = "$gate" ] && [ "$verdict" != ok ] && gatebad[$name]=1
  done <"$results"
  while read -r name mode verdict rest; do
    case $verdict in skip-*) continue ;; esac
    if [ "$mode" = plain ]; then
      [ "$verdict" = ok ] || base_fail=$((base_fail + 1))
      continue
    fi
    if [ -n "$gate" ] && [ "$mode" = "$gate" ]; then
      [ "$verdict" = ok ] || gate_fail=$((gate_fail + 1))
      continue
    fi
    [ -n "${plainok[$name]:-}" ] && [ -z "${gatebad[$name]:-}" ] || continue
    if [ "$verdict" = ok ]; then
      pass=$((pass + 1))
      declare -F tally_passed >/dev/null && tally_passed "$name" "$mode" "$rest"
      is_known "$known" "$name" "$mode" && echo "note: $name $mode is listed as a known failure but passes"
    elif ! is_known "$known" "$name" "$mode"; then
      echo "FAIL $name $mode: $verdict $rest"
      fail=$((fail + 1))
    fi
  done < <(sort "$results")
  compared=$((${#plainok[@]} - ${#gatebad[@]}))
  listed=$(grep -vc '^#' "$known" 2>/dev/null)
}

# zlib's library files, and the flags it and its programs build with for -m32.
zlib_lib="adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil"
zlib_cflags="-std=gnu99 -m32 -w -DHAVE_UNISTD_H -DHAVE_STDARG_H"

# unpack_zlib DIR TAG: zlib's sources into DIR unless there; returns 1 when
# the tarball is missing.
unpack_zlib() {
  unpack_members 'zlib/*.[ch]' "$1" "$2"
}

# zlib_preprocess SRC PRELUDE OUT NAME...: each NAME.c of zlib's sources in SRC
# preprocessed with PRELUDE for -m32 into OUTNAME.i (OUT a directory with its
# slash, or a prefix); fails at the first file that does not preprocess.
zlib_preprocess() {
  local src=$1 prelude=$2 out=$3 f
  shift 3
  for f in "$@"; do
    # shellcheck disable=SC2086
    gcc $zlib_cflags -I "$src" -E -include "$prelude" "$src/$f.c" -o "$out$f.i" || return 1
  done
}

# zlib_program SRC PROG OUT: zlib's library with its program PROG.c built from
# the sources in SRC as OUT, without zoply: what the merged runs compare with.
zlib_program() {
  local src=$1 f
  # shellcheck disable=SC2086
  gcc $zlib_cflags -I "$src" $(for f in $zlib_lib; do echo "$src/$f.c"; done) "$src/$2.c" -o "$3"
}
