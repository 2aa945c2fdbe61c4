# Sourced by the end-to-end scripts (before they change directory):
# "$tmp" is a scratch directory removed however the script ends, and fail
# reports a failed check and marks the run failed, so that a script can go
# on with its other checks and end with exit "$failed". The skip_ functions
# end a script that cannot run here with CTest's skip status (77).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# skip_unless_built SWITCH...: zoply with the switches on a trivial program
# (in $tmp); when it says a part of the road is "not built yet", the script
# ends skipped (77).
skip_unless_built() {
  printf 'int main(void) { return 0; }\n' >"$tmp/probe.c"
  if ! "$ZOPLY" "$@" --out "$tmp/probe.out.c" "$tmp/probe.c" >"$tmp/probe.log" 2>&1 &&
    grep -q 'not built yet' "$tmp/probe.log"; then
    echo "SKIP: $(grep -m1 'not built yet' "$tmp/probe.log")"
    exit 77
  fi
}

# skip_without_m32: ends the script skipped (77) when gcc -m32 cannot build
# programs here.
skip_without_m32() {
  gcc -m32 -x c -o "$tmp/m32probe" - <<<'int main(void) { return 0; }' 2>/dev/null ||
    { echo "SKIP: gcc -m32 cannot build programs here"; exit 77; }
}

# skip_without_features: ends the script skipped (77) without the test driver.
skip_without_features() {
  [ -x "${ZOPLY_FEATURES:-}" ] || { echo "SKIP: no test driver"; exit 77; }
}
