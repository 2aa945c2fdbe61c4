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
#include <string>

namespace Zoputil {

// Output files of the run. Each is created when its option is read and is
// complete only once it is finished: a run that fails (an error, an escaped
// exception, a segmentation fault) leaves no partial text under the output's
// name. A failed output that must exist whatever happens is emptied; any
// other is removed. An output that is not a regular file (a terminal,
// /dev/null, a pipe) is only closed.
enum class OnFailure { Remove, Empty };

// Creates or truncates `name` for writing; nullptr (errno set) when it cannot.
std::FILE* openOutput(const std::string& name, OnFailure onFailure);
// Makes a channel just opened on `name` for writing an output of the run.
void adoptOutput(std::FILE* f, const std::string& name, OnFailure onFailure);
// Flushes and closes an output of openOutput, which is then complete. False
// (errno set) when a write or the close failed; the output is then failed.
bool finishOutput(std::FILE* f);
// Closes an output of openOutput and removes or empties it. Nothing happens
// to a channel that is not an unfinished output.
void failOutput(std::FILE* f);
// Every output not yet finished, failed (every exit of the run does this).
void failOutputs();
// The same from a signal handler: only async-signal-safe calls, and the
// channels stay open.
void failOutputsInSignal();

}  // namespace Zoputil
