#pragma once
// Simplify: three-address simplification, offered by the driver as the
// feature "simplify".
//
// Every function body is rewritten so that each operator has only basic
// operands (constants, reads of variables that are not address-taken,
// addresses of whole variables), each memory access goes through one pointer
// held in a variable, and field and index paths of memory accesses become
// byte arithmetic on the pointer-sized unsigned type. The values that no
// longer fit in one expression go to new temporaries ("__zop_tmp" followed by
// a number), assigned once, right before the instruction or statement that
// uses them.
//
// After a function is three-address, its struct locals and formals are split
// into one variable per leaf field (splitstructs.cpp), unless
// "--no-split-structs" or "--no-convert-field-offsets" is given.
//
// Temporaries are made in a fixed order, which the output shows: for a
// binary operator the second operand's first; for a call the result's, then
// the function's, then the arguments' from the first to the last; for an
// assignment the left side's before the right side's.

#include <functional>
#include <set>

#include "passes/feature.h"
#include "zop/core.h"

namespace Simplify {

struct Options {
  bool enabled = false;              // the feature's switch ("--dosimplify")
  bool splitStructs = true;          // split struct locals and formals
  bool convertDirectCalls = true;    // calls of address-taken functions go through a pointer
  bool convertFieldOffsets = true;   // field offsets become byte arithmetic
};
extern Options opts;

extern Zop::feature feature;

// Start-up values (`opts = {}`) and the feature record with its options.
void init();

// Stores an expression in a new temporary and returns the temporary's read.
using setTempFn = std::function<const Zop::exp*(const Zop::exp*)>;

// The three-address form of e: one operator over basic operands, a
// simplified lvalue read, a constant or a label address.
const Zop::exp* makeThreeAddress(const setTempFn& setTemp, const Zop::exp* e);
// A basic expression equal to e: e itself when it is one, else a temporary.
const Zop::exp* makeBasic(const setTempFn& setTemp, const Zop::exp* e);
// A variable that is not address-taken with basic indices, or a memory
// access through one basic pointer with at most a bit-field left as offset.
const Zop::lval* simplifyLval(const setTempFn& setTemp, const Zop::lval* lv);
// lv (a simplified lvalue of struct type) followed by a path of fields,
// simplified.
const Zop::lval* simplifyLvalPath(const setTempFn& setTemp, const Zop::lval* lv, const Zop::offset* path);
// The offset with every index made basic.
const Zop::offset* simplifyOffset(const setTempFn& setTemp, const Zop::offset* off);

// The type of a temporary that holds a value of type t. A qualifier of an
// array qualifies its elements, so it moves onto them: the same type to C,
// and one whose declaration C compilers take (a pointer to a volatile array
// would otherwise declare its star inside "volatile").
const Zop::typ* tempType(const Zop::typ* t);

// Whether t is a struct or union with a const member (at any depth of
// members held by value): no variable of it can be assigned.
bool hasConstMember(const Zop::typ* t);

// The functions defined in the file being simplified, and among them those
// whose struct parameters splitting flattens: static, not variadic, their
// address never taken, so that only calls in this file reach them. Every
// other function keeps its interface.
struct fileContext {
  std::set<const Zop::varinfo*> definedFunctions;
  std::set<const Zop::varinfo*> splittableFunctions;
};

// The context of one file.
fileContext makeFileContext(Zop::file* f);

// One global: a function definition is made three-address and then split; a
// prototype of a function the file defines has its struct parameters
// flattened. Everything else is left alone.
void doGlobal(const fileContext& ctx, const Zop::global* g);

// Makes one function three-address, nothing else (no splitting).
void threeAddressFunction(Zop::fundec* fd);

// Struct splitting (splitstructs.cpp).
void splitFunction(const fileContext& ctx, Zop::fundec* fd);
void splitPrototype(const fileContext& ctx, Zop::varinfo* v);

}  // namespace Simplify
