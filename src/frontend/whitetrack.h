#pragma once
// Token output of the parsed-syntax printer: every text the printer hands
// over is written as one token, without its surrounding spaces and preceded
// by exactly one blank.

#include <cstdio>
#include <string>
#include <string_view>

namespace Whitetrack {

struct State {
  // Where printed text goes. Components that print parsed syntax elsewhere
  // set it for a while (Util::ScopedValue) and put the previous one back.
  std::FILE* output = stdout;
  // The white text written after the last definition of a printed file.
  std::string finalWhite = "\n";
};
extern State state;

// Writes t without its leading and trailing spaces, preceded by one blank;
// writes nothing when nothing is left.
void print(std::string_view t);
// t without its leading and trailing space characters (tabs and line ends
// stay).
std::string_view chopwhite(std::string_view t);

// Back to the start-up settings.
void reset();

}  // namespace Whitetrack
