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
known=$here/check_net.known

skip_unless_built --donttav

inputs=("$root"/tests/golden/cabsonly/stmts.c "$root"/tests/golden/cabsonly/decls.c "$root"/tests/e2e/patch/scale.c)
# Without the tarball only the fixtures above are checked.
if unpack_torture_corpus net; then
  # The sanitized binary is several times slower: it takes every eighth test.
  step=1
  case "$build" in *asan*) step=8 ;; esac
  i=0
  for src in "$corpus"/*.c; do
    [ $((i++ % step)) = 0 ] && inputs+=("$src")
  done
fi

export ZOPLY tmp corpus
# One input: prints "<name> <verdict>".
one() {
  local src=$1 w
  w=$(mktemp -d "$tmp/n.XXXXXX")
  gcc -E -w -include "$PRELUDE" -I "$corpus" "$src" -o "$w/t.i" 2>/dev/null || { echo "$src skip"; rm -rf "$w"; return; }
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

# The types glibc declares with _GNU_SOURCE, which the prelude above would
# replace: the front end's own _Float128 passes the checker too.
if gcc -m32 -E -w "$root/tests/e2e/elab/c11_gnu_source.c" -o "$tmp/c11.i" 2>/dev/null; then
  "$ZOPLY" --donttav --strictcheck --out "$tmp/c11.c" "$tmp/c11.i" >"$tmp/c11.log" 2>&1 ||
    fail "c11_gnu_source.c under --strictcheck: $(grep -m1 -E 'Warning|Error' "$tmp/c11.log")"
fi

tally_known "$known" "$tmp/results.txt"
echo "checked $pass, findings $fail, known findings $known_failed, not translated $skipped"
[ "$fail" = 0 ] || failed=1
exit "$failed"
