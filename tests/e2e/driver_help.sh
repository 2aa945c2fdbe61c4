#!/usr/bin/env bash
# The help text (against its golden copy and the rules it follows), the
# version text, and both ending the run at once with status 0.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
golden="$ZOPLY_SOURCE_DIR/tests/e2e/help.golden"
fail() { echo "FAIL: $*" >&2; exit 1; }

for opt in --help -help; do
  # Files and options after the help option are never looked at.
  "$ZOPLY" "$opt" nosuch.c --nosuch >"$tmp/out" 2>"$tmp/err" || fail "$opt: status $?"
  diff -u "$golden" "$tmp/out" || fail "$opt: help text differs from help.golden"
  [ ! -s "$tmp/err" ] || fail "$opt wrote on standard error"
done

# What the golden copy must say whatever else changes in it.
line() { grep -E -- "$1" "$golden" >/dev/null || fail "help lacks: $1"; }
noline() { ! grep -E -- "$1" "$golden" >/dev/null || fail "help has: $1"; }
[ "$(head -1 "$golden")" = "Usage: zoply [options] source-files" ] || fail "usage line"
line '^  --noverbose +Undo effect of verbose flag \(default\)$'
line '^  --verbose +Print lots of random stuff; this is passed on from zoply$'
line '^  --lowerConstants +Lower constant expressions \(default\)$'
line '^  --insertImplicitCasts +Insert implicit casts \(default\)$'
line '^  --noDisallowDuplication +Duplicate small chunks of code if necessary \(default\)$'
line '^  --noUseLogicalOperators Transform +&&, \|\| and \?: to If statements \(default\)$'
line '^  --pdepth <n> +Set max print depth \(default: 10000000\)$'
line '^  --dosimplify +Enable compiles ZOP to 3-address code$'
line '^  --domakeCFG +Enable make the program look more like a CFG$'
line '^  --donttav +Disable tav translation to C$'
line '^  --no-etav +do not use environments \(default\)$'
line '^  --help +Display this list of options$'
noline '^  --(dontsimplify|dontmakeCFG|dotav) '
# Every help text starts in one column (the one without a leading blank,
# checked above, sets it).
cols=$(grep -E '^  -' "$golden" | grep -v -- '--noUseLogicalOperators' | sed -E 's/^(  [^ ]+ +(<[a-z]+> +)?).*/\1/' | awk '{ print length($0) }' | sort -u)
[ "$(echo "$cols" | wc -l)" = 1 ] || fail "help texts start in columns $(echo $cols)"
# Headings: a line of blanks, then the heading indented by two tabs.
[ "$(grep -c -P '^\t\t(General|Lowering|Output) Options$|^\t\tZOP Features$' "$golden")" = 4 ] || fail "headings"

"$ZOPLY" --version nosuch.c --nosuch >"$tmp/v" 2>"$tmp/err" || fail "--version: status $?"
[ "$(sed -n 1p "$tmp/v")" = "TAV version 0.9.1" ] || fail "version line: $(sed -n 1p "$tmp/v")"
sed -n 2p "$tmp/v" | grep -q '^More information at .' || fail "second version line"
[ "$(sed -n 3p "$tmp/v")" = "" ] && [ "$(wc -l <"$tmp/v")" = 3 ] || fail "version text ends with an empty line"
[ ! -s "$tmp/err" ] || fail "--version wrote on standard error"
echo OK
