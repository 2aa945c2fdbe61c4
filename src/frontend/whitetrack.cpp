#include "frontend/whitetrack.h"

#include <iostream>

namespace Whitetrack {

std::ostream* output = &std::cout;
std::string finalWhite = "\n";

std::string_view chopwhite(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return t;
}

void print(std::string_view t) {
  t = chopwhite(t);
  if (t.empty()) return;
  output->put(' ');
  output->write(t.data(), std::streamsize(t.size()));
}

void reset() {
  output = &std::cout;
  finalWhite = "\n";
}

}  // namespace Whitetrack
