# Sourced by the scripts that run gcc's execute torture tests.
# unpack_torture_corpus TARBALL CORPUS TAG unpacks the tests into CORPUS
# (BUILD/torture/execute) unless they are there; several tests may race to
# it, and the first to finish wins. Returns 1 when the tarball is missing;
# a failed unpacking ends the script.
unpack_torture_corpus() {
  local tarball=$1 corpus=$2 tag=$3 unpack
  [ -d "$corpus" ] && return 0
  [ -f "$tarball" ] || return 1
  unpack=$(mktemp -d "$(dirname "$(dirname "$corpus")")/torture.$tag.XXXX")
  tar xJf "$tarball" -C "$unpack" --wildcards 'gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*' ||
    { echo "FAIL: cannot unpack the corpus"; rm -rf "$unpack"; exit 1; }
  mkdir -p "$(dirname "$corpus")"
  mv -n "$unpack/gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute" "$corpus" 2>/dev/null || true
  rm -rf "$unpack"
}

# build_original SRC W [TARGET] preprocesses the test SRC with $PRELUDE into
# W/t.i, builds it with gcc TARGET (-m32 unless given; "" for the host) as
# W/orig and runs it into W/orig.out, leaving its status in the caller's
# `want`. Fails when the test does not build natively or runs past the time
# limit: the caller skips it. Exported, for the scripts' workers run through
# xargs.
build_original() {
  local src=$1 w=$2 target=${3--m32}
  # shellcheck disable=SC2086 # an empty TARGET is no argument
  gcc $target -E -w -include "$PRELUDE" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null &&
    gcc $target -w -O0 -x c "$w/t.i" -o "$w/orig" -lm 2>/dev/null || return 1
  timeout 10 "$w/orig" >"$w/orig.out" 2>/dev/null
  want=$?
  [ "$want" != 124 ]
}
export -f build_original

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
