#pragma once
// Zopoptions: the general part of the command line (the option table with its
// three headings), the list of input file names, and the command-line parser
// that the driver runs over the whole assembled table.
//
// An option-table entry is `Zop::optionEntry` (key, action, help text). A
// help text of an option without argument starts with a blank; one with an
// argument starts with a placeholder such as "<filename>". Headings and blank
// entries have the empty key, which no argument matches.
//
// Usage (what the driver does)
//   auto table = Zopoptions::complete(std::move(entries));   // -help, --help, aligned
//   Zopoptions::noteInputs(table, args);                     // before any file is opened
//   Zopoptions::parseCommandLine(table, progName, args, Zopoptions::recordFile, usage);

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/zoputil.h"

#include "passes/feature.h"
#include "zop/core.h"

namespace Zopoptions {

using entry = Zop::optionEntry;

// The 55 general entries, built by init() from the start-up values of the
// cells they name.
extern std::vector<entry> options;

// The input file names in command-line order; names read by "--extrafiles"
// stand where that option stood. (Kept in order as they come rather than
// newest first, so the driver has nothing to reverse.)
struct State {
  std::vector<std::string> fileNames;
};
extern State state;

// Start-up: the table is built and the list of names emptied. Runs after
// every unit whose cells the table names.
void init();

// The action for every argument that is not an option.
void recordFile(const std::string& name);

// " (default)" for true, "" for false.
using Zop::is_default;

// An open output file: the name from the command line and its channel.
struct outfile {
  std::string ofname;
  std::FILE* ofchan = nullptr;
};

// The failure of an option's action; the parser reports it as
// "prog: message." followed by the usage text.
struct Bad : std::runtime_error {
  explicit Bad(const std::string& m) : std::runtime_error(m) {}
};

// The action of an option that names an output file (what: "output", "log",
// ...). With --verbose first prints "Setting %s to %s\n" on standard output.
// Opens the file as Zoputil::openOutput does (the log in place, the others
// beside their name) and hands it to `store`. Fails with
// Bad("Cannot open " + what + " file " + name ...).
void openFile(const std::string& what, const std::function<void(const outfile&)>& store, const std::string& name,
              Zoputil::Writing w = Zoputil::Writing::Replace);

void setDebugFlag(bool value, const std::string& name);

// The action of "--extrafiles": every blank-, tab- or line-end-separated word
// of the file is an input name.
void parseExtraFile(const std::string& name);

// --- Input files that outputs must not overwrite -----------------------------

// Records which files the run will read: the input files of the command line
// and of the lists named by "--extrafiles", those lists themselves and the
// "--patchFile" file; so that an output or log option refuses to truncate
// one of them even when it is named after the output.
void noteInputs(const std::vector<entry>& table, const std::vector<std::string>& args);
// The recorded input that `path` names (the same file, however spelled), if
// any.
std::optional<std::string> namesInput(const std::string& path);

// --- The command-line parser ------------------------------------------------

// The table with "-help" and "--help" appended (unless present) and every
// help text aligned.
std::vector<entry> complete(std::vector<entry> table);
// Blanks inserted into the help texts so they all start in one column.
void alignHelp(std::vector<entry>& table);
// The usage line, then one line per entry with a help text.
std::string usageText(const std::vector<entry>& table, const std::string& usage);

// A command-line error: the message as printed, line break included.
struct CommandLineError : std::runtime_error {
  explicit CommandLineError(const std::string& m) : std::runtime_error(m) {}
};
// "-help" or "--help" was given.
struct HelpRequested : std::exception {};

// Runs the actions of the arguments from left to right; non-option arguments
// go to `anon`. Throws CommandLineError or HelpRequested.
void parseArgs(const std::vector<entry>& table, const std::string& progName, const std::vector<std::string>& args,
               const std::function<void(const std::string&)>& anon);
// parseArgs, and on an error the message and the usage on standard error,
// status 2; on a help request the usage on standard output, status 0.
void parseCommandLine(const std::vector<entry>& table, const std::string& progName,
                      const std::vector<std::string>& args, const std::function<void(const std::string&)>& anon,
                      const std::string& usage);

// An integer in decimal, or with the prefix 0x, 0o or 0b, with an optional
// sign; none when the text is anything else or out of range.
std::optional<int> parseInt(const std::string& s);

}  // namespace Zopoptions
