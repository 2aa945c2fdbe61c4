#!/usr/bin/env bash
# The consistency checker as a net under the elaboration: every C fixture of
# the tests and every gcc execute torture test (from the gcc-12 source
# tarball, as cparser_torture.sh unpacks it) that zoply translates with
# "--donttav" must translate the same with "--check": status 0 and not one
# message more. A finding names the invariant and the input; the fault is in
# the pass that made the file. One message is not a finding: the checker's
# rules call every call that stores a struct or union result "Cast of a
# composite type", which valid programs do. Inputs on which the checker's
# rules report something else for a valid or doubtful program are listed,
# each with its reason, in check_net.known.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
source "$here/lib.bash"
source "$here/corpus.bash"
build=${ZOPLY_BUILD_DIR:-$root/build}
corpus=$build/torture/execute
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
prelude=$here/cparser_prelude.h
known=$here/check_net.known

printf 'int main(void) { return 0; }\n' >"$tmp/probe.c"
if ! "$ZOPLY" --donttav --out "$tmp/probe.out" "$tmp/probe.c" >"$tmp/probe.log" 2>&1 &&
  grep -q 'not built yet' "$tmp/probe.log"; then
  echo "SKIP: $(head -1 "$tmp/probe.log")"
  exit 77
fi

inputs=("$root"/tests/golden/cabsonly/stmts.c "$root"/tests/golden/cabsonly/decls.c "$root"/tests/e2e/patch/scale.c)
if [ ! -d "$corpus" ] && [ -f "$tarball" ]; then
  # The same unpacking as the front end's torture run, which may not have run yet.
  rm -rf "$build/torture.net" && mkdir -p "$build/torture.net"
  tar xJf "$tarball" -C "$build/torture.net" --wildcards 'gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*' &&
    mkdir -p "$(dirname "$corpus")" &&
    { [ -d "$corpus" ] || mv "$build/torture.net/gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute" "$corpus"; }
  rm -rf "$build/torture.net"
fi
if [ -d "$corpus" ]; then
  # The sanitized binary is several times slower: it takes every eighth test.
  step=1
  case "$build" in *asan*) step=8 ;; esac
  i=0
  for src in "$corpus"/*.c; do
    [ $((i++ % step)) = 0 ] && inputs+=("$src")
  done
fi

export ZOPLY tmp prelude corpus
# One input: prints "<name> <verdict>".
one() {
  local src=$1 w
  w=$(mktemp -d "$tmp/n.XXXXXX")
  gcc -E -w -include "$prelude" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null || { echo "$src skip"; rm -rf "$w"; return; }
  if ! timeout 20 "$ZOPLY" --donttav --out "$w/a.c" "$w/t.i" >/dev/null 2>"$w/plain"; then
    echo "$src skip"; rm -rf "$w"; return
  fi
  timeout 20 "$ZOPLY" --donttav --check --out "$w/b.c" "$w/t.i" >/dev/null 2>"$w/checked"
  local st=$?
  # The checker's progress lines may follow text the log left without a line
  # break (elaboration logs "REDO" so); blank lines carry nothing.
  norm() { sed -e 's/First ZOP check$//' -e 's/ZOP check after .*$//' -e '/ZOP invariant broken: Cast of a composite type$/d' "$1" | awk NF; }
  norm "$w/plain" >"$w/plain.n"
  norm "$w/checked" >"$w/kept"
  if [ "$st" != 0 ] || ! cmp -s "$w/plain.n" "$w/kept"; then
    echo "$src FINDING $(diff "$w/plain.n" "$w/kept" | grep -m1 '^>' | cut -c3-200)"
  else
    echo "$src ok"
  fi
  rm -rf "$w"
}
export -f one
printf '%s\n' "${inputs[@]}" | xargs -P "$(corpus_jobs)" -n 1 bash -c 'one "$0"' >"$tmp/results.txt"

ok=$(grep -c ' ok$' "$tmp/results.txt")
skipped=$(grep -c ' skip$' "$tmp/results.txt")
findings=0
expected=0
while read -r src verdict rest; do
  name=$(basename "$src" .c)
  listed=0
  grep -q "^$name " "$known" && listed=1
  if [ "$verdict" = FINDING ]; then
    if [ $listed = 1 ]; then
      expected=$((expected + 1))
    else
      findings=$((findings + 1))
      [ $findings -le 40 ] && echo "FAIL: $src FINDING $rest" >&2
    fi
  elif [ "$verdict" = ok ] && [ $listed = 1 ]; then
    echo "note: $name is listed in $(basename "$known") but passes"
  fi
done < <(sort "$tmp/results.txt")
echo "checked $ok, findings $findings, known findings $expected, not translated $skipped"
[ "$findings" = 0 ] || failed=1
exit "$failed"
