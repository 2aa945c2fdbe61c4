// Use/def sets of expressions, instructions and statements.

#include "passes/usedef.h"

#include <algorithm>

#include "errormsg.h"
#include "zop/diag.h"
#include "zop/stmtwalk.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Usedef {

using namespace Zop;

// ---------------------------------------------------------------------------
// VarSet: an immutable AVL tree; nodes are shared between sets.

struct VarSet::Node {
  // The search key is v->vid: vids in l are smaller, vids in r are larger. Nodes are shared
  // between sets, so none is altered once built; a change builds new nodes along the path from the
  // root.
  varinfo* v;
  Ptr l, r;
  // Height of this subtree: an empty tree has 0, a single node 1. balance relies on it to keep
  // siblings within one level of each other.
  int h;
  // Elements in this subtree, stored so that size() needs no walk; unite, diff and inter compare
  // sizes to choose the cheaper direction.
  std::size_t n;
};

namespace {

using Ptr = VarSet::Ptr;
using Node = VarSet::Node;

int height(const Ptr& t) { return t ? t->h : 0; }
std::size_t count(const Ptr& t) { return t ? t->n : 0; }

// Computes h and n before l and r are moved into the new node, since both are read from the
// children. It does not rebalance; balance does that.
Ptr node(varinfo* v, Ptr l, Ptr r) {
  int h = std::max(height(l), height(r)) + 1;
  std::size_t n = count(l) + count(r) + 1;
  return std::make_shared<const Node>(Node{v, std::move(l), std::move(r), h, n});
}

// Builds a node from two balanced subtrees whose heights differ by at most two, as after one
// insertion or removal. Adding vids 1, 2, 3 gives root 1 with an empty left and a right of height
// 2; the single rotation then returns 2 with children 1 and 3.
Ptr balance(varinfo* v, Ptr l, Ptr r) {
  int hl = height(l), hr = height(r);
  if (hl > hr + 1) {
    // A tie must take the single rotation. Ties arise when a removal shortened the right side, and
    // a double rotation could then leave the new left child two levels out of balance. Past this
    // test l->r is the taller child, so it is not null below.
    if (height(l->l) >= height(l->r)) return node(l->v, l->l, node(v, l->r, std::move(r)));
    return node(l->r->v, node(l->v, l->l, l->r->l), node(v, l->r->r, std::move(r)));
  }
  if (hr > hl + 1) {
    if (height(r->r) >= height(r->l)) return node(r->v, node(v, std::move(l), r->l), r->r);
    return node(r->l->v, node(v, std::move(l), r->l->l), node(r->v, r->l->r, r->r));
  }
  return node(v, std::move(l), std::move(r));
}

// Returns t itself when the vid is already there, and callers up the path test for that same
// pointer, so adding a present element allocates nothing and keeps the root.
Ptr insert(const Ptr& t, varinfo* v) {
  if (!t) return node(v, nullptr, nullptr);
  if (v->vid < t->v->vid) {
    Ptr l = insert(t->l, v);
    return l == t->l ? t : balance(t->v, l, t->r);
  }
  if (v->vid > t->v->vid) {
    Ptr r = insert(t->r, v);
    return r == t->r ? t : balance(t->v, t->l, r);
  }
  return t;
}

// t must not be empty. Hands the leftmost variable back through min and returns the tree without
// it, rebalanced on the way up.
Ptr removeMin(const Ptr& t, varinfo*& min) {
  if (!t->l) {
    min = t->v;
    return t->r;
  }
  return balance(t->v, removeMin(t->l, min), t->r);
}

// An absent vid gives back the same pointer, as in insert, so the tree stays shared.
Ptr erase(const Ptr& t, int vid) {
  if (!t) return t;
  if (vid < t->v->vid) {
    Ptr l = erase(t->l, vid);
    return l == t->l ? t : balance(t->v, l, t->r);
  }
  if (vid > t->v->vid) {
    Ptr r = erase(t->r, vid);
    return r == t->r ? t : balance(t->v, t->l, r);
  }
  if (!t->l) return t->r;
  if (!t->r) return t->l;
  // With two children, the smallest variable of the right subtree takes the erased one's place,
  // which keeps the vid order. The right side may have become lower, hence the balance.
  varinfo* m = nullptr;
  Ptr r = removeMin(t->r, m);
  return balance(m, t->l, r);
}

bool find(const Ptr& t0, int vid) {
  const Node* t = t0.get();
  while (t) {
    if (vid < t->v->vid)
      t = t->l.get();
    else if (vid > t->v->vid)
      t = t->r.get();
    else
      return true;
  }
  return false;
}

// In-order, so f sees ascending vids; elements() and operator== depend on that. The recursion is
// as deep as the tree is high, which balancing keeps logarithmic.
void walk(const Ptr& t, const std::function<void(varinfo*)>& f) {
  if (!t) return;
  walk(t->l, f);
  f(t->v);
  walk(t->r, f);
}

}  // namespace

std::size_t VarSet::size() const { return count(root_); }
bool VarSet::mem(const varinfo* v) const { return find(root_, v->vid); }
VarSet VarSet::add(varinfo* v) const { return VarSet(insert(root_, v)); }
VarSet VarSet::remove(const varinfo* v) const { return VarSet(erase(root_, v->vid)); }

VarSet VarSet::unite(const VarSet& o) const {
  if (o.empty() || root_ == o.root_) return *this;
  if (empty()) return o;
  // Insert the smaller set into the larger one.
  const VarSet& big = size() >= o.size() ? *this : o;
  // The same comparison as for big, so equal sizes still pick two different operands. Uniting 100
  // elements with 2 costs two insertions. For a vid in both sets, the varinfo of the larger set is
  // kept.
  const VarSet& small = size() >= o.size() ? o : *this;
  Ptr t = big.root_;
  walk(small.root_, [&t](varinfo* v) { t = insert(t, v); });
  return VarSet(t);
}

VarSet VarSet::diff(const VarSet& o) const {
  if (empty() || o.empty()) return *this;
  // Erases o's elements when o is no larger; otherwise filters this set into a new tree. Taking
  // 100 elements from 3 thus costs three lookups rather than 100 erasures.
  if (o.size() <= size()) {
    Ptr t = root_;
    walk(o.root_, [&t](varinfo* v) { t = erase(t, v->vid); });
    return VarSet(t);
  }
  Ptr t;
  walk(root_, [&](varinfo* v) {
    if (!o.mem(v)) t = insert(t, v);
  });
  return VarSet(t);
}

// Walks the smaller set and looks up in the larger. The varinfos in the result come from the
// smaller one, and an empty operand gives an empty set without a special case.
VarSet VarSet::inter(const VarSet& o) const {
  const VarSet& big = size() >= o.size() ? *this : o;
  const VarSet& small = size() >= o.size() ? o : *this;
  Ptr t;
  walk(small.root_, [&](varinfo* v) {
    if (big.mem(v)) t = insert(t, v);
  });
  return VarSet(t);
}

bool VarSet::subset(const VarSet& o) const {
  if (size() > o.size()) return false;
  bool all = true;
  // walk cannot stop early, but once all is false the lookups are skipped.
  walk(root_, [&](varinfo* v) { all = all && o.mem(v); });
  return all;
}

std::vector<varinfo*> VarSet::elements() const {
  std::vector<varinfo*> out;
  out.reserve(size());
  walk(root_, [&out](varinfo* v) { out.push_back(v); });
  return out;
}

void VarSet::forEach(const std::function<void(varinfo*)>& f) const { walk(root_, f); }

bool operator==(const VarSet& a, const VarSet& b) {
  if (a.root_ == b.root_) return true;
  if (a.size() != b.size()) return false;
  // Tree shape depends on the order of insertion: adding 1 then 2 puts 1 at the root, adding 2
  // then 1 puts 2 there. So the sorted elements are compared, by vid, not the nodes.
  std::vector<varinfo*> x = a.elements(), y = b.elements();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i]->vid != y[i]->vid) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Hooks and current sets

Options opts;
State state;

void init() {
  opts = {};
  state = {};
}

// ---------------------------------------------------------------------------
// The shared visitor

namespace {

// With noOffset, the callee must be the plain variable; without it, a callee with an offset on
// that variable matches too. A callee reached through an expression does not match.
bool isVaArg(const exp* fn, bool noOffset) {
  auto lv = dyn_cast<Lval>(fn);
  if (!lv) return false;
  auto v = dyn_cast<Var>(lv->lv->host);
  return v && v->v->vname == "__builtin_va_arg" && (!noOffset || isa<NoOffset>(lv->lv->off));
}

class useDefVisitorClass : public nopZopVisitor {
 public:
  // vexpr handles variables that are read and skips their children, so a variable arriving here is
  // the host of an lval being written. With defsNeedNoOffset, vlval has already taken the whole
  // writes, which leaves partial ones, counted as uses.
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (opts.isCountedDef(v)) {
      if (opts.defsNeedNoOffset)
        state.usedVars = state.usedVars.add(v);
      else
        state.definedVars = state.definedVars.add(v);
    }
    return SkipChildren;
  }

  visitAction<const exp*> vexpr(const exp* e) override {
    VarSet extra = opts.extraExpUses(e);
    if (!extra.empty()) state.usedVars = state.usedVars.unite(extra);
    switch (e->kind) {
      case exp::Lval: {
        const lval* lv = cast<Lval>(e)->lv;
        if (auto v = dyn_cast<Var>(lv->host)) {
          // Skipping the children would also skip index expressions, so the offset is visited by
          // hand: reading a[i] uses both a and i.
          visitZopOffset(*this, lv->off);
          if (opts.isCountedUse(v->v)) state.usedVars = state.usedVars.add(v->v);
          return SkipChildren;
        }
        return DoChildren;
      }
      case exp::AddrOf:
      case exp::StartOf: {
        const lval* lv = e->kind == exp::AddrOf ? cast<AddrOf>(e)->lv : cast<StartOf>(e)->lv;
        if (auto v = dyn_cast<Var>(lv->host)) {
          visitZopOffset(*this, lv->off);
          // Two separate hooks decide whether taking an address reads or writes the variable. By
          // default &x is a use of x and no definition.
          if (opts.isCountedAddrOfUse(v->v)) state.usedVars = state.usedVars.add(v->v);
          if (opts.isCountedAddrOfDef(v->v)) state.definedVars = state.definedVars.add(v->v);
          return SkipChildren;
        }
        return DoChildren;
      }
      case exp::SizeOfE:
      case exp::AlignOfE:
        if (opts.skipSizeofOperands) return SkipChildren;
        return DoChildren;
      default:
        return DoChildren;
    }
  }

  visitAction<const lval*> vlval(const lval* lv) override {
    if (!opts.defsNeedNoOffset) return DoChildren;
    auto v = dyn_cast<Var>(lv->host);
    if (!v) return DoChildren;
    bool whole = isa<NoOffset>(lv->off);
    // Writing member f of a union u counts as writing u, provided nothing follows f in the offset.
    // The same write to a struct fails the test and reaches vvrbl as a use.
    if (auto f = dyn_cast<Field>(lv->off))
      whole = isa<NoOffset>(f->rest) && !f->fi->fhost->cisstruct;
    if (!whole) return DoChildren;
    if (opts.isCountedDef(v->v)) state.definedVars = state.definedVars.add(v->v);
    // Going on to the children would bring the variable to vvrbl, which would add it to the uses
    // as well.
    return SkipChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    switch (i->kind) {
      case instr::Assign:
        return DoChildren;
      case instr::Call: {
        auto c = cast<Call>(i);
        // In this form the third argument is the address the result is stored to. It is passed on
        // as the call's result, so in a call with (ap, sizeof(int), &x) x is defined, not merely
        // used through its address.
        if (!c->result && isVaArg(c->fn, true) && c->args.size() == 3 && isa<SizeOf>(c->args[1])) {
          auto a = dyn_cast<AddrOf>(stripCasts(c->args[2]));
          if (!a) badCall(c->fn);
          doCall(c->fn, a->lv, {c->args[0], c->args[1]});
          return SkipChildren;
        }
        if (isVaArg(c->fn, false)) badCall(c->fn);
        doCall(c->fn, c->result, c->args);
        // doCall has visited the parts already. Visiting the children too would bring back
        // arguments that the hook had replaced or dropped.
        return SkipChildren;
      }
      case instr::Asm:
        // A constraint starting with '+' marks an operand that the asm reads as well as writes, so
        // its variable is added to the uses here.
        for (const asmoutput& o : cast<Asm>(i)->outputs)
          if (auto v = dyn_cast<Var>(o.lv->host); v && !o.constraint.empty() && o.constraint[0] == '+')
            state.usedVars = state.usedVars.add(v->v);
        return DoChildren;
    }
    return DoChildren;
  }

 private:
  // Call this only after isVaArg has accepted fn: both casts rely on the callee being a variable.
  [[noreturn]] void badCall(const exp* fn) {
    bug("bad call to %s", cast<Var>(cast<Lval>(fn)->lv->host)->v->vname);
    Errormsg::s();
  }

  void doCall(const exp* fn, const lval* result, const std::vector<const exp*>& args) {
    // The hook sees the original arguments, but the ones it returns are visited. Its two sets are
    // added to what has been gathered and do not replace it.
    auto [u, d, args2] = opts.callUseDefHook(fn, args);
    state.usedVars = state.usedVars.unite(u);
    state.definedVars = state.definedVars.unite(d);
    if (result) visitZopLval(*this, result);
    visitZopExpr(*this, fn);
    for (const exp* a : args2) visitZopExpr(*this, a);
  }
};

// One instance is enough because the visitor has no fields; results go to state.
useDefVisitorClass& sharedUseDefVisitor() {
  static useDefVisitorClass v;
  return v;
}

void ve(const exp* e) { visitZopExpr(sharedUseDefVisitor(), e); }

// Visits what the statement itself evaluates.
void visitOwnParts(const stmtkind* k) {
  switch (k->kind) {
    case stmtkind::Instr:
      for (const instr* i : cast<Instr>(k)->instrs) visitZopInstr(sharedUseDefVisitor(), i);
      break;
    case stmtkind::Return:
      if (const exp* e = cast<Return>(k)->e) ve(e);
      break;
    case stmtkind::ComputedGoto:
      ve(cast<ComputedGoto>(k)->e);
      break;
    case stmtkind::If:
      ve(cast<If>(k)->cond);
      break;
    case stmtkind::Switch:
      ve(cast<Switch>(k)->e);
      break;
    case stmtkind::TavSpawn: {
      auto sp = cast<TavSpawn>(k);
      ve(sp->fn);
      for (const exp* a : sp->args) ve(a);
      break;
    }
    default:
      break;
  }
}

// What the statement evaluates itself; whether the statements nested in it
// count too.
bool visitOwnPartsDeep(const stmtkind* k) {
  // The result tells visitDeep whether to descend. A statement kind that holds other statements
  // must return true here, or its nested statements are left out.
  switch (k->kind) {
    case stmtkind::Loop:
    case stmtkind::Block:
      return true;
    case stmtkind::TavFun:
      Errormsg::warn("usedef: shall we really dive into TavFun?\n");
      return true;
    case stmtkind::If:
    case stmtkind::Switch:
      visitOwnParts(k);
      return true;
    default:
      visitOwnParts(k);
      return false;
  }
}

// Everything the statement evaluates, nested statements included, into the
// current sets. The sets are unions, so one walk gives what joining block by
// block would, without deepening the call stack along nesting or else-if
// chains.
void visitDeep(const stmtkind* k) {
  if (!visitOwnPartsDeep(k)) return;
  // k is a bare kind, not a stmt, so the walk starts from its child blocks after k itself has been
  // handled.
  std::vector<block*> inner;
  childBlocks(k, inner);
  forEachStmt(inner, [](stmt* s) { return visitOwnPartsDeep(s->skind); });
}

}  // namespace

VarSet computeUseExp(const exp* e, const VarSet& used) {
  // The passed set is the starting point, so results can be accumulated over several calls.
  // definedVars is not restarted here; use the returned set alone.
  state.usedVars = used;
  ve(e);
  return state.usedVars;
}

useDef computeUseDefInstr(const instr* i, const VarSet& used, const VarSet& defined) {
  state.usedVars = used;
  state.definedVars = defined;
  visitZopInstr(sharedUseDefVisitor(), i);
  return {state.usedVars, state.definedVars};
}

useDef computeUseDefStmtKind(const stmtkind* k, const VarSet& used, const VarSet& defined) {
  state.usedVars = used;
  state.definedVars = defined;
  visitOwnParts(k);
  return {state.usedVars, state.definedVars};
}

useDef computeDeepUseDefStmtKind(const stmtkind* k, const VarSet& used0, const VarSet& defined0) {
  // Copies: the caller may pass the current sets themselves.
  VarSet used = used0, defined = defined0;
  state.usedVars = used;
  state.definedVars = defined;
  visitDeep(k);
  return {state.usedVars, state.definedVars};
}

VarSet computeUseLocalTypes(const fundec* f, const VarSet& used) {
  // A copy first: the caller may pass state.usedVars itself. The visits gather
  // into state.usedVars, joined with it once at the end.
  VarSet result = used;
  state.usedVars = VarSet();
  // For a local declared int a[n] this finds n. Formals are not in slocals and are not looked at.
  for (const varinfo* v : f->slocals) visitZopType(sharedUseDefVisitor(), v->vtype);
  // state.usedVars keeps just what the types mention; the variables passed in appear in the
  // returned set alone.
  return result.unite(state.usedVars);
}

}  // namespace Usedef
