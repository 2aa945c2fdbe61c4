# Puts a printed file into the form elab_torture.sh compares reprints in.
# A label the elaboration made prints with a "/* ZOP Label */" comment that
# the second run reads as a plain label, and a switch turns the labels of
# each statement it collects around, so every elaboration prints a stack of
# case labels the other way up. Neither changes what the program does: the
# comment goes, and a run of labels on consecutive lines becomes one line of
# the labels sorted.
function flush(   i, j, t, out) {
  if (n == 0) return
  for (i = 2; i <= n; i++) {
    t = lab[i]
    for (j = i - 1; j >= 1 && lab[j] > t; j--) lab[j + 1] = lab[j]
    lab[j + 1] = t
  }
  out = ""
  for (i = 1; i <= n; i++) out = out lab[i] " "
  print out semi
  n = 0
  semi = ""
}
{
  line = $0
  gsub(/: \/\* ZOP Label \*\/ /, ": ", line)
  if (line ~ /^ *(case [^:]+|default|[A-Za-z_][A-Za-z_0-9]*): *;? *$/) {
    s = line
    sub(/^ */, "", s)
    if (s ~ /; *$/) {
      semi = ";"
      sub(/ *; *$/, "", s)
    }
    sub(/ *$/, "", s)
    lab[++n] = s
    if (semi != "") flush()
    next
  }
  flush()
  print line
}
END { flush() }
