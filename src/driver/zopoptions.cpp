/*
 * Builds the table of general options and runs a finished table over the command line. init()
 * reads other units' cells to word the help texts, so those units must have started first. The
 * driver then adds its own entries, calls complete() for the help options and the alignment, and
 * calls noteInputs before parseCommandLine. noteInputs and parseArgs walk the arguments by the
 * same rules: the first only collects the identity of input files, the second runs the actions
 * from left to right. A Bad thrown by an action becomes a CommandLineError, which ends in the
 * usage text and exit status 2.
 */
#include "driver/zopoptions.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "inttext.h"
#include "frontend/cabs2zop.h"
#include "frontend/cprint.h"
#include "passes/mergezop.h"
#include "pretty.h"
#include "passes/rmtmps.h"
#include "trace.h"
#include "zop/machdep.h"
#include "zop/state.h"
#include "driver/zoputil.h"

namespace Zopoptions {

// Main::optionTable starts from a copy of this table, so a change made after that copy does not
// reach the parse.
std::vector<entry> options;
State state;

namespace {

using Zop::optClear;
using Zop::optSet;
using IntFn = std::function<void(int)>;
using StrFn = std::function<void(const std::string&)>;
using UnitFn = std::function<void()>;

// Identity of a file on disk, so that "a.c" and "./a.c" are one file.
struct fileId {
  // Both numbers are needed: an inode number is unique only within its device.
  dev_t dev;
  ino_t ino;
};
// The id is absent when stat failed, for example because the file does not exist; such a record
// can then be matched by its name alone.
struct inputRecord {
  std::string name;
  std::optional<fileId> id;
};
std::vector<inputRecord> knownInputs;

// stat follows symbolic links, so a link and its target get the same id.
std::optional<fileId> idOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fileId{st.st_dev, st.st_ino};
}

// The words of a list file, in order: runs of anything but blank, tab,
// carriage return and line feed.
template <class F>
void forEachWord(std::istream& in, F&& f) {
  std::string line;
  while (std::getline(in, line)) {
    std::size_t i = 0;
    while (i < line.size()) {
      auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
      while (i < line.size() && sep(line[i])) i++;
      // With the nine characters " a.c\tb.c " the rounds give i=1, j=4 for "a.c" and i=5, j=8 for
      // "b.c". The last round skips the trailing blank to i=j=9, and the test below keeps that
      // empty run from being passed on. Blanks separate words just as line ends do, so a file name
      // containing a blank cannot be written in a list.
      std::size_t j = i;
      while (j < line.size() && !sep(line[j])) j++;
      if (j > i) f(line.substr(i, j - i));
      i = j;
    }
  }
}

// Runs as an option's action and ends the process there, so arguments after "--version" are not
// acted on.
void printVersion() {
  std::fputs("TAV version ", stdout);
  std::fputs(Zop::tavVersion.c_str(), stdout);
  std::fputs("\nMore information at docs/ARCHITECTURE.md and README.md in the zoply source tree\n\n", stdout);
  Errormsg::exitProcess(0);
}

void setMSVC() {
  Zop::opts.msvcMode = true;
  Errormsg::warn(
      "Will work in MSVC mode but will be using machine-dependent parameters for GCC since you do not have the "
      "MSVC compiler installed");
}

// Errors are reported without throwing, so the parse goes on to the next option. The current
// machine is replaced only once the whole text has parsed; with a missing variable or an invalid
// model it keeps its earlier value.
void setEnvMachine() {
  const char* text = std::getenv("ZOP_MACHINE");
  if (!text) {
    Errormsg::error("ZOP_MACHINE environment variable is not set");
    return;
  }
  try {
    Machdep::currentMachine = Machdepenv::modelParse(text);
  } catch (const Machdepenv::Failure& f) {
    Errormsg::error("ZOP_MACHINE machine model is invalid: %s", f.text());
  }
}

// These two word the help of an on/off pair that shares one cell. For a cell that starts false,
// is_default gets false for the setting option and true for the clearing one, so the pair never
// claims two defaults.
std::string setHelp(const std::string& h, bool cell) { return h + is_default(cell); }
std::string clearHelp(const std::string& h, bool cell) { return h + is_default(!cell); }

// The help texts hold the cells' values at the moment of this call, while the actions hold the
// cells' addresses; changing a cell later does not change its help. An entry with an empty key is
// a heading or a spacer, which the parser leaves out of its lookup. The order here is the order of
// the printed list.
std::vector<entry> buildOptions() {
  bool& verboseFlag = Errormsg::opts.verboseFlag;
  bool& warnFlag = Errormsg::opts.warnFlag;
  return {
      {"", UnitFn([] {}), " \n\t\tGeneral Options\n"},
      {"--version", UnitFn(printVersion), " Output version information and exit"},
      {"--verbose", optSet{&verboseFlag},
       setHelp(" Print lots of random stuff; this is passed on from zoply", verboseFlag)},
      {"--noverbose", optClear{&verboseFlag}, clearHelp(" Undo effect of verbose flag", verboseFlag)},
      {"--warnall", optSet{&warnFlag}, setHelp(" Show optional warnings", warnFlag)},
      {"--nowarnall", optClear{&warnFlag}, clearHelp(" Disable optional warnings", warnFlag)},
      {"--noTruncateWarning", optClear{&Zop::opts.warnTruncate}, " Suppress warning about truncating integer constants"},
      {"--debug", StrFn([](const std::string& n) { setDebugFlag(true, n); }), "<xxx> Turn on debugging flag xxx"},
      {"--nodebug", StrFn([](const std::string& n) { setDebugFlag(false, n); }), "<xxx> Turn off debugging flag xxx"},
      {"--flush", optSet{&Pretty::opts.flushOften},
       setHelp(" Flush the output streams often; aids debugging", Pretty::opts.flushOften)},
      {"--noflush", optClear{&Pretty::opts.flushOften},
       clearHelp(" Only flush output streams when inevitable", Pretty::opts.flushOften)},
      {"--check", optSet{&Zoputil::opts.doCheck},
       setHelp(" Run a consistency check over the ZOP after every operation", Zoputil::opts.doCheck)},
      {"--nocheck", optClear{&Zoputil::opts.doCheck},
       clearHelp(" Turn off consistency checking of ZOP", Zoputil::opts.doCheck)},
      {"--strictcheck", UnitFn([] {
         // Both cells are set because processOneFile looks at strictCheck only where doCheck is
         // on. For the same reason a later "--nocheck" stops these checks although strictCheck
         // stays set.
         Zoputil::opts.doCheck = true;
         Zoputil::opts.strictCheck = true;
       }),
       " Same as --check, but treats problems as errors not warnings."},
      {"", UnitFn([] {}), ""},
      {"--noPrintLn", UnitFn([] {
         // This option and the two "--commPrintLn" ones write the same cell, so the last one on
         // the command line wins.
         Zop::opts.printLnStyle = std::nullopt;
       }),
       " Do not output #line directives in the output"},
      {"--commPrintLn", UnitFn([] {
         Zop::opts.printLnStyle = Zop::LineAsComment;
       }),
       " Print #line directives in the output, but put them in comments"},
      {"--commPrintLnSparse", UnitFn([] {
         Zop::opts.printLnStyle = Zop::LineAsSparseComment;
       }),
       " Print commented #line directives in the output only when\n\t\t\t\tthe line number changes."},
      {"--stats", optSet{&Zoputil::opts.printStats},
       setHelp(" Print statistics about running times and memory usage", Zoputil::opts.printStats)},
      {"--nostats", optClear{&Zoputil::opts.printStats}, clearHelp(" Do not print statistics", Zoputil::opts.printStats)},
      {"--log", StrFn([](const std::string& name) {
         // Direct suits the way this channel ends: cleanup closes the log with a plain fclose,
         // while the output files are completed through finishOutput.
         openFile("log", [](const outfile& o) { Errormsg::opts.logChannel = o.ofchan; }, name,
                  Zoputil::Writing::Direct);
       }),
       "<filename> Set the name of the log file; by default use stderr"},
      {"--MSVC", UnitFn(setMSVC), " Enable MSVC compatibility; default is GNU"},
      {"--envmachine", UnitFn(setEnvMachine), " Use machine model specified in ZOP_MACHINE environment variable"},
      {"--ignore-merge-conflicts", optSet{&Mergezop::opts.ignoreMergeConflicts},
       setHelp(" Ignore merging conflicts", Mergezop::opts.ignoreMergeConflicts)},
      {"--sliceGlobal", optSet{&Rmtmps::opts.sliceGlobal}, " Output is the slice of #pragma zopnoremove(sym) symbols"},
      {"--tr", StrFn([](const std::string& s) { Trace::traceAddMulti(s); }),
       "<sys> Subsystem to show debug printfs for"},
      {"--extrafiles", StrFn(parseExtraFile),
       "<filename> File that contains a list of additional files to process,\n\t\t\t\tseparated by newlines"},
      {"", UnitFn([] {}), " \n\t\tLowering Options\n"},
      {"--lowerConstants", optSet{&Zop::opts.lowerConstants},
       setHelp(" Lower constant expressions", Zop::opts.lowerConstants)},
      {"--noLowerConstants", optClear{&Zop::opts.lowerConstants},
       clearHelp(" Do not lower constant expressions", Zop::opts.lowerConstants)},
      {"--insertImplicitCasts", optSet{&Zop::opts.insertImplicitCasts},
       setHelp(" Insert implicit casts", Zop::opts.insertImplicitCasts)},
      {"--noInsertImplicitCasts", optClear{&Zop::opts.insertImplicitCasts},
       clearHelp(" Do not insert implicit casts", Zop::opts.insertImplicitCasts)},
      {"--forceRLArgEval", optSet{&Cabs2zop::elabOpts.forceRLArgEval},
       setHelp(" Forces right to left evaluation of function arguments", Cabs2zop::elabOpts.forceRLArgEval)},
      {"--noForceRLArgEval", optClear{&Cabs2zop::elabOpts.forceRLArgEval},
       clearHelp(" Evaluate function arguments in unspecified order", Cabs2zop::elabOpts.forceRLArgEval)},
      {"--nozop", IntFn([](int n) { Cabs2zop::elabOpts.nozop = n; }),
       "<index> Do not compile to ZOP the global with the given index"},
      {"--noDisallowDuplication", optSet{&Cabs2zop::elabOpts.allowDuplication},
       setHelp(" Duplicate small chunks of code if necessary", Cabs2zop::elabOpts.allowDuplication)},
      {"--disallowDuplication", optClear{&Cabs2zop::elabOpts.allowDuplication},
       clearHelp(" Prevent small chunks of code from being duplicated", Cabs2zop::elabOpts.allowDuplication)},
      {"--makeStaticGlobal", optSet{&Zop::opts.makeStaticGlobal},
       setHelp(" Convert local static variables into global variables", Zop::opts.makeStaticGlobal)},
      {"--noMakeStaticGlobal", optClear{&Zop::opts.makeStaticGlobal},
       clearHelp(" Use initializers for local static variables", Zop::opts.makeStaticGlobal)},
      {"--useLogicalOperators", optSet{&Zop::opts.useLogicalOperators},
       setHelp(" Where possible (that is, if there are no side-effects),\n\t\t\t\t"
               "retain &&, || and ?: (instead of transforming them to If statements)",
               Zop::opts.useLogicalOperators)},
      {"--noUseLogicalOperators", optClear{&Zop::opts.useLogicalOperators},
       clearHelp("Transform &&, || and ?: to If statements", Zop::opts.useLogicalOperators)},
      {"--useComputedGoto", optSet{&Zop::opts.useComputedGoto},
       setHelp(" Retain GCC's computed goto", Zop::opts.useComputedGoto)},
      {"--noUseComputedGoto", optClear{&Zop::opts.useComputedGoto},
       clearHelp(" Transform computed goto to Switch statements", Zop::opts.useComputedGoto)},
      {"--useCaseRange", optSet{&Zop::opts.useCaseRange},
       setHelp(" Retain ranges of values in case labels", Zop::opts.useCaseRange)},
      {"--noUseCaseRange", optClear{&Zop::opts.useCaseRange},
       clearHelp(" Transform case ranges to sequence of cases", Zop::opts.useCaseRange)},
      {"--keepunused", optSet{&Rmtmps::opts.keepUnused},
       setHelp(" Do not remove the unused variables and types", Rmtmps::opts.keepUnused)},
      {"--nokeepunused", optClear{&Rmtmps::opts.keepUnused},
       clearHelp(" Remove unused variables and types", Rmtmps::opts.keepUnused)},
      {"--rmUnusedInlines", optSet{&Rmtmps::opts.rmUnusedInlines},
       setHelp(" Delete any unused inline functions; this is the default in MSVC mode", Rmtmps::opts.rmUnusedInlines)},
      {"--noRmUnusedInlines", optClear{&Rmtmps::opts.rmUnusedInlines},
       clearHelp(" Do not delete any unused inline functions", Rmtmps::opts.rmUnusedInlines)},
      {"", UnitFn([] {}), " \n\t\tOutput Options\n"},
      {"--printZopAsIs", optSet{&Zop::opts.printZopAsIs},
       setHelp(" Do not try to simplify the ZOP when printing.", Zop::opts.printZopAsIs)},
      {"--noPrintZopAsIs", optClear{&Zop::opts.printZopAsIs},
       clearHelp(" Simplify the ZOP when printing.  This produces prettier output\n\t\t\t\tby e.g. changing "
                 "while(1) into more meaningful loops  ",
                 Zop::opts.printZopAsIs)},
      {"--noWrap", UnitFn([] { Zop::opts.lineLength = 100000; }), " Do not wrap long lines when printing"},
      {"--pdepth", IntFn([](int n) { Pretty::opts.printDepth = n; }),
       "<n> Set max print depth (default: " + std::to_string(Pretty::opts.printDepth) + ")"},
      {"--dezop", optClear{&Zop::opts.print_ZOP_Input}, " Don't print ZOP specific-features like __blockattribute__"},
  };
}

}  // namespace

// A second call brings the table, the recorded file names and the known inputs back to their
// start-up state. The defaults shown in the help are read again too, so the other units have to be
// reset before this one.
void init() {
  options = buildOptions();
  state = {};
  knownInputs.clear();
}

// Plain arguments and the words of list files both end up here. Order and duplicates are kept, and
// theMain parses one file per entry, so a name given twice is parsed twice.
void recordFile(const std::string& name) { state.fileNames.push_back(name); }


// Opens the file and hands name and stream to `store`, which takes over the stream if it returns
// normally. Failures to open and exceptions from `store` both leave as Bad, which parseArgs turns
// into a command-line error.
void openFile(const std::string& what, const std::function<void(const outfile&)>& store, const std::string& name,
              Zoputil::Writing w) {
  // Options act in order, so a "--verbose" that comes after this option has no effect on this
  // message.
  if (Errormsg::opts.verboseFlag) {
    std::printf("Setting %s to %s\n", what.c_str(), name.c_str());
    std::fflush(stdout);
  }
  std::FILE* chan = nullptr;
  try {
    chan = Zoputil::openOutput(what, name, w);
  } catch (const Zoputil::OpenError& e) {
    throw Bad(e.what());
  }
  try {
    store(outfile{name, chan});
  } catch (...) {
    // The stream has no owner yet when `store` throws, so it has to be given up here.
    Zoputil::failOutput(chan);
    if (w == Zoputil::Writing::Direct) std::fclose(chan);
    throw Bad("Cannot open " + what + " file " + name);
  }
}

// The flag name is ignored: there is a single debug flag for all names. Turning it on also turns
// on frequent flushing, and turning it off again leaves the flushing as it is.
void setDebugFlag(bool value, const std::string&) {
  Errormsg::opts.debugFlag = value;
  if (value) Pretty::opts.flushOften = true;
}

// The names join the list at the point where the option stands: "x.c --extrafiles l y.c" gives
// x.c, the words of l, then y.c. Words are taken as file names even when they begin with '-', and
// are not resolved against the list's own directory.
void parseExtraFile(const std::string& name) {
  std::ifstream in(name);
  if (!in) {
    Errormsg::error("Cannot find extra file: %s", name);
    Errormsg::s();
  }
  forEachWord(in, [](const std::string& w) { recordFile(w); });
  // A list that opens but cannot be read (a directory, an I/O error) is as
  // wrong as a missing one, not an empty list.
  if (in.bad()) {
    Errormsg::error("Cannot read extra file: %s", name);
    Errormsg::s();
  }
}

// Runs before the parse so that an action can ask namesInput about inputs that stand later on the
// command line. It must pair options with their arguments exactly as parseArgs does; otherwise an
// option's argument would be noted as an input, or an input missed.
void noteInputs(const std::vector<entry>& table, const std::vector<std::string>& args) {
  knownInputs.clear();
  std::unordered_map<std::string, const entry*> byKey;
  for (const entry& e : table)
    if (!e.key.empty()) byKey.emplace(e.key, &e);
  auto note = [](const std::string& n) { knownInputs.push_back({n, idOf(n)}); };
  for (std::size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.empty() || a[0] != '-') {
      note(a);
      continue;
    }
    auto it = byKey.find(a);
    if (it == byKey.end()) continue;  // the parser reports it when it gets there
    const auto& act = it->second->action;
    // A new kind of action that takes an argument has to be added here as well as in parseArgs.
    bool takesArg = std::holds_alternative<StrFn>(act) || std::holds_alternative<IntFn>(act);
    if (!takesArg) continue;
    // The missing argument is left for parseArgs to report, which stops at the same place.
    if (i + 1 >= args.size()) break;
    // `a` still refers to the option, while args[i] is now its argument.
    i++;
    // The patch file and the lists of extra files are read too.
    if (a == "--patchFile") note(args[i]);
    if (a == "--extrafiles") {
      note(args[i]);
      // A list that cannot be opened adds no names here; parseExtraFile reports it when the option
      // is acted on.
      std::ifstream in(args[i]);
      if (in) forEachWord(in, note);
    }
  }
}

// Returns the input's name as it was given, not `path`. The names are compared first, which also
// works for files that do not exist; the ids then catch other spellings and links. If link.c is a
// symbolic link to the input a.c, asking for "link.c" returns "a.c".
std::optional<std::string> namesInput(const std::string& path) {
  auto id = idOf(path);
  for (const inputRecord& r : knownInputs) {
    if (r.name == path) return r.name;
    if (id && r.id && r.id->dev == id->dev && r.id->ino == id->ino) return r.name;
  }
  return std::nullopt;
}

// --- The command-line parser ------------------------------------------------

namespace {

// Index of the first character other than a blank after the first blank;
// the length when there is no blank or only blanks follow it.
std::size_t helpPos(const std::string& h) {
  // The part up to the first blank is the argument's placeholder, possibly empty. "<xxx> Turn on"
  // gives 6, and " Output version" gives 1.
  std::size_t sp = h.find(' ');
  if (sp == std::string::npos) return h.size();
  std::size_t p = h.find_first_not_of(' ', sp);
  return p == std::string::npos ? h.size() : p;
}

}  // namespace

// A table that already has one of the help keys keeps its own entry.
std::vector<entry> complete(std::vector<entry> table) {
  auto has = [&](const std::string& k) {
    for (const entry& e : table)
      if (e.key == k) return true;
    return false;
  };
  // The exception carries the request out to parseCommandLine, which has the whole table to print;
  // arguments after the help option are not acted on.
  for (const char* k : {"-help", "--help"})
    if (!has(k)) table.push_back({k, UnitFn([] { throw HelpRequested(); }), " Display this list of options"});
  // Alignment comes last because the added entries count towards the column width.
  alignHelp(table);
  return table;
}

// Pads each help text between placeholder and description so that the descriptions start in one
// column. If the widest entry needs 30, "--debug" (7) with "<xxx> " (6) gets 17 more blanks. The
// width is the maximum over the same sums, so the subtraction cannot wrap below zero, and aligning
// an aligned table again changes nothing.
void alignHelp(std::vector<entry>& table) {
  std::size_t width = 0;
  for (const entry& e : table) width = std::max(width, e.key.size() + helpPos(e.help));
  for (entry& e : table) {
    if (e.help.empty()) continue;
    std::size_t p = helpPos(e.help);
    e.help.insert(p, width - e.key.size() - p, ' ');
  }
}

std::string usageText(const std::vector<entry>& table, const std::string& usage) {
  std::string out = usage + "\n";
  for (const entry& e : table) {
    // Spacer entries print no line, and an option without help text would still work but stay
    // unlisted.
    if (e.help.empty()) continue;
    out += "  " + e.key + " " + e.help + "\n";
  }
  return out;
}

std::optional<int> parseInt(const std::string& s) {
  auto r = Util::readIntText(s, true, false, [](int, bool) { return uint64_t(INT_MAX) + 1; });
  if (!r) return std::nullopt;
  long long v = static_cast<long long>(r->magnitude);
  if (r->negative) v = -v;
  // The range is tested after the sign is applied because its two ends differ: 2147483648 is
  // refused, while the same magnitude with a minus sign is INT_MIN and accepted.
  if (v > INT_MAX || v < INT_MIN) return std::nullopt;
  return static_cast<int>(v);
}

// Actions take effect at once, so those before a faulty argument have already run when the error
// is thrown. The lookup holds pointers into `table`, which must stay unchanged during the parse.
void parseArgs(const std::vector<entry>& table, const std::string& progName, const std::vector<std::string>& args,
               const std::function<void(const std::string&)>& anon) {
  std::unordered_map<std::string, const entry*> byKey;
  for (const entry& e : table)
    if (!e.key.empty()) byKey.emplace(e.key, &e);  // the first entry of a key wins
  for (std::size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // An empty argument counts as a file name, while a lone "-" is looked up as an option.
    if (a.empty() || a[0] != '-') {
      anon(a);
      continue;
    }
    auto it = byKey.find(a);
    if (it == byKey.end()) throw CommandLineError(progName + ": unknown option `" + a + "'.\n");
    const auto& act = it->second->action;
    // Moves `i` onto the argument so that the loop does not read it again. It is taken whatever it
    // looks like: in "--log --check" the log file is named "--check". Only the branches that need
    // an argument may call this.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw CommandLineError(progName + ": option `" + a + "' needs an argument.\n");
      return args[++i];
    };
    try {
      if (auto* f = std::get_if<UnitFn>(&act)) {
        (*f)();
      } else if (auto* s = std::get_if<optSet>(&act)) {
        *s->cell = true;
      } else if (auto* c = std::get_if<optClear>(&act)) {
        *c->cell = false;
      } else if (auto* fs = std::get_if<StrFn>(&act)) {
        (*fs)(value());
      } else if (auto* fi = std::get_if<IntFn>(&act)) {
        const std::string& v = value();
        auto n = parseInt(v);
        if (!n) throw CommandLineError(progName + ": wrong argument `" + v + "'; option `" + a +
                                       "' expects an integer.\n");
        (*fi)(*n);
      }
    } catch (const Bad& b) {
      throw CommandLineError(progName + ": " + b.what() + ".\n");
    }
  }
}

// Errors go to stderr with status 2, requested help to stdout with status 0; in both cases the
// process ends here instead of returning to the caller.
void parseCommandLine(const std::vector<entry>& table, const std::string& progName,
                      const std::vector<std::string>& args, const std::function<void(const std::string&)>& anon,
                      const std::string& usage) {
  try {
    parseArgs(table, progName, args, anon);
  } catch (const CommandLineError& e) {
    std::fputs(e.what(), stderr);
    std::fputs(usageText(table, usage).c_str(), stderr);
    Errormsg::exitProcess(2);
  } catch (const HelpRequested&) {
    std::fputs(usageText(table, usage).c_str(), stdout);
    Errormsg::exitProcess(0);
  }
}

}  // namespace Zopoptions
