#pragma once
// Trace switches: named debug channels. A trace line is printed on standard
// error only when its switch was turned on ("--tr" with a comma-separated
// list of names). Trace output never goes to the log file.

#include <string>
#include <string_view>
#include <vector>

#include "pretty.h"

namespace Trace {

struct Options {
  // The switches that are on, newest first; a name may appear more than once.
  std::vector<std::string> traceSubsystems;
};
extern Options opts;

struct State {
  // Blanks before the "%%% " of each trace line; always even.
  int traceIndentLevel = 0;
};
extern State state;

// Puts back the start-up values: no switch on, no indentation.
void init();

void traceAddSys(const std::string& name);
// Turns on every non-empty comma-separated piece, untrimmed.
void traceAddMulti(std::string_view names);
// The non-empty pieces of the text between delimiters, in order.
std::vector<std::string> parseString(std::string_view text, char delim);
bool traceActive(std::string_view name);
void traceIndent(std::string_view name);
void traceOutdent(std::string_view name);
// The indentation, "%%% ", the name and ": ".
Pretty::doc traceTag(std::string_view name);
// The tag and the document at width 80 on standard error, when the switch
// is on. No line break is added.
void trace(std::string_view name, const Pretty::doc& d);
void tracei(std::string_view name, const Pretty::doc& d);
void traceu(std::string_view name, const Pretty::doc& d);

}  // namespace Trace
