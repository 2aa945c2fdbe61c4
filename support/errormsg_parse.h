#pragma once
// The position of the input being lexed and parsed, and syntax errors.
//
// The lexer and the parser share one record of the open input: the current
// line, where it starts, the file name as line directives name it, a second
// file and line, the lexer buffer and the count of syntax errors. Only one
// input is open at a time; with none open the dummy record is current.
//
// How the generated front end feeds it:
// - the lexer calls `lexbuf.advance(yyleng)` for every match (flex's
//   YY_USER_ACTION), so that `tokenStart` is the offset at which the current
//   token starts, and calls `newline()` on every line-end token;
// - the parser reports with `parse_error(msg, loc)` where `loc` is its
//   location (anything with character offsets `start` and `end`, such as the
//   parser's span type), or `parse_error(msg, start, end)`;
// - `parse_error(msg)` asks `symbolSpanQuery` (which the parser installs while
//   it runs) for the span of the symbol being reduced, and takes the current
//   token's span when none is installed.

#include <concepts>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "pretty.h"

namespace Errormsg {

// What the lexer reads an input from.
struct LexBuffer {
  // The input file or standard input; null for text held in memory.
  std::FILE* chan = nullptr;
  // The text of an input held in memory.
  std::string text;
  bool fromString = false;
  // Character offsets from the start of the input: where the current token
  // starts and just past its end.
  int tokenStart = 0;
  int tokenEnd = 0;
  // The lexer's own buffer state (a flex YY_BUFFER_STATE), made and freed
  // by the lexer; this unit never touches it.
  void* lexerState = nullptr;

  // The next token takes the `len` characters after the previous one.
  void advance(int len) {
    tokenStart = tokenEnd;
    tokenEnd += len;
  }
};

// The state of the input being read.
struct parseinfo {
  int lineNum = 1;    // counted from 1
  int lineStart = 0;  // offset recorded by the last newline()
  std::string fileName;
  std::string hfile;  // a second file name, set only by setHFile
  int hline = 0;      // the line in that second file
  LexBuffer* lexbuf = nullptr;
  std::FILE* inchan = nullptr;  // null for a string input and the dummy record
  int errorCount = 0;
};

// The record that stands for no open input.
extern parseinfo dummyParseInfo;
// The record of the open input; &dummyParseInfo when none is open.
extern parseinfo* currentParseInfo;
extern bool readingFromStdin;
// Syntax errors one input may report before the run stops.
inline constexpr int maxParseErrors = 20;

// A position for messages (distinct from the intermediate language's).
struct location {
  std::string file;
  int line = -1;
  std::string hfile;
  int hline = -1;
};
extern const location locUnknown;

// The parse engine's syntax-error signal.
struct SyntaxError : std::exception {
  const char* what() const noexcept override { return "Parsing.Parse_error"; }
};

// Start-up state: the dummy record current, not reading standard input, no
// exit hooks.
void initParse();

// Opens the file ("-" is standard input) and makes a fresh record current.
// The record's name is the cleaned last path component of the name (a "/",
// "\" or ":" separates components), or the cleaned whole name when
// `useBasename` is false. Reports an error and raises Errormsg::Error when
// another input is open or the file cannot be opened.
LexBuffer& startParsing(const std::string& fileName, bool useBasename = true);
// Makes current a record over the text, named as given (not cleaned),
// starting at `line`. Neither checks nor closes an open input.
LexBuffer& startParsingFromString(std::string text, const std::string& fileName = "<string>", int line = 1);
// Closes the current record's channel, if any, and makes the dummy current.
void finishParsing();

void newline();
void newHline();
void setCurrentLine(int n);
void setCurrentFile(const std::string& name);  // cleaned
void setHLine(int n);
void setHFile(const std::string& name);        // kept as passed

// The string without its first and last characters.
std::string rem_quotes(const std::string& s);
// Drops surrounding double quotes and turns each backslash (a doubled one
// counts once) into "/".
std::string cleanFileName(const std::string& name);

// Prints "file[line:first-last] : msg" on standard error, counts the error,
// stops the run after the twenty-first of one input ("Too many errors.
// Aborting." and exit status 1), sets state.hadErrors and raises SyntaxError.
// Columns are offsets from the start of the current line, 0 before it.
[[noreturn]] void parse_error(const std::string& msg, int startOffset, int endOffset);
template <class Loc>
  requires requires(const Loc& l) {
    { l.start } -> std::convertible_to<int>;
    { l.end } -> std::convertible_to<int>;
  }
[[noreturn]] void parse_error(const std::string& msg, const Loc& loc) {
  parse_error(msg, static_cast<int>(loc.start), static_cast<int>(loc.end));
}
// The same at the span `symbolSpanQuery` gives, or at the current token when
// no query is installed. A query that throws gives the warning "Parsing
// raised ..." and columns 0.
[[noreturn]] void parse_error(const std::string& msg);

// The parse engine's answer to where the symbol being reduced starts and
// ends (character offsets); null when no parser is running.
using SymbolSpanQuery = std::pair<int, int> (*)();
extern SymbolSpanQuery symbolSpanQuery;

struct Position {
  int line;
  std::string_view file;  // valid until the file name changes
  int byte;               // offset at which the current token starts
};
Position getPosition();
std::pair<int, std::string_view> getHPosition();
location getLocation();

// "file:line" (a printer for "%a").
Pretty::doc d_loc(const location& loc);
// "file:line", followed by " (hfile:hline)" when hline is above 0.
Pretty::doc d_hloc(const location& loc);

// Clean-up that must happen however the process ends on its own initiative
// (flushing and closing the log and the output files). Hooks run newest
// first; a hook that throws does not stop the others.
int addExitHook(std::function<void()> hook);
void removeExitHook(int id);
// Runs the exit hooks, closes a log file still open, flushes every C stream
// and ends the process.
[[noreturn]] void exitProcess(int status);

}  // namespace Errormsg
