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
void initGccBuiltins();
void initMsvcBuiltins();

}  // namespace Zop
