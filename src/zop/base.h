#pragma once
// Foundations shared by every node of the intermediate language: the arena
// all nodes come from, the kind-test helpers, locations, the small constant
// enumerations (integer and floating kinds, storage classes, operators) and
// forward declarations of every record and variant.
//
// Shape of the data (see docs/ARCHITECTURE.md, "Intermediate language:
// identity and equality"):
// - Shared mutable records (`varinfo`, `compinfo`, `fieldinfo`, `enuminfo`,
//   `typeinfo`, `stmt`, `fundec`, `block`, `initinfo`, `file`) are plain
//   structs allocated from the arena and referred to by raw `T*`. Two of them
//   are the same thing exactly when they are the same object.
// - Immutable values (`typ`, `exp`, `lval`, `lhost`, `offset`, `init`,
//   `constant`, `attribute`, `attrparam`, `typsig`, `instr`, `label`,
//   `stmtkind`, `global`) are arena nodes referred to by `const T*`. A variant
//   is a base struct holding `kind` (an enum whose enumerators are the
//   constructor names, in constructor order) and one derived struct per
//   constructor, named like the constructor. Take them apart with `isa<T>`,
//   `cast<T>` and `dyn_cast<T>`, or by switching on `kind`.
// - Absent optional nodes are nullptr; lists are std::vector in order.
//
// Code that includes these headers and also <cmath> should stay inside
// `namespace Zop` or qualify `Zop::exp`, since `::exp` is a C function.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodes.h"
#include "pretty.h"


namespace Zop {

// ---------------------------------------------------------------------------
// Allocation

// One arena for every node and record of the intermediate language.
using Nodes::Arena;

Arena& arena();

// Shorthand for arena().makeReleasable<T>(...): what a node owns (its
// vectors and strings) goes with it when the run's nodes are released.
template <class T, class... Args>
T* mk(Args&&... args) {
  return arena().makeReleasable<T>(std::forward<Args>(args)...);
}

// Frees every node and record of the intermediate language, at the end of a
// run: nothing made before may be reached again (start-up makes the shared
// nodes afresh).
void releaseNodes();

// How many times the nodes were released. A cache of nodes keeps the count
// it was filled under, and `stale` tells it when to start afresh.
extern std::uint64_t nodeReleases;
inline bool stale(std::uint64_t& seen) {
  if (seen == nodeReleases) return false;
  seen = nodeReleases;
  return true;
}

// Copies a string into storage that lives until the end of the run and
// returns a view of it; equal texts give views of the same storage. Used for
// the file names of locations.
std::string_view internString(std::string_view s);

// Rebuilding only when a child changed: the list helpers every pass and both
// visitor engines use.
//
// Maps f over l, first element first. None when every element came back as
// the very same object (the list is unchanged and nothing was allocated);
// otherwise the list of the results.
template <class T, class F>
std::optional<std::vector<T>> mapNoCopy(F&& f, const std::vector<T>& l) {
  std::optional<std::vector<T>> out;
  for (std::size_t i = 0; i < l.size(); ++i) {
    T r = f(l[i]);
    if (out) {
      out->push_back(std::move(r));
    } else if (!(r == l[i])) {
      out.emplace();
      out->reserve(l.size());
      out->insert(out->end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(i));
      out->push_back(std::move(r));
    }
  }
  return out;
}

// Maps f (element -> list of elements) over l, first element first, and
// concatenates the results. None when every result is a one-element list
// holding the very element it came from; otherwise the concatenation.
template <class T, class F>
std::optional<std::vector<T>> mapNoCopyList(F&& f, const std::vector<T>& l) {
  std::optional<std::vector<T>> out;
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::vector<T> r = f(l[i]);
    if (out) {
      out->insert(out->end(), r.begin(), r.end());
    } else if (!(r.size() == 1 && r[0] == l[i])) {
      out.emplace();
      out->reserve(l.size() + r.size());
      out->insert(out->end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(i));
      out->insert(out->end(), r.begin(), r.end());
    }
  }
  return out;
}

// Kind tests over any of the variant hierarchies.
using Nodes::cast;
using Nodes::dyn_cast;
using Nodes::isa;

// ---------------------------------------------------------------------------
// Locations

// A place in the preprocessed input. `file` must view storage that lives
// for the whole run: a literal, an interned name (`internString`) or the
// parsed syntax's interned file names.
struct location {
  int line = -1;
  std::string_view file;
  int byte = -1;
  friend bool operator==(const location&, const location&) = default;
};

inline constexpr location unknownLoc{-1, "", -1};
inline constexpr location builtinLoc{1, "<compiler builtins>", 0};

// ---------------------------------------------------------------------------
// Constant enumerations

enum ikind : uint8_t {
  IChar,
  ISChar,
  IUChar,
  IBool,
  IInt,
  IUInt,
  IShort,
  IUShort,
  ILong,
  IULong,
  ILongLong,
  IULongLong
};

enum fkind : uint8_t { FFloat, FDouble, FLongDouble };

enum storage : uint8_t { NoStorage, Static, Register, Extern };

enum unop : uint8_t { Neg, BitNot, LogNot };

enum binop : uint8_t {
  PlusA,
  PlusPI,
  IndexPI,
  MinusA,
  MinusPI,
  MinusPP,
  Mult,
  Div,
  Mod,
  ShiftLeft,
  ShiftRight,
  Lt,
  Gt,
  Le,
  Ge,
  Eq,
  Ne,
  BitAnd,
  BitXor,
  BitOr,
  LogAnd,
  LogOr
};

// ---------------------------------------------------------------------------
// Forward declarations

// Shared mutable records.
struct varinfo;
struct initinfo;
struct fundec;
struct compinfo;
struct fieldinfo;
struct enuminfo;
struct typeinfo;
struct stmt;
struct block;
struct file;

// Immutable values.
struct typ;
struct attribute;
struct attrparam;
struct typsig;
struct exp;
struct lval;
struct lhost;
struct offset;
struct constant;
struct init;
struct instr;
struct label;
struct stmtkind;
struct global;

// An attribute list, sorted by name (see the attribute operations).
using attributes = std::vector<const attribute*>;

}  // namespace Zop
