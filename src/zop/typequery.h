#pragma once
// Queries on types: unrolling typedefs, classifying types, searching inside
// a type, splitting function types, and the types of expressions, lvalues,
// offsets and initialisers. Every predicate unrolls its argument first (a
// typedef of a pointer is a pointer) and none looks at attributes.
//
// Malformed input (a Mem of a non-pointer, a Field on a non-composite, ...)
// is an internal error of the caller: it is reported and the run aborts with
// Errormsg::Error.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "zop/core.h"

namespace Zop {

namespace detail {
// unrollType's road for a typedef use.
const typ* unrollNamed(const typ* t);
}  // namespace detail

// The first type of the typedef chain that is no typedef use, with the
// attributes of every typedef layer merged into its outer list. A type that
// is no TNamed comes back itself. Elaboration asks this about a million
// times on a large file, mostly of types that are no typedef use: that
// answer is given inline, without the call and the register saves the
// typedef road needs.
inline const typ* unrollType(const typ* t) { return t->kind != typ::TNamed ? t : detail::unrollNamed(t); }
// Typedef layers removed everywhere except inside composites (whose fields
// are shared and not entered).
const typ* unrollTypeDeep(const typ* t);

bool isVoidType(const typ* t);
bool isVoidPtrType(const typ* t);
bool isIntegralType(const typ* t);
bool isArithmeticType(const typ* t);
bool isPointerType(const typ* t);
bool isScalarType(const typ* t);
bool isFunctionType(const typ* t);
bool isArrayType(const typ* t);
// False for an array without length or of length zero, and for a struct or
// union with such a field (recursively); true for everything else, void,
// functions and composites without fields included.
bool isCompleteType(const typ* t);

// The answer of the callback of existsType.
enum existsAction : uint8_t { ExistsFound, ExistsNotHere, ExistsLookInside };
// Whether f finds something in t. Each composite is entered at most once per
// call, so recursive types terminate.
bool existsType(const std::function<existsAction(const typ*)>& f, const typ* t);

// The parts of a function type.
struct funParts {
  const typ* ret;
  const std::optional<std::vector<funarg>>* args;  // points into the TFun
  bool isva;
  attributes attrs;  // including those of the typedef layers
};
funParts splitFunctionType(const typ* t);
funParts splitFunctionTypeVI(const varinfo* v);

const typ* typeOf(const exp* e);
const typ* typeOfLval(const lval* lv);
// The type reached from base through the offset path; the type attributes
// of each level's base (const, volatile, ...) reach the member selected.
const typ* typeOffset(const typ* base, const offset* off);
const typ* typeOfInit(const init* i);

// The first field of that name; raises Errormsg::NotFound when there is none.
fieldinfo* getCompField(const compinfo* ci, std::string_view name);

// The expression without its outer casts.
const exp* stripCasts(const exp* e);

}  // namespace Zop
