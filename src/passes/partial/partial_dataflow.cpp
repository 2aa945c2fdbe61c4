// The engine of the partial evaluator: numbering of the statements reachable
// from the start, a forward dataflow over them with a priority worklist, and
// the rewriting of each statement as it is evaluated.
//
// A statement may be evaluated several times, with more or with less known
// (the first visit of a loop head knows nothing of its back edge). Each
// evaluation therefore rewrites the statement from the form it had when the
// evaluation started, so the form left behind is the one the last input,
// the state the dataflow settles on, justifies. Only a removed branch is
// made permanent, at the end of the pass that removed it; the next pass
// starts over on the smaller program.
#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

#include "errormsg.h"
#include "passes/partial/partial.h"
#include "heap.h"
#include "pretty.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/cfginfo.h"
#include "zop/constants.h"
#include "zop/globals.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "zop/stmtwalk.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Partial {

using namespace Zop;

namespace {

// Never reset: numbers keep growing across passes and runs.
int topoCounter = 1;

// ---------------------------------------------------------------------------
// Labels

// A total order: named labels by name, then case labels by value, then case
// ranges, then default labels.
int labelRank(const label* l) {
  switch (l->kind) {
    case label::Label: return 0;
    case label::Case: return 1;
    case label::CaseRange: return 2;
    case label::Default: return 3;
  }
  return 4;
}

Zopint::zopint caseValue(const exp* e) {
  auto v = getInteger(constFold(true, e));
  return v ? *v : Zopint::zopint(0);
}

struct labelLess {
  bool operator()(const label* a, const label* b) const {
    int ra = labelRank(a), rb = labelRank(b);
    if (ra != rb) return ra < rb;
    switch (a->kind) {
      case label::Label: return cast<Label>(a)->name < cast<Label>(b)->name;
      case label::Case: return Zopint::compare_zopint(caseValue(cast<Case>(a)->e), caseValue(cast<Case>(b)->e)) < 0;
      case label::CaseRange: {
        int c = Zopint::compare_zopint(caseValue(cast<CaseRange>(a)->lo), caseValue(cast<CaseRange>(b)->lo));
        if (c != 0) return c < 0;
        return Zopint::compare_zopint(caseValue(cast<CaseRange>(a)->hi), caseValue(cast<CaseRange>(b)->hi)) < 0;
      }
      case label::Default: return false;
    }
    return false;
  }
};

using labelSet = std::set<const label*, labelLess>;

// Every statement inside the block, nested ones included, in walk order.
std::vector<stmt*> insideStatements(block* b) {
  std::vector<stmt*> out;
  forEachStmt({b}, [&out](stmt* s) {
    out.push_back(s);
    if (!isa<TavSpawn>(s->skind) && !isa<TavFun>(s->skind)) return true;
    Errormsg::warn("partial: blindly assuming tav_spawn and tav_fun do not have live labels\n");
    return false;
  });
  return out;
}

void addTargets(const stmt* s, labelSet& out) {
  if (auto g = dyn_cast<Goto>(s->skind)) {
    for (const label* l : (*g->target)->slabels) out.insert(l);
  } else if (isa<ComputedGoto>(s->skind)) {
    for (const stmt* n : s->ssuccs)
      for (const label* l : n->slabels) out.insert(l);
  }
}

}  // namespace

// A label inside b is live when a jump from outside b leads to it. Every
// jump is linked to its target, so the jumps that can run are in the part of
// the graph connected to b's first statement; the ones inside b do not count,
// even when they lead to a label an outside jump leads to as well.
bool has_live_labels(block* b) {
  std::vector<stmt*> inside = insideStatements(b);
  labelSet insideLabels;
  for (stmt* s : inside)
    for (const label* l : s->slabels) insideLabels.insert(l);
  if (insideLabels.empty() || b->bstmts.empty()) return false;
  std::unordered_set<const stmt*> in(inside.begin(), inside.end());

  labelSet outsideTargets;
  std::unordered_set<const stmt*> seen{b->bstmts[0]};
  std::vector<stmt*> todo{b->bstmts[0]};
  while (!todo.empty()) {
    stmt* s = todo.back();
    todo.pop_back();
    if (!in.count(s)) addTargets(s, outsideTargets);
    for (const auto* links : {&s->ssuccs, &s->spreds})
      for (stmt* n : *links)
        if (seen.insert(n).second) todo.push_back(n);
  }
  for (const label* l : insideLabels)
    if (outsideTargets.count(l)) return true;
  return false;
}

namespace {

bool is_true(const exp* e) {
  auto v = getInteger(e);
  return v && !Zopint::is_zero_zopint(*v);
}

// The worklist: a max-priority queue that grows when it is full. A
// statement may be queued many times, so no capacity fixed in advance is
// enough for every valid input.
class Worklist {
 public:
  explicit Worklist(int capacity) : h_(Heap::create<stmt*>(std::max(capacity, 1))) {}
  bool empty() const { return Heap::is_empty(h_); }
  void insert(int prio, stmt* s) {
    if (Heap::is_full(h_)) {
      // A larger array holding the same slots is still a heap.
      h_.capacity *= 2;
      h_.elements.resize(static_cast<std::size_t>(h_.capacity) + 1, {Heap::kSentinelPriority, std::nullopt});
    }
    Heap::insert(h_, prio, s);
  }
  stmt* extract() { return Heap::extract_max(h_).second; }

 private:
  Heap::heap<stmt*> h_;
};

// What the nested functions of the file may change behind a call. A nested
// function reads and writes the locals of the functions around it as plain
// variables, and it runs only inside some call: a direct call of it, or,
// once its address has escaped (taken, passed, spawned), any call at all. So
// at such a call every local a nested function uses is forgotten. The
// nested bodies themselves are never entered from a caller's state (the
// call graph has no node for them).
class nestedFunctions {
 public:
  explicit nestedFunctions(file* f) {
    std::vector<fundec*> nested;
    iterGlobals(f, [&nested](const global* g) {
      auto gf = dyn_cast<GFun>(g);
      if (!gf) return;
      forEachStmt({gf->fd->sbody}, [&nested](stmt* s) {
        if (auto t = dyn_cast<TavFun>(s->skind)) nested.push_back(t->fd);
        return true;
      });
    });
    if (nested.empty()) return;
    for (fundec* fd : nested) funs_.insert(fd->sfunvar);
    for (fundec* fd : nested) {
      capturedBy vis(fd, captured_);
      visitZopBlock(vis, fd->sbody);
    }
    usesOf vis(funs_);
    visitZopFileSameGlobals(vis, f);
    escapes_ = vis.uses > vis.directCalls;
  }

  // Whether a call of the function (nullptr: through a pointer) may run a
  // nested function.
  bool mayRunNested(const varinfo* callee) const {
    return !funs_.empty() && (escapes_ || (callee && funs_.count(callee)));
  }

  State forgetCaptured(State s) const {
    if (!captured_.empty()) s.eraseIf([this](const mapping& mp) { return captured_.count(mp.v->vid) > 0; });
    return s;
  }

 private:
  // The variables a nested body uses that are not its own nor global: the
  // locals and formals of the functions around it. (The locals of a function
  // nested deeper count too, which costs nothing: they are never known.)
  class capturedBy : public nopZopVisitor {
   public:
    capturedBy(const fundec* fd, std::unordered_set<int>& out) : out_(out) {
      for (const auto* vs : {&fd->sformals, &fd->slocals}) own_.insert(vs->begin(), vs->end());
    }
    visitAction<varinfo*> vvrbl(varinfo* v) override {
      if (!v->vglob && !own_.count(v)) out_.insert(v->vid);
      return SkipChildren;
    }

   private:
    std::unordered_set<const varinfo*> own_;
    std::unordered_set<int>& out_;
  };

  // Counts the mentions of nested functions and how many of them are the
  // callee of a direct call; any other mention lets the address out.
  class usesOf : public nopZopVisitor {
   public:
    explicit usesOf(const std::unordered_set<const varinfo*>& funs) : funs_(funs) {}
    int uses = 0, directCalls = 0;
    visitAction<varinfo*> vvrbl(varinfo* v) override {
      if (funs_.count(v)) uses++;
      return SkipChildren;
    }
    visitAction<instrList> vinst(const instr* i) override {
      if (auto c = dyn_cast<Call>(i)) {
        auto l = dyn_cast<Lval>(c->fn);
        if (l && isa<NoOffset>(l->lv->off))
          if (auto v = dyn_cast<Var>(l->lv->host); v && funs_.count(v->v)) directCalls++;
      }
      return DoChildren;
    }

   private:
    const std::unordered_set<const varinfo*>& funs_;
  };

  std::unordered_set<const varinfo*> funs_;  // lookups only
  std::unordered_set<int> captured_;         // by id; lookups only
  bool escapes_ = false;
};

struct stmtInfo {
  std::unordered_map<int, State> incomingStates;  // by predecessor id
  std::vector<int> reachablePreds;                // in the order found
  std::unordered_set<int> predSet;
  std::optional<State> lastInputState;
  int priority = -1;
};

// What a statement was before this evaluation rewrote it.
struct original {
  const stmtkind* kind = nullptr;
  std::vector<stmt*> succs;
  stmt* ifBlock = nullptr;   // the statement that holds the kept branch, made once
  bool removed = false;      // its last evaluation removed a branch
};

template <class A>
class MakePartial {
  using S = ConstPropState<A>;

 public:
  // What one evaluation did, for the trace.
  struct Counts {
    int passes = 0;
    int callsReplaced = 0;    // calls that became assignments or disappeared
    int branchesRemoved = 0;  // conditionals that lost a branch
  };
  const Counts& counts() const { return counts_; }

  MakePartial(file* f, callgraph& cg) : f_(f), cg_(cg), wl_(capacity(f)), nested_(f) {}

  // The functions the evaluation reaches from root that code it does not
  // reach may call too: their bodies are shared, so what they are rewritten
  // for must hold whoever calls them, and nothing is known on their entry.
  // The code that runs is what main reaches (everything, without a main):
  // the file is taken to be the whole program.
  void markSharedBodies(fundec* root) {
    std::vector<fundec*> all;
    fundec* mainFd = nullptr;
    iterGlobals(f_, [&](const global* g) {
      if (auto gf = dyn_cast<GFun>(g)) {
        all.push_back(gf->fd);
        if (!mainFd && gf->fd->sfunvar->vname == "main") mainFd = gf->fd;
      }
    });
    auto reach = [this](std::vector<fundec*> from) {
      std::unordered_set<const fundec*> out(from.begin(), from.end());
      while (!from.empty()) {
        fundec* fd = from.back();
        from.pop_back();
        auto it = cg_.find(fd->sfunvar);
        if (it == cg_.end()) continue;
        for (fundec* c : it->second.callees)
          if (out.insert(c).second) from.push_back(c);
      }
      return out;
    };
    std::unordered_set<const fundec*> region = reach({root});
    std::unordered_set<const fundec*> world = mainFd ? reach({mainFd, root}) : std::unordered_set<const fundec*>(all.begin(), all.end());
    bool othersRun = false;
    for (const fundec* fd : world) othersRun |= !region.count(fd);
    for (fundec* fd : all) {
      if (fd == root || !region.count(fd) || fd->sbody->bstmts.empty()) continue;
      bool shared = othersRun && fd->sfunvar->vaddrtaken;
      auto it = cg_.find(fd->sfunvar);
      if (it != cg_.end())
        for (const fundec* c : it->second.callers) shared |= world.count(c) && !region.count(c);
      if (shared) sharedEntries_.insert(fd->sbody->bstmts[0]);
    }
  }

  void dataflow(const State& initial, stmt* start) {
    initial_ = initial;
    bool branchRemoved = true;
    while (branchRemoved) {
      counts_.passes++;
      info_.clear();
      toposort(start);
      enqueueStmt(start);
      while (!wl_.empty()) step(wl_.extract());
      branchRemoved = commitRemovals();
    }
    for (auto& [s, o] : originalOrder()) countReplacedCalls(s, o);
  }

 private:
  file* f_;
  callgraph& cg_;
  Worklist wl_;
  nestedFunctions nested_;
  State initial_;
  std::unordered_map<int, stmtInfo> info_;
  std::unordered_map<stmt*, original> originals_;
  std::vector<stmt*> seenOrder_;  // the statements of originals_, first evaluation first
  Counts counts_;
  std::unordered_set<const stmt*> sharedEntries_;  // the first statements of shared bodies

  static int capacity(file* f) {
    int cap = 1;
    iterGlobals(f, [&cap](const global* g) {
      if (auto gf = dyn_cast<GFun>(g)) cap = std::max(cap, gf->fd->smaxsid.value_or(0));
    });
    return cap;
  }

  stmtInfo& get_sinfo(const stmt* s) { return info_[s->sid]; }

  static void addPred(stmtInfo& si, const stmt* p) {
    if (si.predSet.insert(p->sid).second) si.reachablePreds.push_back(p->sid);
  }

  static bool isNamedCall(const Call* c, varinfo*& v) {
    auto l = dyn_cast<Lval>(c->fn);
    if (!l || !isa<Var>(l->lv->host) || !isa<NoOffset>(l->lv->off)) return false;
    v = cast<Var>(l->lv->host)->v;
    return true;
  }

  // The definitions a call may enter. A function without a definition here
  // may call back any function whose address escaped, so those count as
  // reached too (with nothing known on entry).
  std::vector<fundec*> callTargets(const Call* c) {
    varinfo* v = nullptr;
    if (isNamedCall(c, v)) {
      auto it = cg_.find(v);
      if (it != cg_.end()) return {it->second.fd};
      return addressTakenFunctions;
    }
    return A::resolve_function_pointer(c->fn);
  }

  // Depth first, numbered in post-order, on an explicit stack.
  void toposort(stmt* start) {
    struct frame {
      stmt* s;
      std::vector<stmt*> kids;
      std::size_t next = 0;
    };
    std::vector<frame> stack;
    auto enter = [&](stmt* s) {
      stmtInfo& si = get_sinfo(s);
      if (si.priority >= 0) return;
      si.priority = 0;
      frame fr{s, {}};
      if (auto in = dyn_cast<Instr>(s->skind)) {
        for (const instr* i : in->instrs)
          if (auto c = dyn_cast<Call>(i))
            for (fundec* t : callTargets(c))
              if (!t->sbody->bstmts.empty()) fr.kids.push_back(t->sbody->bstmts[0]);
      }
      fr.kids.insert(fr.kids.end(), s->ssuccs.begin(), s->ssuccs.end());
      stack.push_back(std::move(fr));
    };
    enter(start);
    while (!stack.empty()) {
      frame& fr = stack.back();
      if (fr.next < fr.kids.size()) {
        stmt* n = fr.kids[fr.next++];
        addPred(get_sinfo(n), fr.s);
        enter(n);
        continue;
      }
      get_sinfo(fr.s).priority = topoCounter++;
      stack.pop_back();
    }
  }

  void enqueueStmt(stmt* s) { wl_.insert(get_sinfo(s).priority, s); }

  void enqueue(const stmt* from, stmt* to, const State& st) {
    get_sinfo(to).incomingStates[from->sid] = st;
    enqueueStmt(to);
  }

  void step(stmt* s) {
    stmtInfo& si = get_sinfo(s);
    State input;
    if (si.reachablePreds.empty()) {
      input = initial_;
    } else {
      std::vector<State> ins;
      ins.reserve(si.reachablePreds.size());
      for (int p : si.reachablePreds) {
        auto it = si.incomingStates.find(p);
        ins.push_back(it == si.incomingStates.end() ? State{} : it->second);
      }
      // The callers the evaluation does not see know nothing.
      if (sharedEntries_.count(s)) ins.push_back(State{});
      input = S::join(ins);
    }
    if (si.lastInputState && S::equal(*si.lastInputState, input)) return;
    si.lastInputState = input;
    State out = partial_stmt(input, s);
    // The successors as the rewrite left them.
    std::vector<stmt*> succs = s->ssuccs;
    for (stmt* n : succs) enqueue(s, n, out);
  }

  original& restore(stmt* s) {
    auto [it, fresh] = originals_.try_emplace(s);
    original& o = it->second;
    if (fresh) {
      o.kind = s->skind;
      o.succs = s->ssuccs;
      seenOrder_.push_back(s);
    }
    s->skind = o.kind;
    s->ssuccs = o.succs;
    o.removed = false;
    return o;
  }

  State partial_stmt(const State& state, stmt* s) {
    original& o = restore(s);
    switch (s->skind->kind) {
      case stmtkind::Instr: return partialInstrs(state, s);
      case stmtkind::Return: {
        auto r = cast<Return>(s->skind);
        if (r->e) {
          const exp* e = S::evaluate(state, r->e);
          if (e != r->e) s->skind = mk<Return>(e, r->loc);
        }
        return state;
      }
      case stmtkind::If: {
        auto k = cast<If>(s->skind);
        const exp* c = S::evaluate(state, k->cond);
        if (is_true(c)) {
          if (!has_live_labels(k->elseBlock)) removeBranch(s, o, k->thenBlock, k->elseBlock);
        } else if (isZero(c)) {
          if (!has_live_labels(k->thenBlock)) removeBranch(s, o, k->elseBlock, k->thenBlock);
        } else if (c != k->cond) {
          s->skind = mk<If>(c, k->thenBlock, k->elseBlock, k->loc);
        }
        return state;
      }
      default: return state;
    }
  }

  void removeBranch(stmt* s, original& o, block* keep, block* drop) {
    if (drop->bstmts.empty() && drop->battrs.empty()) {
      s->skind = mk<Block>(keep);
      if (!keep->bstmts.empty()) s->ssuccs = {keep->bstmts[0]};
    } else {
      if (!o.ifBlock || cast<Block>(o.ifBlock->skind)->b != keep) {
        o.ifBlock = mkStmt(mk<Block>(keep));
        o.ifBlock->sid = new_sid();
      }
      s->skind = mk<Block>(mkBlock({o.ifBlock}));
    }
    o.removed = true;
    if (!drop->bstmts.empty()) {
      int id = drop->bstmts[0]->sid;
      std::erase_if(s->ssuccs, [id](const stmt* n) { return n->sid == id; });
    }
  }

  // The removals the pass ended with become the statements' own form.
  bool commitRemovals() {
    bool any = false;
    for (stmt* s : seenOrder_) {
      original& o = originals_[s];
      if (!o.removed) continue;
      o.kind = s->skind;
      o.succs = s->ssuccs;
      o.removed = false;
      counts_.branchesRemoved++;
      any = true;
    }
    return any;
  }

  std::vector<std::pair<stmt*, original*>> originalOrder() {
    std::vector<std::pair<stmt*, original*>> out;
    for (stmt* s : seenOrder_) out.push_back({s, &originals_[s]});
    return out;
  }

  static int callsIn(const stmtkind* k) {
    auto in = dyn_cast<Instr>(k);
    if (!in) return 0;
    return static_cast<int>(std::count_if(in->instrs.begin(), in->instrs.end(),
                                          [](const instr* i) { return isa<Call>(i); }));
  }

  void countReplacedCalls(stmt* s, original* o) {
    counts_.callsReplaced += std::max(0, callsIn(o->kind) - callsIn(s->skind));
  }

  State partialInstrs(const State& state, stmt* s) {
    auto k = cast<Instr>(s->skind);
    State r = state;
    std::vector<const instr*> out;
    bool changed = false;
    for (const instr* i : k->instrs) {
      const instr* n = transfer(r, s, i);
      if (n) out.push_back(n);
      changed |= n != i;
    }
    if (changed) s->skind = mk<Instr>(std::move(out));
    return r;
  }

  std::vector<const exp*> evalArgs(const State& r, const std::vector<const exp*>& args, bool& changed) {
    std::vector<const exp*> out;
    out.reserve(args.size());
    for (const exp* a : args) {
      out.push_back(S::evaluate(r, a));
      changed |= out.back() != a;
    }
    return out;
  }

  static const instr* rebuildCall(const Call* c, std::vector<const exp*> args, bool changed) {
    return changed ? mk<Call>(c->result, c->fn, std::move(args), c->loc) : c;
  }

  // The instruction as it is to stand; nullptr when it goes.
  const instr* transfer(State& r, stmt* s, const instr* i) {
    switch (i->kind) {
      case instr::Assign: {
        auto a = cast<Assign>(i);
        auto [e, st] = S::assign(r, a->lv, a->e);
        r = std::move(st);
        return e == a->e ? i : mk<Assign>(a->lv, e, a->loc);
      }
      case instr::Asm: r = S::assembly(r, i); return i;
      case instr::Call: break;
    }
    auto c = cast<Call>(i);
    varinfo* v = nullptr;
    if (isNamedCall(c, v) && returnsTwice(v)) {
      // The code after it runs again when a jump comes back, with whatever
      // the variables held at the jump: nothing is known there.
      bool changed = false;
      std::vector<const exp*> args = evalArgs(r, c->args, changed);
      r = S::empty();
      return rebuildCall(c, std::move(args), changed);
    }
    if (isNamedCall(c, v)) {
      try {
        return knownCall(r, s, c, v);
      } catch (const Errormsg::NotFound&) {
      } catch (const Errormsg::InvalidArgument&) {
      } catch (const Errormsg::Failure&) {
      }
    }
    bool changed = false;
    std::vector<const exp*> args = evalArgs(r, c->args, changed);
    r = afterCall(S::call_to_unknown_function(r), v);
    if (c->result) r = S::unassign(r, c->result);
    return rebuildCall(c, std::move(args), changed);
  }

  static bool returnsTwice(const varinfo* v) {
    static const char* const names[] = {"setjmp",  "_setjmp", "__builtin_setjmp", "sigsetjmp", "__sigsetjmp",
                                        "savectx", "vfork",   "getcontext",       "__builtin_setjmp_receiver"};
    for (const char* n : names)
      if (v->vname == n) return true;
    return hasAttribute("returns_twice", v->vattr) || hasAttribute("returns_twice", typeAttrs(v->vtype));
  }

  State afterCall(State st, const varinfo* callee) const {
    return nested_.mayRunNested(callee) ? nested_.forgetCaptured(std::move(st)) : st;
  }

  // The first statement that does something when s runs: elaborated
  // bodies open with blocks and empty statements, so `return 7;` may sit
  // behind a few of them.
  static const stmt* firstRun(const stmt* s) {
    std::unordered_set<const stmt*> seen;
    while (seen.insert(s).second) {
      if (auto b = dyn_cast<Block>(s->skind)) {
        if (b->b->bstmts.empty()) break;
        s = b->b->bstmts[0];
      } else if (auto in = dyn_cast<Instr>(s->skind); in && in->instrs.empty() && s->ssuccs.size() == 1) {
        s = s->ssuccs[0];
      } else {
        break;
      }
    }
    return s;
  }

  // Raises NotFound for a function without definition, InvalidArgument for
  // an arity mismatch and Failure for a constant-returning callee whose
  // result is dropped; the caller then takes the call as unknown.
  const instr* knownCall(State& r, stmt* s, const Call* c, varinfo* v) {
    fundec* fd = fundec_of_varinfo(cg_, v);
    const auto& body = fd->sbody->bstmts;
    auto first = body.empty() ? nullptr : dyn_cast<Return>(firstRun(body[0])->skind);
    if (body.empty() || (first && !first->e)) {
      if (c->result) r = S::unassign(r, c->result);
      return nullptr;
    }
    if (first && isConstant(S::evaluate(r, first->e))) {
      if (!c->result) throw Errormsg::Failure("Partial: constant result not used");
      // The call's destination may have another type than the function
      // returns (elaboration lets such calls stand without a cast).
      const exp* value = mkCastT(first->e, splitFunctionTypeVI(v).ret, typeOfLval(c->result));
      if (value != first->e) value = constFold(true, value);
      auto [e, st] = S::assign(r, c->result, value);
      r = std::move(st);
      return mk<Assign>(c->result, e, c->loc);
    }
    auto [args, st] = S::call(r, fd, c->args);
    enqueue(s, body[0], st);
    // Nothing flows back from the callee: what it may have changed of the
    // globals and of the variables whose address escaped is unknown.
    State after = afterCall(forgetEscaping(S::return_(st, fd), true), v);
    bool changed = false;
    for (std::size_t j = 0; j < args.size(); j++) changed |= args[j] != c->args[j];
    const instr* out = rebuildCall(c, std::move(args), changed);
    r = std::move(after);
    if (c->result) r = S::unassign(r, c->result);
    return out;
  }
};

}  // namespace

template <class A>
void simplify(file* f, callgraph& cg, fundec* fd, const initialPairs& pairs) {
  using S = ConstPropState<A>;
  State init = S::empty();
  // Folded as the const global's printed initialiser is.
  for (const auto& [lv, e] : pairs) init = S::assign(init, lv, constFold(true, e)).second;
  if (fd->sbody->bstmts.empty()) throw Errormsg::Failure("hd");
  MakePartial<A> mp(f, cg);
  mp.markSharedBodies(fd);
  mp.dataflow(init, fd->sbody->bstmts[0]);
  const auto& n = mp.counts();
  Trace::trace("partial", Pretty::dprintf("%s: %d passes, %d calls replaced, %d branches removed@!",
                                          fd->sfunvar->vname, n.passes, n.callsReplaced, n.branchesRemoved));
}

template void simplify<EasyAlias>(file*, callgraph&, fundec*, const initialPairs&);
template void simplify<PtranalAlias>(file*, callgraph&, fundec*, const initialPairs&);

}  // namespace Partial
