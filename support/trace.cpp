/*
 * Holds the enabled names and one indentation level shared by all channels, and writes tagged
 * documents to standard error. Printing and level changes are both skipped for a name that is off.
 * The opening and closing calls print before they move the level, so from level 0 tracei prints at
 * 0 and its traceu at 2.
 */
#include "trace.h"

#include <algorithm>
#include <cstdio>

namespace Trace {

Options opts;
State state;

void init() {
  opts = {};
  state = {};
}

void traceAddSys(const std::string& name) { opts.traceSubsystems.insert(opts.traceSubsystems.begin(), name); }

std::vector<std::string> parseString(std::string_view text, char delim) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find(delim, i);
    // The last piece has no delimiter after it; ending it at the size puts i past the end, which
    // stops the loop.
    if (j == std::string_view::npos) j = text.size();
    if (j > i) pieces.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return pieces;
}

void traceAddMulti(std::string_view names) {
  for (const std::string& n : parseString(names, ',')) traceAddSys(n);
}

bool traceActive(std::string_view name) {
  return std::find(opts.traceSubsystems.begin(), opts.traceSubsystems.end(), name) != opts.traceSubsystems.end();
}

void traceIndent(std::string_view name) {
  if (traceActive(name)) state.traceIndentLevel += 2;
}

void traceOutdent(std::string_view name) {
  // A switch turned on between tracei and traceu added no indentation, so the level must not drop
  // below zero.
  if (traceActive(name) && state.traceIndentLevel >= 2) state.traceIndentLevel -= 2;
}

Pretty::doc traceTag(std::string_view name) {
  std::string tag(static_cast<std::size_t>(std::max(state.traceIndentLevel, 0)), ' ');
  tag += "%%% ";
  tag += name;
  tag += ": ";
  return Pretty::text(tag);
}

void trace(std::string_view name, const Pretty::doc& d) {
  if (!traceActive(name)) return;
  Pretty::fprint(stderr, 80, traceTag(name) + d);
  std::fflush(stderr);
}

void tracei(std::string_view name, const Pretty::doc& d) {
  trace(name, d);
  traceIndent(name);
}

void traceu(std::string_view name, const Pretty::doc& d) {
  trace(name, d);
  traceOutdent(name);
}

}  // namespace Trace
