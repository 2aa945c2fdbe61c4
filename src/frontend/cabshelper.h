#pragma once
// Small shared services over the parsed syntax tree: locations and their
// numbering, the comment table, specifier tests, and digit/string helpers
// for the lexer and the parser.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cabs.h"
#include "pretty.h"

namespace Cabshelper {


// The location of things that have no place in the input.
extern const Cabs::cabsloc cabslocUnknown;

// One comment met by the lexer: where it ended, its body, and a flag that is
// always false.
struct comment {
  Cabs::cabsloc loc;
  std::string text;
  bool flag = false;
};
struct State {
  // The last location number handed out; only getident changes it.
  int identCounter = 0;
  // Every comment met by the lexer, in input order, numbered from 0.
  std::vector<comment> comments;
};
extern State state;

// The name given to an unnamed struct or union member.
extern const Cabs::name missingFieldName;

int getident();
// The lexer's current position with a fresh location number.
Cabs::cabsloc currentLoc();

bool isStatic(const Cabs::specifier& spec);
bool isExtern(const Cabs::specifier& spec);
bool isInline(const Cabs::specifier& spec);
bool isTypedef(const Cabs::specifier& spec);

Cabs::cabsloc get_definitionloc(const Cabs::definition* d);
Cabs::cabsloc get_statementloc(const Cabs::statement* s);

std::vector<int64_t> explodeStringToInts(std::string_view s);
// "0".."9" -> 0..9, letters of either case -> 10..35; anything else is an
// internal error.
int64_t valueOfDigit(char c);

// "file:line", for messages (a printer for "%a").
Pretty::doc d_cabsloc(const Cabs::cabsloc& loc);

}  // namespace Cabshelper
