# Sourced by the end-to-end scripts (before they change directory):
# "$tmp" is a scratch directory removed however the script ends, and fail
# reports a failed check and marks the run failed, so that a script can go
# on with its other checks and end with exit "$failed".
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
