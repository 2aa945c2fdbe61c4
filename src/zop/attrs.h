#pragma once
// Attribute lists, the attribute classes and the attributes of types.
//
// Every attribute list of the data model is kept sorted by name (byte-wise,
// a prefix before the longer name), holds no two equal attributes, and keeps
// attributes of one name in the order they were added. The operations here
// are the only way lists are built, so the invariant holds everywhere.
// Lists are values: every operation returns a new list and leaves its
// arguments alone.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Zop {

// ---------------------------------------------------------------------------
// Attribute lists

// Inserts a after every attribute whose name sorts before or equals its
// name; an exact duplicate is not added again.
attributes addAttribute(const attribute* a, const attributes& l);
// Inserts every attribute of a, first to last, into b. With a empty the
// result is b.
attributes addAttributes(const attributes& a, const attributes& b);
attributes dropAttribute(std::string_view name, const attributes& l);
attributes dropAttributes(const std::vector<std::string>& names, const attributes& l);
// The attributes of that name, in list order.
attributes filterAttributes(std::string_view name, const attributes& l);
bool hasAttribute(std::string_view name, const attributes& l);

// ---------------------------------------------------------------------------
// Attribute classes

// Where an attribute belongs: to the declared name (flag: an MSVC storage
// modifier, written __declspec), to a function type (flag: an MSVC calling
// convention), or to the type it is attached to.
struct attributeClass {
  enum Kind : uint8_t { AttrOfName, AttrOfFunType, AttrOfType };
  Kind kind;
  bool msvc = false;
  friend bool operator==(const attributeClass&, const attributeClass&) = default;
};
inline attributeClass AttrOfName(bool msvc) { return {attributeClass::AttrOfName, msvc}; }
inline attributeClass AttrOfFunType(bool msvc) { return {attributeClass::AttrOfFunType, msvc}; }
inline attributeClass AttrOfType() { return {attributeClass::AttrOfType, false}; }

// The class of every known attribute name, filled at start-up
// (initAttributeClasses) and never changed afterwards. Only looked up, never
// iterated.
extern std::unordered_map<std::string, attributeClass> attrClassTable;
void initAttributeClasses();

// The class of a name, or none when the table does not know it.
const attributeClass* attributeClassOf(std::string_view name);

// (name attributes, function-type attributes, type attributes); names the
// table does not hold take the class dflt. Each list is sorted.
std::tuple<attributes, attributes, attributes> partitionAttributes(attributeClass dflt,
                                                                   const attributes& l);

// (storage modifiers, the rest), each in the order of l. In opts.msvcMode each
// modifier Attr(n, args) comes back as Attr("declspec", [ACons(n, args)]).
std::pair<attributes, attributes> separateStorageModifiers(const attributes& l);

// ---------------------------------------------------------------------------
// Names

bool startsWith(std::string_view prefix, std::string_view s);
bool endsWith(std::string_view suffix, std::string_view s);
// "__x__" becomes "x"; a text that does not both start and end with "__"
// (or is shorter than four characters) comes back unchanged.
std::string stripUnderscores(std::string_view s);

// ---------------------------------------------------------------------------
// Attributes of types

// The attributes of a type with those it inherits: through typedefs, and the
// cattr / eattr of composites and enumerations.
attributes typeAttrs(const typ* t);
// The same type with a as its outer list (shared records untouched).
const typ* setTypeAttrs(const typ* t, attributes a);
// a merged into the outer list; with a empty, t itself.
const typ* typeAddAttributes(const attributes& a, const typ* t);
// The named attributes dropped from the outer list (always a new node).
const typ* typeRemoveAttributes(const std::vector<std::string>& names, const typ* t);
// The type-class attributes of base ("const", "volatile", "restrict",
// "mode") added to t. blendAttributes(base) is the same as a function.
const typ* blendAttributes(const attributes& base, const typ* t);
std::function<const typ*(const typ*)> blendAttributes(const attributes& base);
// The pointer that an array of elem whose own attributes are a decays to. A
// qualifier of an array type qualifies its elements (a volatile typedef'd
// buffer is a buffer of volatile chars), so the type-class attributes of a go
// on elem and the pointer keeps only the others.
const typ* decayedArrayType(const typ* elem, const attributes& a);

// ---------------------------------------------------------------------------
// Expressions as attribute parameters

// Raised by expToAttrParam with the sub-expression that has no parameter form.
struct NotAnAttrParam : std::exception {
  const exp* e;
  explicit NotAnAttrParam(const exp* x) : e(x) {}
  const char* what() const noexcept override { return "Zop.NotAnAttrParam"; }
};

// Integer constants (truncated to their kind, within the native range of
// -2^30 .. 2^30-1), variables without offset (by name), sizeof of a type or
// an expression, unary and binary operators. Anything else raises
// NotAnAttrParam.
const attrparam* expToAttrParam(const exp* e);

}  // namespace Zop
