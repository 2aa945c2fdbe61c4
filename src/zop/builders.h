#pragma once
// Builders: the small constructors through which passes make well-formed
// intermediate language (lvalues of variables, addresses and dereferences
// with their normalisations, casts that vanish when the types agree, offset
// edits, loops lowered to Loop, zero initialisers, the fold over a compound
// initialiser). Every statement they make is new, unlabelled and unnumbered,
// and every location they fill in is unknownLoc.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Zop {

// (Var v, NoOffset).
const lval* var(varinfo* v);
// Const (CStr s).
const exp* mkString(std::string s);

// One Loop whose block starts with "if (guard) ; else break;".
std::vector<stmt*> mkWhile(const exp* guard, const std::vector<stmt*>& body);
// start; while (guard) { body; next }
std::vector<stmt*> mkFor(const std::vector<stmt*>& start, const exp* guard,
                         const std::vector<stmt*>& next, const std::vector<stmt*>& body);
// for (v = first; v < stopat; v = v + incr) body, with PlusPI for pointers.
std::vector<stmt*> mkForIncr(varinfo* v, const exp* first, const exp* stopat, const exp* incr,
                             const std::vector<stmt*>& body);

// The address of an lvalue: &*e is e. A register variable whose address is
// taken loses its storage class (in place).
const exp* mkAddrOf(const lval* lv);
// StartOf for an lvalue of array type, else mkAddrOf.
const exp* mkAddrOrStartOf(const lval* lv);
// *addr followed by off, with *&lv and *StartOf(lv) collapsed into lv.
const lval* mkMem(const exp* addr, const offset* off);

// e cast from oldt to newt: e itself when the two type signatures are equal;
// an integer constant cast to an integer type without attributes becomes a
// new constant of that kind; otherwise CastE.
const exp* mkCastT(const exp* e, const typ* oldt, const typ* newt);
const exp* mkCast(const exp* e, const typ* newt);

// off with toadd in place of its final NoOffset.
const offset* addOffset(const offset* toadd, const offset* off);
const lval* addOffsetLval(const offset* toadd, const lval* lv);
// (the path without its last step, the last step); (NoOffset, NoOffset) for NoOffset.
std::pair<const offset*, const offset*> removeOffset(const offset* off);
std::pair<const lval*, const offset*> removeOffsetLval(const lval* lv);

// s with every "-" and "." replaced by "_".
std::string makeValidSymbolName(std::string_view s);

// An initialiser that sets an object of type t to zero. Void, function and
// va_list types, arrays of non-constant length and empty unions are
// reported and abort the run.
// An array whose zeros would be minZeroLeaves scalars or more gets an
// empty list (what a compound initialiser leaves out is zero), so a large
// table's zero stays one node.
const init* makeZeroInit(const typ* t);
constexpr int64_t minZeroLeaves = 16;

// The scalars an object of type t is made of, counted up to minZeroLeaves
// (an array of unknown length counts as that many).
int64_t zeroLeaves(const typ* t);

// Calls doit(offset, init, type of the part) for each element of a compound
// initialiser of type ct, in order. With implicit set, the array elements
// that the list leaves out are visited too (each gap before the next given
// element, the rest after the last one), with a shared zero initialiser.
void iterCompound(bool implicit, const std::function<void(const offset*, const init*, const typ*)>& doit,
                  const typ* ct, const std::vector<initpart>& initl);

template <class Acc, class F>
Acc foldLeftCompound(bool implicit, F&& doit, const typ* ct, const std::vector<initpart>& initl,
                     Acc acc) {
  iterCompound(implicit,
               [&](const offset* o, const init* i, const typ* t) { acc = doit(o, i, t, std::move(acc)); },
               ct, initl);
  return acc;
}

}  // namespace Zop
