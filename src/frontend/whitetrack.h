#pragma once
// Token output of the parsed-syntax printer: every text the printer hands
// over is written as one token, without its surrounding spaces and preceded
// by exactly one blank.

#include <cstdio>
#include <string>
#include <string_view>

namespace Whitetrack {

// Where printed text goes (standard output at start-up). Components that
// print parsed syntax elsewhere set it and put the previous one back.
extern std::FILE* output;
// The white text written after the last definition of a printed file.
extern std::string finalWhite;

// Writes t without its leading and trailing spaces, preceded by one blank;
// writes nothing when nothing is left.
void print(std::string_view t);
// t without its leading and trailing space characters (tabs and line ends
// stay).
std::string_view chopwhite(std::string_view t);

// Back to the start-up settings.
void reset();

// Points `output` at another channel for the lifetime of the object.
class Redirect {
 public:
  explicit Redirect(std::FILE* to) : saved_(output) { output = to; }
  ~Redirect() { output = saved_; }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  std::FILE* saved_;
};

}  // namespace Whitetrack
