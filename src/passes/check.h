#pragma once
// Check: the consistency checker of the intermediate language.
//
// `checkFile` walks a whole file and reports every broken invariant it finds
// (names and ids of variables, sharing of the shared records, sorted
// attributes, the kinds of type allowed in each place, the types of
// expressions, initialisers and instructions, labels, gotos and switch
// cases, the shape of each global). It never changes the file and never
// stops at the first problem: an internal error abandons only the global
// being checked.

#include <functional>
#include <string>
#include <vector>

#include "pretty.h"
#include "zop/core.h"

namespace Check {

// Where a type occurs.
enum typeContext : uint8_t { CTStruct, CTUnion, CTFArg, CTFRes, CTArray, CTPtr, CTExp, CTSizeof, CTDecl };

// How a typedef, struct/union or enum is met, weakest last.
enum sightingKind : uint8_t { Definition, Declaration, Use };

// An option of checkFile: SkipInstructions makes the checker skip every
// instruction for which the function answers true; UncollapsedCallCasts says
// that elaboration left the cast of every call result in place, so a call
// whose destination's type differs from its result type is a mismatch.
struct checkFlag {
  std::function<bool(const Zop::instr*)> SkipInstructions;
  bool UncollapsedCallCasts = false;
};

// True when no invariant is broken (no checker warning was printed).
bool checkFile(const std::vector<checkFlag>& flags, Zop::file* f);

// The context's own name, "CTSizeof" for instance.
Pretty::doc d_context(typeContext c);

}  // namespace Check
