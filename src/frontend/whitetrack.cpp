#include "frontend/whitetrack.h"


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
  std::fputc(' ', state.output);
  std::fwrite(t.data(), 1, t.size(), state.output);
}

void reset() {
  state = {};
}

}  // namespace Whitetrack
