#pragma once
// Main: the program's entry point and the last unit to start. It assembles the
// one option table (the general options, "--out" and "--mergedout", the front
// end's options and one switch per feature with the feature's own options),
// parses the command line, initialises the intermediate language, runs the
// front end and the elaboration on every input file in command-line order,
// merges several files into one, runs the checks and the enabled features on
// the result and writes it to the "--out" file.
//
// Every way the process ends on its own (normal end, abort, command-line
// error, "--version", too many parse errors) goes through
// Errormsg::exitProcess, whose exit hooks flush and close the output files and
// the log.

#include <csignal>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "zop/core.h"
#include "driver/zopoptions.h"

namespace Main {

using outfile = Zopoptions::outfile;

struct Options {
  std::optional<outfile> outFile;     // "--out"
  std::optional<outfile> mergedFile;  // "--mergedout"
};
extern Options opts;

// The "makeCFG" feature, and the features offered and run, in order:
// simplify, makeCFG, tav.
extern Zop::feature makeCFGFeature;
extern std::vector<Zop::feature*> features;

inline constexpr const char* usageLine = "Usage: zoply [options] source-files";

// Start-up: the cells, the feature list, and the exit hook that closes the
// output files.
void init();

// The option table the command line is parsed with, before "-help" and
// "--help" are added and the help texts aligned.
std::vector<Zopoptions::entry> optionTable();

// The action of "--out" (what = "output") and "--mergedout" (what = "merged
// output").
void openFile(const std::string& what, const std::function<void(const outfile&)>& store, const std::string& name);

// The whole run from the option table to the processed output. `progName`
// is how the program was invoked; `args` are the arguments after it.
void theMain(const std::string& progName, const std::vector<std::string>& args);
// Front end and elaboration of one file.
Zop::file* parseOneFile(const std::string& name);
// Checks, features and output of the one resulting file.
void processOneFile(Zop::file* f);
// Timing report and closing of the log and the output file.
void cleanup();

// The segmentation-fault handler: one message on the log, then the process
// ends with the signal's number as its status. Only async-signal-safe calls.
void handleSEGV(int sig);
// Installs handleSEGV on an alternate signal stack, so that a stack overflow
// is reported too.
void installSEGVHandler();

// Start-up steps after initAll(): the handler, the run, the clean-up and the
// exit status. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace Main
