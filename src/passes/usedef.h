#pragma once
// Which variables an expression, an instruction or a statement uses (reads)
// and defines (writes).
//
//   auto [used, defined] = Usedef::computeUseDefInstr(i);
//   if (used.mem(v)) ...
//
// The computations share one visitor and two current sets (state.usedVars,
// state.definedVars), so a hook must not start another computation while
// one runs. The hooks (opts) let a client tune what counts; nothing in the
// system changes their defaults.

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Usedef {

// A persistent set of variables ordered by vid: every operation returns a
// new set and leaves its operands alone, sharing structure with them, so
// adding and uniting never copy a whole set. Two varinfos with the same vid
// are one element (the one already in the set stays).
class VarSet {
 public:
  VarSet() = default;

  bool empty() const { return root_ == nullptr; }
  std::size_t size() const;
  bool mem(const Zop::varinfo* v) const;
  VarSet add(Zop::varinfo* v) const;
  VarSet remove(const Zop::varinfo* v) const;
  VarSet unite(const VarSet& o) const;
  VarSet diff(const VarSet& o) const;
  VarSet inter(const VarSet& o) const;
  bool subset(const VarSet& o) const;  // every element of this is in o
  // The elements in ascending vid order.
  std::vector<Zop::varinfo*> elements() const;
  void forEach(const std::function<void(Zop::varinfo*)>& f) const;

  friend bool operator==(const VarSet& a, const VarSet& b);

  struct Node;
  using Ptr = std::shared_ptr<const Node>;

 private:
  explicit VarSet(Ptr r) : root_(std::move(r)) {}
  Ptr root_;
};

// ---------------------------------------------------------------------------
// Hooks

using callHook = std::function<std::tuple<VarSet, VarSet, std::vector<const Zop::exp*>>(
    const Zop::exp* callee, const std::vector<const Zop::exp*>& args)>;
using varPredicate = std::function<bool(Zop::varinfo*)>;

// What counts, one record with its defaults; a client changes a member for
// a while with Util::ScopedValue (support/scoped.h), e.g.
//   Util::ScopedValue keep(Usedef::opts.defsNeedNoOffset, true);
struct Options {
  // Extra uses and definitions of a call, and the arguments to look at: two
  // empty sets and the arguments unchanged.
  callHook callUseDefHook = [](const Zop::exp*, const std::vector<const Zop::exp*>& args) {
    return std::tuple<VarSet, VarSet, std::vector<const Zop::exp*>>(VarSet(), VarSet(), args);
  };
  varPredicate isCountedUse = [](Zop::varinfo*) { return true; };
  varPredicate isCountedDef = [](Zop::varinfo*) { return true; };
  varPredicate isCountedAddrOfUse = [](Zop::varinfo*) { return true; };
  varPredicate isCountedAddrOfDef = [](Zop::varinfo*) { return false; };
  // Uses added for every expression visited: none.
  std::function<VarSet(const Zop::exp*)> extraExpUses = [](const Zop::exp*) { return VarSet(); };
  // Only writes of a whole variable (or of a member of a union variable)
  // define it; other writes count as uses.
  bool defsNeedNoOffset = false;
  // The operands of sizeof and alignof are not looked at.
  bool skipSizeofOperands = true;
};
extern Options opts;

// The sets of the computation that ran last.
struct State {
  VarSet usedVars;
  VarSet definedVars;
};
extern State state;

using useDef = std::pair<VarSet, VarSet>;  // (used, defined)

VarSet computeUseExp(const Zop::exp* e, const VarSet& used = VarSet());
useDef computeUseDefInstr(const Zop::instr* i, const VarSet& used = VarSet(),
                          const VarSet& defined = VarSet());
// Only what the statement itself evaluates (an If's condition, a Switch's
// selector, ...), not the statements nested in it.
useDef computeUseDefStmtKind(const Zop::stmtkind* k, const VarSet& used = VarSet(),
                             const VarSet& defined = VarSet());
// The statement and everything nested in it.
useDef computeDeepUseDefStmtKind(const Zop::stmtkind* k, const VarSet& used = VarSet(),
                                 const VarSet& defined = VarSet());
// The variables the types of the function's locals mention (array lengths).
VarSet computeUseLocalTypes(const Zop::fundec* f, const VarSet& used = VarSet());

// Puts every hook and set back to its start-up value: opts = {}, state = {}.
void init();

}  // namespace Usedef
