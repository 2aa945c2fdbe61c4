// The symbolic state of the partial evaluator: what is known of the values
// of variables, how expressions evaluate in it and how instructions, calls
// and joins change it.
#include <cstdio>

#include "passes/partial/partial.h"
#include "pretty.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/print.h"
#include "zop/sizes.h"
#include "zop/visit.h"

namespace Partial {

using namespace Zop;

// ---------------------------------------------------------------------------
// State

namespace {
const State::map_t& emptyMap() {
  static const State::map_t m;
  return m;
}
}  // namespace

const mapping* State::find(int vid) const {
  if (!m_) return nullptr;
  auto it = m_->find(vid);
  return it == m_->end() ? nullptr : &it->second;
}

const State::map_t& State::mappings() const { return m_ ? *m_ : emptyMap(); }

State::map_t& State::mut() {
  if (!m_) {
    m_ = std::make_shared<map_t>();
  } else if (m_.use_count() > 1) {
    m_ = std::make_shared<map_t>(*m_);
  }
  // Only this state holds the map now.
  return const_cast<map_t&>(*m_);
}

void State::set(const mapping& mp) { mut()[mp.v->vid] = mp; }

void State::erase(int vid) {
  if (!find(vid)) return;
  mut().erase(vid);
}

bool equal(const State& a, const State& b) {
  if (a.m_ == b.m_) return true;
  if (a.size() != b.size()) return false;
  auto i = a.mappings().begin();
  for (const auto& [id, mb] : b.mappings()) {
    const mapping& ma = i->second;
    if (i->first != id || ma.v != mb.v || ma.fromMemory != mb.fromMemory || !Zop::equal(ma.value, mb.value))
      return false;
    ++i;
  }
  return true;
}

State forgetEscaping(State s, bool globals) {
  s.eraseIf([globals](const mapping& mp) { return mp.v->vaddrtaken || (globals && mp.v->vglob); });
  return s;
}

namespace {

// A volatile variable may change behind the program's back: nothing is ever
// known of it.
bool isVolatile(const varinfo* v) { return hasAttribute("volatile", typeAttrs(v->vtype)); }

bool wholeVar(const lval* lv) { return isa<Var>(lv->host) && isa<NoOffset>(lv->off); }

// Puts the constants of the state in place of the reads of their variables.
class rewriteExpClass : public nopZopVisitor {
 public:
  rewriteExpClass(const State& s, bool& readMem) : s_(s), readMem_(readMem) {}
  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto l = dyn_cast<Lval>(e)) {
      if (isa<Mem>(l->lv->host)) {
        readMem_ = true;
        return DoChildren;
      }
      if (wholeVar(l->lv)) {
        if (const mapping* mp = s_.find(cast<Var>(l->lv->host)->v->vid)) {
          if (mp->fromMemory) readMem_ = true;
          if (isa<Const>(mp->value)) return ChangeTo(mp->value);
        }
      }
      return DoChildren;
    }
    // The size of an expression depends on its type, which a constant put
    // in its place need not have.
    if (isa<SizeOfE>(e) || isa<AlignOfE>(e)) return SkipChildren;
    return DoChildren;
  }

 private:
  const State& s_;
  bool& readMem_;
};

class findLval : public nopZopVisitor {
 public:
  findLval(const lval* target, bool& found) : target_(target), found_(found) {}
  visitAction<const lval*> vlval(const lval* lv) override {
    if (Zop::equal(lv, target_)) {
      found_ = true;
      return SkipChildren;
    }
    return DoChildren;
  }

 private:
  const lval* target_;
  bool& found_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Operations

template <class A>
std::pair<const exp*, bool> ConstPropState<A>::rewriteExp(const State& s, const exp* e) {
  bool readMemory = false;
  rewriteExpClass vis(s, readMemory);
  const exp* r = visitZopExpr(vis, e);
  // Sizes and alignments are folded only where a constant went in: where
  // nothing did, elaboration left them alone on purpose (some are markers
  // the printer reads, like the size of __builtin_va_arg_pack or the type
  // size of __builtin_va_arg).
  try {
    r = constFold(r != e, r);
  } catch (const SizeOfError&) {
    // A size the machine model cannot give (alignof of void) stays as
    // written.
  }
  return {r, readMemory};
}

template <class A>
const exp* ConstPropState<A>::evaluate(const State& s, const exp* e) {
  return rewriteExp(s, e).first;
}

template <class A>
State ConstPropState<A>::setMemory(State s) {
  s.eraseIf([](const mapping& mp) { return mp.fromMemory; });
  return s;
}

template <class A>
State ConstPropState<A>::setRegister(State s, varinfo* v, const exp* e, bool fromMemory) {
  if (isVolatile(v)) {
    s.erase(v->vid);
  } else {
    s.set(mapping{v, e, fromMemory});
  }
  return s;
}

template <class A>
State ConstPropState<A>::resetRegister(State s, int vid) {
  s.erase(vid);
  return s;
}

template <class A>
State ConstPropState<A>::removeMappingsThatDependOn(State s, const lval* lv) {
  s.eraseIf([lv](const mapping& mp) {
    // A constant mentions no lvalue.
    if (isa<Const>(mp.value)) return false;
    bool found = false;
    findLval vis(lv, found);
    visitZopExpr(vis, mp.value);
    return found;
  });
  return s;
}

// A write through memory may change any variable whose address is taken, so
// their constants go too, not only the values read from memory.
template <class A>
std::pair<const exp*, State> ConstPropState<A>::assign(const State& s, const lval* lv, const exp* e) {
  auto [e2, m] = rewriteExp(s, e);
  if (isa<Mem>(lv->host)) return {e2, forgetEscaping(setMemory(s), false)};
  if (wholeVar(lv)) {
    State r = setRegister(s, cast<Var>(lv->host)->v, e2, m);
    return {e2, removeMappingsThatDependOn(std::move(r), lv)};
  }
  return {e2, s};
}

template <class A>
State ConstPropState<A>::unassign(const State& s, const lval* lv) {
  if (isa<Mem>(lv->host)) return forgetEscaping(setMemory(s), false);
  if (wholeVar(lv)) return removeMappingsThatDependOn(resetRegister(s, cast<Var>(lv->host)->v->vid), lv);
  return s;
}

// An asm writes its outputs, and with a "memory" clobber anything a call
// could write.
template <class A>
State ConstPropState<A>::assembly(const State& s, const instr* i) {
  State r = s;
  if (auto a = dyn_cast<Asm>(i)) {
    for (const asmoutput& o : a->outputs)
      if (o.lv) r = unassign(r, o.lv);
    for (const std::string& c : a->clobbers)
      if (c == "memory") r = call_to_unknown_function(r);
  }
  return r;
}

template <class A>
State ConstPropState<A>::assume(const State& s, const exp*) {
  return s;
}

template <class A>
State ConstPropState<A>::join2(const State& a, const State& b) {
  if (equal(a, b)) return a;
  State r;
  bool all = true;
  for (const auto& [id, ma] : a.mappings()) {
    const mapping* mb = b.find(id);
    if (mb && mb->fromMemory == ma.fromMemory && Zop::equal(ma.value, mb->value)) {
      r.set(ma);
    } else {
      all = false;
    }
  }
  // Keep sharing the map when nothing went.
  return all ? a : r;
}

template <class A>
State ConstPropState<A>::join(const std::vector<State>& states) {
  if (states.empty()) throw Errormsg::Failure("empty list");
  State r = states[0];
  for (std::size_t i = 1; i < states.size() && !r.empty(); i++) r = join2(r, states[i]);
  return r;
}

// All actuals are evaluated in the caller's state before any formal is
// bound: a recursive call may pass the formals themselves in another order.
template <class A>
std::pair<std::vector<const exp*>, State> ConstPropState<A>::call(const State& s, fundec* fd,
                                                                   const std::vector<const exp*>& actuals) {
  if (fd->sformals.size() != actuals.size()) throw Errormsg::InvalidArgument("Partial.call: formals and actuals differ in number");
  std::vector<std::pair<const exp*, bool>> vals;
  vals.reserve(actuals.size());
  for (const exp* a : actuals) vals.push_back(rewriteExp(s, a));
  State r = s;
  std::vector<const exp*> out;
  out.reserve(actuals.size());
  for (std::size_t i = 0; i < actuals.size(); i++) {
    varinfo* f = fd->sformals[i];
    r = setRegister(std::move(r), f, vals[i].first, vals[i].second);
    r = removeMappingsThatDependOn(std::move(r), var(f));
    out.push_back(vals[i].first);
  }
  return {std::move(out), std::move(r)};
}

template <class A>
State ConstPropState<A>::return_(const State& s, fundec* fd) {
  State r = s;
  for (varinfo* v : fd->sformals) r.erase(v->vid);
  for (varinfo* v : fd->slocals) r.erase(v->vid);
  return r;
}

// The callee may write memory, globals and every variable whose address
// escaped.
template <class A>
State ConstPropState<A>::call_to_unknown_function(const State& s) {
  return forgetEscaping(setMemory(s), true);
}

template <class A>
void ConstPropState<A>::debug(const State& s) {
  for (const auto& [id, mp] : s.mappings())
    Pretty::printf("%s <- %a (%b)@!", mp.v->vname, Pretty::A(d_exp, mp.value), mp.fromMemory);
  std::fflush(stdout);
}

template struct ConstPropState<EasyAlias>;
template struct ConstPropState<PtranalAlias>;

}  // namespace Partial
