#pragma once
// Integer kinds, integer constants and their truncation, integer literals,
// and constant folding of expressions.
//
// Every integer value computed here goes through Zopint (no overflow) and is
// then brought back into the range of its kind, so folding reproduces the
// wrap-around of the target's arithmetic under the machine model in force.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "zop/core.h"
#include "zop/visit.h"
#include "zop/zopint.h"

namespace Zop {

// ---- Integer kinds -------------------------------------------------------

bool isSigned(ikind k);
int bytesSizeOfInt(ikind k);
ikind unsignedVersionOf(ikind k);
ikind signedVersionOf(ikind k);
int intRank(ikind k);
// The kind of C's usual arithmetic conversions of two integer operands.
ikind commonIntKind(ikind k1, ikind k2);
ikind intKindForSize(int size, bool isUnsigned);  // throws Errormsg::NotFound
fkind floatKindForSize(int size);                 // throws Errormsg::NotFound

// ---- Integer constants and truncation -------------------------------------

std::pair<Zopint::zopint, Zopint::truncation> truncateZopint(ikind k, const Zopint::zopint& v);
Zopint::zopint mkZopint(ikind k, int64_t i);
bool fitsInInt(ikind k, const Zopint::zopint& v);
ikind intKindForValue(const Zopint::zopint& v, bool isUnsigned);

// The constant expression of kind k holding v truncated to k, without text.
// Warns (optional warning) when significant bits were lost.
const exp* kintegerZopint(ikind k, const Zopint::zopint& v);
const exp* kinteger64(ikind k, int64_t i);
const exp* kinteger(ikind k, int i);
const exp* integer(int i);

// The value of an integer-valued constant expression, truncated as its casts
// require; none for anything else.
std::optional<Zopint::zopint> getInteger(const exp* e);
bool isZero(const exp* e);
// The integer constant e is, as written (no casts looked through); null for
// anything else.
const CInt64* intConstOf(const exp* e);
// The stored value of an integer constant under any casts, not truncated.
std::optional<int64_t> isInteger(const exp* e);

// (truncated value, significant bits lost)
std::pair<int64_t, bool> truncateInteger64(ikind k, int64_t i);
// Both values converted to their common kind: (value1, value2, kind).
std::tuple<int64_t, int64_t, ikind> convertInts(int64_t i1, ikind k1, int64_t i2, ikind k2);

// The int constant of a character: codes 128..255 become negative.
const constant* charConstToInt(char c);
// Conversions to native integers; a value that does not fit is reported and
// the run aborts.
int i64_to_int(int64_t i);
int zopint_to_int(const Zopint::zopint& v);

// ---- Integer literals ------------------------------------------------------

// The integer constant of a C integer literal, exactly as the lexer gives it.
const exp* parseInt(std::string_view text);

// ---- Folding ----------------------------------------------------------------

// Expressions whose value is already the int 0 or 1: comparisons, logical
// operators and their negation. Only those may stand for the result of &&
// and || or for a truth value.
bool isBoolValued(const exp* e);

// machdep allows answers that depend on the machine model (sizeof, alignof,
// offsetof, shifts). Both return the very same node when nothing folded.
const exp* constFoldBinOp(bool machdep, binop op, const exp* e1, const exp* e2, const typ* t);
const exp* constFold(bool machdep, const exp* e);
// The same for a node whose operands are folded already: only the node
// itself is looked at, so folding a chain bottom up stays linear.
const exp* constFoldBinOpNode(bool machdep, binop op, const exp* e1, const exp* e2, const typ* t);
const exp* constFoldNode(bool machdep, const exp* e);
const lval* constFoldLval(bool machdep, const lval* lv);

// A visitor that folds every expression it meets, bottom up, leaving the
// arguments of __builtin_va_arg and __builtin_types_compatible_p as written.
std::unique_ptr<nopZopVisitor> constFoldVisitor(bool machdep);

bool isConstant(const exp* e);
bool isConstantOffset(const offset* o);

// e plus the integer n (pointer arithmetic when e is a pointer).
const exp* increm(const exp* e, int n);

// Raised by lenOfArray when there is no length, or it is not a constant >= 0.
struct LenOfArray : std::runtime_error {
  LenOfArray() : std::runtime_error("LenOfArray") {}
};
// The length of an array as a native integer; len may be null.
int lenOfArray(const exp* len);

}  // namespace Zop
