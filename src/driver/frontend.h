#pragma once
// Frontend: runs the front end on one input file and hands the result to the
// elaboration. It parses the whole file, optionally patches it (and writes
// the patched version), optionally writes the parsed syntax back as C and
// ends the run there ("--cabsonly"), and returns a function that elaborates
// the parsed file and optionally writes a file of prototypes.

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "passes/feature.h"
#include "frontend/cabs.h"
#include "errormsg.h"
#include "zop/core.h"

union YYSTYPE;
namespace Cparser {
struct Span;
}

namespace Frontend {

// The file cannot be read or cannot be parsed.
struct ParseError : std::runtime_error, Errormsg::Described {
  explicit ParseError(const std::string& m) : std::runtime_error(m) {}
  std::string describe() const override { return "Frontend.ParseError" + Errormsg::quotedText(what()); }
};
// The parsed syntax was written under "--cabsonly": the run ends normally.
struct CabsOnly : std::exception {
  const char* what() const noexcept override { return "Frontend.CabsOnly"; }
};

// --- Cells -------------------------------------------------------------------

struct Options {
  std::FILE* cabsOutChannel = nullptr;  // the "--cabsonly" output
  bool closeCabsOut = false;            // whether close_output closes it
  std::string patchFilePath;            // "--patchFile"
  bool writePatched = false;            // "--printPatched"
  bool writePrototypes = false;         // "--printProtos"
  bool writeNotice = false;             // "--printNotice"
};
extern Options opts;

struct State {
  std::optional<Cabs::file> parsedPatch;  // the patch file, once parsed
};
extern State state;

// The front end's options, in the order they are listed.
extern std::vector<Zop::optionEntry> args;

// Start-up values and the option list; the "--cabsonly" output is flushed
// and closed however the process ends.
void init();

// --- Driving one file ----------------------------------------------------------

using elaborated = std::pair<Cabs::file, Zop::file*>;

// Parses at once; the returned function elaborates when called.
std::function<elaborated()> parse_helper(const std::string& name);
// Parse, patch, and the "--cabsonly" output.
Cabs::file parse_to_cabs(const std::string& name);
// The parse proper.
Cabs::file parse_to_cabs_inner(const std::string& name);

// One token for the parser: empties the lexer's white-space and lexeme
// buffers, then reads the token.
int clexer(YYSTYPE* lval, Cparser::Span* lloc);

// Writes "plimb.proto.h" with the prototypes of the file's function
// definitions.
void printPrototypes(const Cabs::file& f);
// Finishes "plimb.proto.h", which holds the prototypes of every input
// (cleanup at the end of a successful run).
void finishPrototypes();

// The "--cabsonly" channel.
void set_output(const std::string& name);
void close_output();

}  // namespace Frontend
