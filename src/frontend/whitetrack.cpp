#include "frontend/whitetrack.h"

#include <cstdio>

namespace Whitetrack {

State state;

std::string_view chopwhite(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return t;
}

void print(std::string_view t) {
  t = chopwhite(t);
  if (t.empty()) return;
  // One call per token of the printed file: the run has one thread, so the
  // stream's lock is skipped, and most tokens are short enough to go out a
  // byte at a time without a call.
  std::FILE* out = state.output;
  putc_unlocked(' ', out);
  if (t.size() <= 8) {
    for (char c : t) putc_unlocked(c, out);
  } else {
    fwrite_unlocked(t.data(), 1, t.size(), out);
  }
}

void reset() {
  state = {};
}

}  // namespace Whitetrack
