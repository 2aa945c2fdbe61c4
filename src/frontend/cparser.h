#pragma once
// The C parser's entry points and the routines its productions call.
//
// The grammar itself is src/frontend/cparser.y; the generated "cparser.hpp"
// declares the token numbers and the value types shared with the lexer.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cparser.hpp"
#include "frontend/cabs.h"

namespace Cparser {

// The name "__FUNCTION__" and "__PRETTY_FUNCTION__" stand for; kept from one
// file to the next.
extern std::string currentFunctionName;

// Start-up: the parser's own state back to its initial value.
void init();

// Parses a whole file (its definitions up to the end of input) from the
// tokens `lex` returns. A syntax error that no production recovers from
// ends the parse with Errormsg::SyntaxError, after the error was reported.
std::vector<const Cabs::definition*> interpret(LexFn lex);
// The same definitions; the end of input is read only as lookahead.
std::vector<const Cabs::definition*> file(LexFn lex);

// --- Routines of the productions --------------------------------------------

const Cabs::definition* doDeclaration(const Cabs::cabsloc& loc, Cabs::specifier spec,
                                      std::vector<Cabs::init_name> names);
const Cabs::definition* doFunctionDef(const Cabs::cabsloc& start, const Cabs::cabsloc& end,
                                      Cabs::specifier spec, Cabs::name name, Cabs::block body);
// Declares the function's name in the enclosing scope, opens the scope of its
// parameters and body (through `push`, the lexer's push_context by default)
// and declares the parameters of its prototype there.
void announceFunctionName(const Cabs::name& name);
void announceFunctionName(const Cabs::name& name, const std::function<void()>& push);

// Pairs the names of an old-style parameter list with their declarations
// (groups in source order); a name without one is an int.
std::pair<std::vector<Cabs::single_name>, bool> doOldParDecl(
    const std::vector<std::string>& names,
    const std::vector<std::pair<Cabs::specifier, std::vector<Cabs::name>>>& groups, bool variadic);
// The grammar's form: the groups gathered back to front.
Params doOldParDecl(const std::vector<std::string>& names, OldParams groups);

void checkConnective(const std::string& s);
bool isJUSTBASE(const Cabs::decl_type* dt);
// dt with one more pointer level at its innermost position.
const Cabs::decl_type* addPointer(const Cabs::decl_type* dt);
// __builtin_offsetof(t, d) as (size_t) &((t *) 0)->d, the cast in a PAREN.
const Cabs::expression* transformOffsetOf(Cabs::specifier spec, const Cabs::decl_type* dt,
                                          const Cabs::expression* designator);
const Cabs::expression* replaceBase(const Cabs::expression* base, const Cabs::expression* d);

// Character values 0..255 as bytes; any other value is a parse error.
char int64_to_char(int64_t v);
std::string intlist_to_string(const std::vector<int64_t>& l);
// The pieces of a narrow string literal joined into one string.
std::string joinPieces(const std::vector<const std::vector<int64_t>*>& pieces);
// The characters of currentFunctionName, for a string piece.
const std::vector<int64_t>* functionNameChars();

bool msvcMode();

// Reports a parse error through Errormsg::parse_error; never returns.
[[noreturn]] void parseError(const std::string& msg);
// The character span of the symbol a parse error is reported for.
void setErrorSpan(int start, int end);
std::pair<int, int> errorSpan();

std::vector<const Cabs::definition*> runParser(LexFn lex);

// Marks a top-level definition just parsed as `parenFree` (`labelFree`)
// when no parenthesised expression (labelled statement) was built since the
// one before it.
void noteParens(const Cabs::definition* d);
// Forgets what an earlier parse noted and did not give to a definition.
void startDefinitionNotes();
// Records `s`, a labelled statement just built, for the definition being
// parsed (see FUNDEF::labelsInOrder); returns `s`.
const Cabs::statement* noteLabel(const Cabs::statement* s);
// Marks `s`, a statement just parsed, as `parenFree` when no parenthesised
// expression was built since the count was `parensBefore`; returns `s`.
const Cabs::statement* noteParens(const Cabs::statement* s, std::size_t parensBefore);

}  // namespace Cparser
