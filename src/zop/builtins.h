#pragma once
// The builtin functions of the target compiler: name -> prototype. Filled
// once by initZOP with the GCC list or, in opts.msvcMode, the MSVC list.
//
// The table keeps insertion order: the elaboration declares the builtins in
// the order the table yields them, and those declarations head every output
// file, so the order must not depend on hashing.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Zop {

// The prototype of a builtin: return type, fixed parameter types (unnamed),
// and whether further arguments may follow.
struct builtinEntry {
  const typ* ret = nullptr;
  std::vector<const typ*> params;
  bool isva = false;
  // The arguments after the fixed ones are taken as they are, not promoted:
  // gcc's type-generic builtins (__builtin_isnormal of a float asks about
  // the float, __builtin_add_overflow_p's last argument gives the type).
  bool typeGeneric = false;
};

class BuiltinTable {
 public:
  using value_type = std::pair<std::string, builtinEntry>;

  void clear();
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // Adds a new name; a name already present keeps its first entry.
  void add(std::string name, builtinEntry e);
  const builtinEntry* find(std::string_view name) const;
  void markTypeGeneric(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Iteration in insertion order.
  std::vector<value_type>::const_iterator begin() const { return entries_.begin(); }
  std::vector<value_type>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<value_type> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

extern BuiltinTable builtinFunctions;

// Empties the table (start-up).
void initBuiltinTable();

// The two lists. initZOP calls exactly one of them; both abort (Bug, then
// Errormsg::Error) before initZOP or when the table is already filled.
//
// The GCC list is the one the core table gives first, then every builtin of
// gcc's own lists (gccbuiltins.inc, written by scripts/gccbuiltins.py from
// gcc's sources) whose types the intermediate language has: the library
// functions, math in its double, float and long double forms, the checking,
// bit, overflow and classification builtins, the __sync_ and __atomic_
// operations. A name the core table holds keeps its entry.
void initGccBuiltins();
void initMsvcBuiltins();

}  // namespace Zop
