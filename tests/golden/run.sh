#!/usr/bin/env bash
# Golden tests: each tests/golden/<unit>/NAME.c goes through the real binary
# and what it produces is compared with the files beside it:
#   NAME.out  the output (the file named {out} in the unit's run line, or
#             standard output when the line names none), kept when the run
#             ends with status 0;
#   NAME.err  the messages on standard error followed by "exit status N",
#             kept when the status is not 0 or there are messages.
# A run must match exactly the files that exist: a missing one whose run
# produced something, or a present one whose run produced nothing, fails.
#
# The unit's file "run" holds the zoply arguments on its first line that is
# not a comment, split at blanks (no shell expansion); {in} is the input's
# name and {out} the output file. A file NAME.run beside an input gives
# that input its own arguments the same way. A line that starts with the
# word "@features" runs the test driver ($ZOPLY_FEATURES), which also offers
# the features zoply leaves off its list, with the arguments after that word.
# The input is copied to a scratch directory
# and run there under its bare name, so messages name "NAME.c". An optional
# file "filter" beside "run" is a sed script applied to the output before it
# is compared, to leave out text every output of the unit shares.
#
#   tests/golden/run.sh [--update] UNIT_DIR [NAME ...]
# --update rewrites the expected files from what the runs produce.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zoply=${ZOPLY:-$here/../../build/zoply}

update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--update] UNIT_DIR [NAME ...]" >&2
  exit 2
fi
unit=$(cd "$1" 2>/dev/null && pwd) || { echo "no unit directory $1" >&2; exit 2; }
shift
[ -x "$zoply" ] || { echo "FAIL: no zoply binary at $zoply" >&2; exit 1; }

# first_args FILE: the first line of FILE that is not a comment.
first_args() {
  local line
  [ -f "$1" ] || return 0
  while IFS= read -r line; do
    case $line in '#'* | '') continue ;; esac
    echo "$line"
    return 0
  done < "$1"
}
args_line=$(first_args "$unit/run")
if [ -z "$args_line" ]; then
  echo "FAIL: $unit/run gives no zoply arguments" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for c in "$unit"/*.c; do
    [ -e "$c" ] && names+=("$(basename "$c" .c)")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "FAIL: $unit has no NAME.c inputs" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# compare EXPECTED ACTUAL LABEL: fails (and shows the difference) unless the
# expected file exists exactly when the actual one does and both agree.
compare() {
  local expected=$1 actual=$2 label=$3
  if [ $update -eq 1 ]; then
    if [ -e "$actual" ]; then cp "$actual" "$expected"; else rm -f "$expected"; fi
    return 0
  fi
  if [ -e "$actual" ] && [ ! -e "$expected" ]; then
    echo "FAIL $label: produced $(basename "$expected") but there is no expected file:"
    head -20 "$actual"
    return 1
  fi
  if [ ! -e "$actual" ] && [ -e "$expected" ]; then
    echo "FAIL $label: $(basename "$expected") is expected but the run produced none"
    return 1
  fi
  if [ -e "$actual" ] && ! cmp -s "$expected" "$actual"; then
    echo "FAIL $label: differs from $(basename "$expected")"
    diff -u "$expected" "$actual" | head -40
    return 1
  fi
  return 0
}

failed=0
for name in "${names[@]}"; do
  src=$unit/$name.c
  if [ ! -f "$src" ]; then
    echo "FAIL $name: no $src"
    failed=1
    continue
  fi
  w=$tmp/$name
  mkdir -p "$w"
  cp "$src" "$w/$name.c"
  own=$(first_args "$unit/$name.run")
  read -ra template <<< "${own:-$args_line}"
  bin=$zoply
  if [ "${template[0]}" = "@features" ]; then
    bin=${ZOPLY_FEATURES:-$here/../../build/zoply_features}
    template=("${template[@]:1}")
    [ -x "$bin" ] || { echo "FAIL: no test driver at $bin" >&2; exit 1; }
  fi
  args=()
  to_file=0
  for a in "${template[@]}"; do
    case $a in
      *'{out}'*) to_file=1 ;;
    esac
    a=${a//\{in\}/$name.c}
    a=${a//\{out\}/$name.result}
    args+=("$a")
  done
  (cd "$w" && "$bin" "${args[@]}" >stdout 2>stderr)
  status=$?
  if [ $status -ge 128 ]; then
    echo "FAIL $name: killed by signal $((status - 128))"
    head -5 "$w/stderr"
    failed=1
    continue
  fi
  mkdir -p "$w/actual"
  if [ $status -eq 0 ]; then
    if [ $to_file -eq 1 ]; then
      [ -e "$w/$name.result" ] && cp "$w/$name.result" "$w/actual/out"
    else
      cp "$w/stdout" "$w/actual/out"
    fi
    if [ -f "$unit/filter" ] && [ -e "$w/actual/out" ]; then
      sed -f "$unit/filter" "$w/actual/out" > "$w/actual/out.filtered" && mv "$w/actual/out.filtered" "$w/actual/out"
    fi
  fi
  if [ $status -ne 0 ] || [ -s "$w/stderr" ]; then
    { cat "$w/stderr"; echo "exit status $status"; } > "$w/actual/err"
  fi
  compare "$unit/$name.out" "$w/actual/out" "$name" || failed=1
  compare "$unit/$name.err" "$w/actual/err" "$name" || failed=1
  [ $update -eq 1 ] && echo "updated $name"
done
exit $failed
