#pragma once
// Nesting the intermediate language accepts. Chains (statement lists, else-if
// spines, left-deep operator chains) are walked iteratively and have no limit;
// real nesting of values inside values (operands of operands, casts of casts,
// lvalues and offsets inside expressions, types inside types, initialisers
// inside initialisers) is walked recursively by some passes, so whoever makes
// the intermediate language refuses deeper nesting with a located error, and
// every file that passes can be printed, visited, copied, saved and read back.
//
//   if (Zop::nestingDepth(e) > Zop::maxExpDepth) error(...);

namespace Zop {

struct exp;
struct typ;
struct init;
struct lval;

// Deepest nesting of values, as nestingDepth counts it, that a producer of
// the intermediate language may build. The recursive walkers (the visitor
// engine, the copier, the printers, folding, equality, type signatures,
// the saved image) take it on the default 8 MiB stack, sanitizers on.
constexpr int maxExpDepth = 3000;

// How deeply values nest inside the value: one for a leaf, one more for each
// expression, lvalue, offset, type, constant, attribute or attribute
// parameter, initialiser on the way down to the deepest one. Computed with
// an explicit stack, whatever the depth; a shared value is counted where it
// lies deepest.
int nestingDepth(const exp* e);
int nestingDepth(const typ* t);
int nestingDepth(const init* i);
// As nestingDepth, but the left operand of a binary operator counts at its
// operator's level: the passes walk a left-deep chain of operators link by
// link, so only the nesting beside the chain costs stack.
int nestingDepthBesideChains(const exp* e);
// Whether nestingDepthBesideChains is at most `limit` for the value (for an
// lvalue: for the expression that reads it); for most values cheaper than
// computing the depth.
bool nestingDepthBesideChainsAtMost(const exp* e, int limit);
bool nestingDepthBesideChainsAtMost(const lval* lv, int limit);

}  // namespace Zop
