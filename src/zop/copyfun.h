#pragma once
// Whole-function services built on the visitor engine: deep copies of
// function definitions, and the renaming that makes the local names of
// every function of a file distinct from each other and from the globals.

#include <string>

#include "zop/core.h"

namespace Zop {

// A deep copy of f named newname: new varinfos for the function, its
// formals and locals, new statements and blocks, with gotos and the case
// lists of switches pointing into the copy. Uses of globals (the function
// itself included, so recursive calls still call f) are shared. f is left
// as it was, except that its statements are numbered in walk order (each
// copy carries its source's number) and nameless formals and locals get
// names ("arg0", "arg1", ..., avoiding the names already in the function).
// Address-of-label expressions, the continue and break statements of loops
// and the successor and predecessor lists still refer to f's statements.
fundec* copyFunction(fundec* f, const std::string& newname);

// Renames formals and locals in place so that, within each function, they
// differ from each other and from every global name of the file; a name
// that is free stays. Locals of different functions may share a name.
void uniqueVarNames(file* f);

}  // namespace Zop
