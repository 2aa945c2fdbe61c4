#pragma once
// Zoputil: the driver's own switches, set while the command line is parsed and
// read for the rest of the run.

namespace Zoputil {

struct Options {
  bool doCheck = false;      // run the consistency checker ("--check")
  bool strictCheck = false;  // a failed check is an error ("--strictcheck")
  bool printStats = false;   // timing report at exit ("--stats")
};
extern Options opts;

// Start-up values: `opts = {}`.
void init();

}  // namespace Zoputil

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Zoputil {

// Output files of the run, opened in one way and checked in one place.
//
// An output is written beside its name, under a hidden temporary name in the
// same directory, and moved into place by finishOutput once it is complete:
// a run that fails (an error, an escaped exception, a segmentation fault)
// leaves whatever was at the name untouched and makes no new file. A name
// that is not a regular file (a terminal, /dev/null, a pipe) is written
// directly; a symbolic link is followed, so the file it names is replaced
// and the link stays.
//
// Writing::Direct is for the log, which must hold what was written whatever
// the ending: it is opened in place and is not one of the run's outputs.
enum class Writing { Replace, Direct };

// Why an output could not be opened: "Cannot open <what> file <name>:
// <reason>", the reason being the system's or, for a name that is one of
// the run's inputs, "it is the input file <input>" (creating the file
// would destroy the input before it is read).
struct OpenError : std::runtime_error {
  explicit OpenError(const std::string& m) : std::runtime_error(m) {}
};

std::FILE* openOutput(const std::string& what, const std::string& name, Writing w = Writing::Replace);
// Flushes and closes an output of openOutput and moves it into place. False
// (errno set) when a write, the close or the move failed; the output is then
// failed. A channel that is not an unfinished output is only closed.
bool finishOutput(std::FILE* f);
// Closes an output of openOutput and drops what was written. Nothing happens
// to a channel that is not an unfinished output.
void failOutput(std::FILE* f);
// Every output not yet finished, failed (every exit of the run does this).
void failOutputs();
// The same from a signal handler: only async-signal-safe calls, and the
// channels stay open.
void failOutputsInSignal();

}  // namespace Zoputil
