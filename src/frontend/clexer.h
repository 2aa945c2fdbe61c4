#pragma once
// The C lexer: cuts preprocessed C into the parser's tokens, keeps the line
// count of the current parse position, records white space and comments, and
// holds the lexicon that tells typedef names from identifiers.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "errormsg.h"
#include "frontend/cabs.h"

// The parser's value and location types (generated into cparser.hpp).
union YYSTYPE;
namespace Errormsg {
struct LexBuffer;
}
namespace Cparser {
struct Span;
}

namespace Clexer {

// Failures inside the lexer that are not syntax errors: a scope stack used
// while empty, a malformed string literal ("str: ..." / "wide string: ..."),
// or the end of input in the middle of a comment, literal or directive.
struct InternalError : std::runtime_error, Errormsg::Described {
  explicit InternalError(const std::string& what) : std::runtime_error(what) {}
  std::string describe() const override { return "Clexer.InternalError" + Errormsg::quotedText(what()); }
};

// --- Lexer state -----------------------------------------------------------

// What a word of the lexicon produces.
enum class Builder : uint8_t {
  Loc,             // the token with a location
  Bare,            // the token without payload
  Text,            // the token with the word's spelling and a location
  InlineIfMsvc,    // "_inline"
  ThreadIfKeyword, // "__thread"
  NoreturnAttr     // "_Noreturn": the attribute noreturn, as a QUALIFIER token
};
struct Binding {
  int token;
  Builder how;
};

// Everything the lexer keeps while it reads one file. `init` starts each
// file from a fresh one, so nothing an earlier file (or a lex aborted in the
// middle of a literal) left behind reaches the next; flex's own automaton is
// destroyed at the same time.
struct FileState {
  // White space and comments matched since the last clear_white, in order.
  // The input stays whole in memory, so they are kept as a stretch of it
  // [whiteFrom, whiteTo) after the earlier pieces in `whiteHead` (pieces
  // only when a match that is not white broke the run; whiteFrom is -1
  // while nothing was matched), and copied into `white` only when asked
  // for (get_white, the end of the input): after almost every token nobody
  // reads them.
  std::string white;
  std::string whiteHead;
  int whiteFrom = -1;
  int whiteTo = -1;
  // The pieces of a string literal body gathered while it is read.
  std::string lexeme;
  // Set between a plain "#pragma" and the end of its line.
  bool pragmaLine = false;
  // Parenthesis depth while a "__pragma" group is skipped.
  int parenDepth = 0;

  // Character offsets of the current match, from the start of the input.
  int tokStart = 0;
  int curOffset = 0;
  // Start offset and location of the literal (comment, pragma, asm text)
  // being read: where its token's span begins.
  int litStart = 0;
  Cabs::cabsloc litLoc{};
  // Body of the comment, pass-through pragma or asm text being read.
  std::string bodyText;
  // Character values of the literal being read.
  std::vector<int64_t> litChars;
  bool litWide = false;
  bool litDrop = false;  // a string inside a "__pragma" argument: read and forgotten
  // The number given by the line directive being read.
  int directiveLine = 0;
  // Where the token being lexed puts its payload.
  YYSTYPE* curLval = nullptr;

  // The bindings of each word, indexed by its name's number (words are
  // interned); a word may be bound several times, the most recent binding
  // last.
  std::vector<std::vector<Binding>> lexicon;
  // Scopes, innermost last; each holds the names add_identifier bound in it.
  std::vector<std::vector<Util::Name>> context;

  // The parse position's buffer and flex's buffer over it.
  Errormsg::LexBuffer* buffer = nullptr;
  void* flexBuffer = nullptr;
  // The whole input followed by the two NULs the automaton stops at; a file
  // is read at the first token.
  std::unique_ptr<char[]> input;
  std::size_t inputSize = 0;
  bool inputPending = false;
  // The parse position's file name as the tokens' locations carry it.
  Cabs::fileName file;
  // The name the input was opened under (for read failures).
  std::string inputName;
  // Every token read by the automaton, none by the direct road beside it
  // (tests compare the two).
  bool automatonOnly = false;
  // Whether the next token may be read by the direct road (see clexer.l).
  bool direct = false;
};
extern FileState state;

// Start-up: the keyword table, one empty scope, empty buffers, and the
// reporting defaults in the Lexerhack cells.
void startup();

// --- Files -----------------------------------------------------------------

// Starts lexing a file: a fresh `state` (the lexicon with its keywords, one
// empty scope, empty text buffers, no pragma or paren state, a new
// automaton), installs the scope hooks and opens the file as the
// current parse position.
void init(const std::string& fileName);
// The same over a text held in memory (tests, strings). `fileName` is the
// name that locations carry.
void initFromString(std::string_view text, const std::string& fileName = "<string>");
// Closes the input and returns to the dummy parse position.
void finish();

// The next token: its number (0 at the end of input), with its value in
// `lval` and its character span in `lloc`. This is the function the parser
// calls through `Cparser::interpret`; it empties `white` and `lexeme` first,
// as the front end's wrapper does.
int lex(YYSTYPE* lval, Cparser::Span* lloc);
// The bare automaton: the next token without emptying the text buffers.
int initial(YYSTYPE* lval, Cparser::Span* lloc);

// Reports a syntax error at the current position; never returns.
[[noreturn]] void error(const std::string& msg);

// --- Lexicon and scopes ----------------------------------------------------

void init_lexicon();
void add_type(Util::Name name);
void add_identifier(Util::Name name);
void push_context();
void pop_context();
// The token an identifier text produces, with its payload stored in `lval`.
int scan_ident(Util::Name word, YYSTYPE* lval);

// --- Text buffers ----------------------------------------------------------

// Called before every token: kept inline so that emptying costs a few stores.
const std::string& get_white();
inline void clear_white() { state.whiteFrom = state.whiteTo = -1; }
const std::string& get_extra_lexeme();
inline void clear_lexeme() { state.lexeme.clear(); }

// --- Helpers ---------------------------------------------------------------

const Cabs::cabsloc* currentLoc();
void addComment(const std::string& text);
char int64_to_char(int64_t v);
std::string intlist_to_string(const std::vector<int64_t>& l);
// The value of the simple escape "\c" (newline for 'n', ...).
int64_t scan_escape(char c);

}  // namespace Clexer

// Hooks through which the parser reaches the lexer's scopes without
// depending on it. `Clexer::init` fills them; until then they report an
// internal error.
namespace Lexerhack {
extern void (*add_identifier)(Util::Name);
extern void (*add_type)(Util::Name);
extern void (*push_context)();
extern void (*pop_context)();
void reset();  // back to the reporting defaults
}  // namespace Lexerhack
