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
