// Lambda-lifting: every nested function (a spawned statement, a function the
// marking made, a GNU nested function of the input) becomes a file-level
// function. The variables it uses but does not own become extra leading
// formals, every call and spawn of it passes them, and its definition moves
// out in front of the function it stood in.
//
// Two kinds of nested functions are lifted differently:
// - cps ones (spawned statements, the marking's pieces) take the captured
//   variables by value: a thread starts with a copy, and the marking's
//   pieces are the continuation of the very code that owns the variables.
// - ordinary GNU nested functions share the variables with the function
//   around them: they may write them, and a callee may change them between
//   two reads. They take a pointer to each captured variable instead, so
//   that the lifted function reads and writes the same object. Where the
//   address of such a function is taken, its calls can no longer be given
//   the extra arguments. Where no cps function is involved (neither the
//   function around them nor any nested one), the whole nest stays as it
//   is, which gcc builds; otherwise it is refused with a located error.
// Static locals of a function that holds nested functions, and of the nested
// functions themselves, move to file level first: lifted by value they
// would be copied into the thread and its writes lost.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <map>
#include <set>
#include <unordered_set>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"
#include "zop/typequery.h"

namespace Tav {

namespace {

// ---------------------------------------------------------------------------
// Free variables

// Every use of a variable comes here: the function's own ones are looked up
// in a hash set (only looked up, never walked), the free ones gathered by vid.
class freeVarsVisitor : public Zop::nopZopVisitor {
 public:
  freeVarsVisitor(Zop::fundec* f, bool arrays) : fd(f), arraysAllowed(arrays) {
    bound.reserve(f->sformals.size() + f->slocals.size());
    for (Zop::varinfo* v : f->sformals) bound.insert(v);
    for (Zop::varinfo* v : f->slocals) bound.insert(v);
  }
  Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
    if (v->vglob || Zop::isFunctionType(v->vtype) || bound.count(v)) return Zop::SkipChildren;
    if (!arraysAllowed && Zop::isArrayType(v->vtype))
      Errormsg::s(Errormsg::error("Free array in function %s: %s (%a)", fd->sfunvar->vname, v->vname,
                                  Zop::d_loc(Zop::currentLoc)));
    outside.emplace(v->vid, v);
    return Zop::SkipChildren;
  }
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (Zop::isa<Zop::TavFun>(s->skind)) return Zop::SkipChildren;
    return Zop::DoChildren;
  }
  // A length that is no constant may read variables inside a type, where
  // the renaming walks do not look.
  Zop::visitAction<const Zop::typ*> vtype(const Zop::typ* t) override {
    if (auto a = Zop::dyn_cast<Zop::TArray>(t); a && a->len && !Zop::isa<Zop::Const>(a->len)) typeReads = true;
    return Zop::nopZopVisitor::vtype(t);
  }
  Zop::fundec* fd;
  bool arraysAllowed;
  bool typeReads = false;
  std::unordered_set<const Zop::varinfo*> bound;
  std::map<int, Zop::varinfo*> outside;
};

// Arrays are captured by address only by the functions that share their
// variables; everywhere else a free array has no sound copy.
Usedef::VarSet freeVars(Zop::fundec* fd, bool arraysAllowed, bool* typeReads = nullptr) {
  freeVarsVisitor vis(fd, arraysAllowed);
  Zop::visitZopFunction(vis, fd);
  if (typeReads) *typeReads = vis.typeReads;
  Usedef::VarSet out;
  for (auto& [vid, v] : vis.outside) out = out.add(v);
  return out;
}

class nestedCollector : public mynopZopVisitor {
 public:
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (auto t = Zop::dyn_cast<Zop::TavFun>(s->skind)) found.push_back(t->fd);
    return Zop::DoChildren;
  }
  // Nested functions are statements: instructions and expressions hold none.
  Zop::visitAction<Zop::instrList> vinst(const Zop::instr*) override { return Zop::SkipChildren; }
  Zop::visitAction<const Zop::exp*> vexpr(const Zop::exp*) override { return Zop::SkipChildren; }
  std::vector<Zop::fundec*> found;  // pre-order
};

bool isDirectUseOf(const Zop::exp* fn, const Zop::varinfo* f) {
  auto l = Zop::dyn_cast<Zop::Lval>(fn);
  if (!l || !Zop::isa<Zop::NoOffset>(l->lv->off)) return false;
  auto h = Zop::dyn_cast<Zop::Var>(l->lv->host);
  return h && h->v == f;
}

// The functions that the spawn statements of a function start.
std::set<const Zop::varinfo*> spawnedFunctions(Zop::fundec* fd) {
  std::set<const Zop::varinfo*> out;
  Zop::forEachStmt({fd->sbody}, [&](Zop::stmt* s) {
    if (auto sp = Zop::dyn_cast<Zop::TavSpawn>(s->skind)) {
      auto l = Zop::dyn_cast<Zop::Lval>(sp->fn);
      if (auto h = l ? Zop::dyn_cast<Zop::Var>(l->lv->host) : nullptr) out.insert(h->v);
    }
    return true;
  });
  return out;
}

// A spawned statement that only calls a cps function, on arguments the
// spawn's own function does not make, reading an array of the function
// around it (`tav_spawn reader(fds[0]);`): the array has no copy to hand to
// the spawned body, but the arguments' values are taken as the thread
// starts anyway, so the spawn starts the called function itself.
void spawnCallsDirectly(Zop::fundec* T) {
  auto directCall = [](Zop::fundec* n) -> const Zop::Call* {
    const Zop::Call* call = nullptr;
    for (Zop::stmt* s : n->sbody->bstmts) {
      if (!s->slabels.empty()) return nullptr;
      if (auto in = Zop::dyn_cast<Zop::Instr>(s->skind)) {
        for (const Zop::instr* i : in->instrs) {
          auto c = Zop::dyn_cast<Zop::Call>(i);
          if (call || !c || c->result) return nullptr;
          call = c;
        }
      } else if (auto r = Zop::dyn_cast<Zop::Return>(s->skind)) {
        if (r->e || s != n->sbody->bstmts.back()) return nullptr;
      } else {
        return nullptr;
      }
    }
    if (!call || !isCpsType(Zop::typeOf(call->fn))) return nullptr;
    freeVarsVisitor fv(n, true);
    for (const Zop::exp* a : call->args) Zop::visitZopExpr(fv, a);
    (void)Zop::visitZopExpr(fv, call->fn);
    bool array = false;
    for (const auto& [id, v] : fv.outside) array = array || Zop::isArrayType(v->vtype);
    // Every variable the call reads must be free: the spawn's own locals do
    // not exist where the thread is started.
    struct Own : Zop::nopZopVisitor {
      std::unordered_set<const Zop::varinfo*> own;
      bool uses = false;
      Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
        uses = uses || own.count(v);
        return Zop::SkipChildren;
      }
    } own;
    for (Zop::varinfo* v : n->sformals) own.own.insert(v);
    for (Zop::varinfo* v : n->slocals) own.own.insert(v);
    for (const Zop::exp* a : call->args) Zop::visitZopExpr(own, a);
    (void)Zop::visitZopExpr(own, call->fn);
    return array && !own.uses ? call : nullptr;
  };
  auto scan = [&](Zop::block* b) {
    auto& ss = b->bstmts;
    for (std::size_t i = 0; i + 1 < ss.size(); ++i) {
      auto tf = Zop::dyn_cast<Zop::TavFun>(ss[i]->skind);
      auto sp = Zop::dyn_cast<Zop::TavSpawn>(ss[i + 1]->skind);
      if (!tf || !sp || !sp->args.empty() || !isDirectUseOf(sp->fn, tf->fd->sfunvar)) continue;
      if (!ss[i + 1]->slabels.empty()) continue;
      const Zop::Call* c = directCall(tf->fd);
      if (!c) continue;
      ss[i + 1]->skind = Zop::mk<Zop::TavSpawn>(c->fn, c->args, sp->loc);
      ss[i]->skind = Zop::mk<Zop::Instr>();
    }
  };
  scan(T->sbody);
  Zop::forEachStmt({T->sbody}, [&](Zop::stmt* s) {
    const Zop::stmtkind* k = s->skind;
    if (auto b = Zop::dyn_cast<Zop::Block>(k)) scan(b->b);
    if (auto l = Zop::dyn_cast<Zop::Loop>(k)) scan(l->body);
    if (auto w = Zop::dyn_cast<Zop::Switch>(k)) scan(w->body);
    if (auto i = Zop::dyn_cast<Zop::If>(k)) {
      scan(i->thenBlock);
      scan(i->elseBlock);
    }
    return !Zop::isa<Zop::TavFun>(k);
  });
}

// ---------------------------------------------------------------------------
// What a piece takes: the variables live into it
//
// The marking cuts a cps function into pieces, each the continuation of the
// one before. Lifted naively, a piece takes every variable it or any piece
// it calls mentions, so a piece near the start of a long function takes
// every temporary of the whole function (the output grows with the square
// of its length), and values not yet set are copied into every frame. A
// piece that takes its variables by value needs only those whose value on
// entry may be read: the others become locals of its own.

// Sets of variables as vectors sorted by vid.
using varVec = std::vector<Zop::varinfo*>;

bool byVid(const Zop::varinfo* a, const Zop::varinfo* b) { return a->vid < b->vid; }

void insertVar(varVec& s, Zop::varinfo* v) {
  auto it = std::lower_bound(s.begin(), s.end(), v, byVid);
  if (it == s.end() || (*it)->vid != v->vid) s.insert(it, v);
}

// a := a + b; whether a grew.
bool uniteInto(varVec& a, const varVec& b) {
  if (b.empty()) return false;
  varVec out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), byVid);
  if (out.size() == a.size()) return false;
  a = std::move(out);
  return true;
}

bool contains(const varVec& s, const Zop::varinfo* v) {
  auto it = std::lower_bound(s.begin(), s.end(), v, byVid);
  return it != s.end() && (*it)->vid == v->vid;
}

// The local variables an expression, lvalue or offset reads, types included
// (a variable-length array type reads its length).
class readsCollector : public Zop::nopZopVisitor {
 public:
  explicit readsCollector(varVec& out) : out(out) {}
  Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
    if (!v->vglob && !Zop::isFunctionType(v->vtype)) insertVar(out, v);
    return Zop::SkipChildren;
  }
  varVec& out;
};

// The variables of one top-level function's pieces, numbered by vid: sets of
// them as bit sets, which the fixed points below unite and compare a word
// at a time.
using bitSet = std::vector<std::uint64_t>;

class varIndex {
 public:
  void add(const varVec& vs) { uniteInto(vars_, vs); }
  // Numbers the variables added; none may be added afterwards.
  void finish() {
    for (std::size_t i = 0; i < vars_.size(); ++i) at_.emplace(vars_[i], i);
  }
  std::size_t words() const { return (vars_.size() + 63) / 64; }
  bitSet bits(const varVec& vs) const {
    bitSet b(words(), 0);
    for (Zop::varinfo* v : vs) {
      const std::size_t i = at_.at(v);
      b[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return b;
  }
  // The same for any variables: those never added are left out.
  template <class List>
  bitSet bitsOfKnown(const List& vs) const {
    bitSet b(words(), 0);
    for (Zop::varinfo* v : vs)
      if (auto it = at_.find(v); it != at_.end()) b[it->second / 64] |= std::uint64_t{1} << (it->second % 64);
    return b;
  }
  // In vid order.
  varVec vars(const bitSet& b) const {
    varVec out;
    for (std::size_t w = 0; w < b.size(); ++w)
      for (std::uint64_t x = b[w]; x != 0; x &= x - 1)
        out.push_back(vars_[w * 64 + static_cast<std::size_t>(__builtin_ctzll(x))]);
    return out;
  }

 private:
  varVec vars_;  // by vid
  std::unordered_map<const Zop::varinfo*, std::size_t> at_;
};

// The flow graph of one function's body, one node per statement and per
// instruction; the bodies of nested functions are not part of it.
class pieceFlow {
 public:
  // nestedVars: the variables of the nested functions being lifted, whose
  // calls read the variables those functions take.
  pieceFlow(Zop::fundec* f, const std::unordered_map<const Zop::varinfo*, Zop::fundec*>& nestedVars)
      : nested(nestedVars) {
    exit = newNode();
    heads(f->sbody);
    entry = link(f->sbody, exit, -1, -1);
    finish();
  }

  // Something the graph cannot follow (a jump out of the function, a
  // computed goto, a try statement): every variable is taken as live.
  bool unknown = false;
  // Every variable the body reads or writes.
  varVec mentioned;
  // The nested functions the body calls or spawns.
  std::vector<Zop::fundec*> callees;

  // The variables live on entry, given what each callee takes (bit sets
  // over `index`, which `dense` gave the nodes).
  bitSet liveIn(const std::unordered_map<Zop::fundec*, bitSet>& takes) {
    const std::size_t w = words;
    // A body that mentions no variable has nothing live.
    if (w == 0) return bitSet();
    std::vector<const bitSet*> calleeTakes(nodes.size(), nullptr);
    for (std::size_t k = 0; k < nodes.size(); ++k)
      if (nodes[k].callee)
        if (auto t = takes.find(nodes[k].callee); t != takes.end()) calleeTakes[k] = &t->second;
    std::vector<std::uint64_t> in(nodes.size() * w, 0);
    bitSet out(w);
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::size_t k = nodes.size(); k-- > 0;) {
        const node& n = nodes[k];
        std::fill(out.begin(), out.end(), 0);
        for (int s : n.succs)
          for (std::size_t i = 0; i < w; ++i) out[i] |= in[static_cast<std::size_t>(s) * w + i];
        for (std::size_t i = 0; i < w; ++i) out[i] = (out[i] & ~n.killBits[i]) | n.genBits[i];
        if (const bitSet* t = calleeTakes[k])
          for (std::size_t i = 0; i < w; ++i) out[i] |= (*t)[i];
        std::uint64_t* at = &in[k * w];
        if (!std::equal(out.begin(), out.end(), at)) {
          std::copy(out.begin(), out.end(), at);
          changed = true;
        }
      }
    }
    return bitSet(in.begin() + static_cast<std::ptrdiff_t>(entry * w),
                  in.begin() + static_cast<std::ptrdiff_t>((entry + 1) * w));
  }

  // Gives every node its sets as bit sets over `index`, which holds every
  // variable the body mentions.
  void dense(const varIndex& index) {
    words = index.words();
    for (node& n : nodes) {
      n.genBits = index.bits(n.gen);
      n.killBits = index.bits(n.kill);
    }
  }

 private:
  struct node {
    varVec gen, kill;
    bitSet genBits, killBits;
    Zop::fundec* callee = nullptr;
    std::vector<int> succs;
  };

  int newNode() {
    nodes.emplace_back();
    return static_cast<int>(nodes.size()) - 1;
  }

  void reads(const Zop::exp* e, varVec& out) {
    if (!e) return;
    readsCollector c(out);
    Zop::visitZopExpr(c, e);
  }
  // A written lvalue: a whole variable is defined; a part of one is neither
  // read nor defined; what the address and the indices read is read.
  void writes(const Zop::lval* lv, node& n) {
    if (!lv) return;
    readsCollector c(n.gen);
    if (auto h = Zop::dyn_cast<Zop::Var>(lv->host)) {
      if (!h->v->vglob && Zop::isa<Zop::NoOffset>(lv->off)) n.kill.push_back(h->v);
    } else {
      Zop::visitZopExpr(c, Zop::cast<Zop::Mem>(lv->host)->e);
    }
    Zop::visitZopOffset(c, lv->off);
  }
  Zop::fundec* nestedCallee(const Zop::exp* fn) {
    Zop::varinfo* v = directCallee(fn);
    if (!v) return nullptr;
    auto it = nested.find(v);
    if (it == nested.end()) return nullptr;
    callees.push_back(it->second);
    return it->second;
  }

  // A node for every statement, so that gotos find their targets.
  void heads(Zop::block* b) {
    for (Zop::stmt* s : b->bstmts) {
      head[s] = newNode();
      const Zop::stmtkind* k = s->skind;
      if (auto x = Zop::dyn_cast<Zop::If>(k)) {
        heads(x->thenBlock);
        heads(x->elseBlock);
      } else if (auto x = Zop::dyn_cast<Zop::Switch>(k)) {
        heads(x->body);
      } else if (auto x = Zop::dyn_cast<Zop::Loop>(k)) {
        heads(x->body);
      } else if (auto x = Zop::dyn_cast<Zop::Block>(k)) {
        heads(x->b);
      }
    }
  }

  // The node that starts block b, whose end goes on at `follow`.
  int link(Zop::block* b, int follow, int brk, int cont) {
    const auto& l = b->bstmts;
    for (std::size_t i = 0; i < l.size(); ++i)
      linkStmt(l[i], i + 1 < l.size() ? head.at(l[i + 1]) : follow, brk, cont);
    return l.empty() ? follow : head.at(l.front());
  }

  void jump(int from, int to) {
    if (to < 0)
      unknown = true;
    else
      nodes[from].succs.push_back(to);
  }

  void linkStmt(Zop::stmt* s, int follow, int brk, int cont) {
    const int h = head.at(s);
    const Zop::stmtkind* k = s->skind;
    switch (k->kind) {
      case Zop::stmtkind::Instr: {
        int prev = h;
        for (const Zop::instr* i : Zop::cast<Zop::Instr>(k)->instrs) {
          const int n = newNode();
          nodes[prev].succs.push_back(n);
          prev = n;
          node& d = nodes[n];
          if (auto a = Zop::dyn_cast<Zop::Assign>(i)) {
            reads(a->e, d.gen);
            writes(a->lv, d);
          } else if (auto c = Zop::dyn_cast<Zop::Call>(i)) {
            reads(c->fn, d.gen);
            for (const Zop::exp* e : c->args) reads(e, d.gen);
            writes(c->result, d);
            // (the vector may have moved)
            Zop::fundec* callee = nestedCallee(c->fn);
            nodes[n].callee = callee;
          } else {
            auto as = Zop::cast<Zop::Asm>(i);
            readsCollector rc(d.gen);
            for (const auto& o : as->outputs) Zop::visitZopLval(rc, o.lv);
            for (const auto& in : as->inputs) reads(in.e, d.gen);
          }
        }
        nodes[prev].succs.push_back(follow);
        break;
      }
      case Zop::stmtkind::Return:
        reads(Zop::cast<Zop::Return>(k)->e, nodes[h].gen);
        break;
      case Zop::stmtkind::Goto: {
        auto t = head.find(*Zop::cast<Zop::Goto>(k)->target);
        jump(h, t == head.end() ? -1 : t->second);
        break;
      }
      case Zop::stmtkind::Break:
        jump(h, brk);
        break;
      case Zop::stmtkind::Continue:
        jump(h, cont);
        break;
      case Zop::stmtkind::If: {
        auto x = Zop::cast<Zop::If>(k);
        reads(x->cond, nodes[h].gen);
        const int t = link(x->thenBlock, follow, brk, cont);
        const int e = link(x->elseBlock, follow, brk, cont);
        nodes[h].succs.push_back(t);
        nodes[h].succs.push_back(e);
        break;
      }
      case Zop::stmtkind::Switch: {
        auto x = Zop::cast<Zop::Switch>(k);
        reads(x->e, nodes[h].gen);
        link(x->body, follow, follow, cont);
        bool hasDefault = false;
        for (Zop::stmt* c : x->cases) {
          auto t = head.find(c);
          jump(h, t == head.end() ? -1 : t->second);
          for (const Zop::label* l : c->slabels) hasDefault = hasDefault || Zop::isa<Zop::Default>(l);
        }
        if (!hasDefault) nodes[h].succs.push_back(follow);
        break;
      }
      // The body is linked first: linking makes nodes, which may move the
      // vector that nodes[h] lives in.
      case Zop::stmtkind::Loop: {
        const int body = link(Zop::cast<Zop::Loop>(k)->body, h, follow, h);
        nodes[h].succs.push_back(body);
        break;
      }
      case Zop::stmtkind::Block: {
        const int body = link(Zop::cast<Zop::Block>(k)->b, follow, brk, cont);
        nodes[h].succs.push_back(body);
        break;
      }
      case Zop::stmtkind::TavSpawn: {
        auto x = Zop::cast<Zop::TavSpawn>(k);
        reads(x->fn, nodes[h].gen);
        for (const Zop::exp* e : x->args) reads(e, nodes[h].gen);
        Zop::fundec* callee = nestedCallee(x->fn);
        nodes[h].callee = callee;
        nodes[h].succs.push_back(follow);
        break;
      }
      case Zop::stmtkind::TavFun:
        nodes[h].succs.push_back(follow);
        break;
      default:  // computed gotos and try statements
        unknown = true;
        break;
    }
  }

  // Once the graph is built: sorts the sets and gathers `mentioned`.
  void finish() {
    for (node& n : nodes) {
      std::sort(n.kill.begin(), n.kill.end(), byVid);
      n.kill.erase(std::unique(n.kill.begin(), n.kill.end()), n.kill.end());
      uniteInto(mentioned, n.gen);
      uniteInto(mentioned, n.kill);
    }
  }

 private:
  const std::unordered_map<const Zop::varinfo*, Zop::fundec*>& nested;
  std::vector<node> nodes;
  std::unordered_map<const Zop::stmt*, int> head;
  int exit = -1;
  int entry = 0;
  std::size_t words = 0;
};

// Inside one function, reads and writes of the variables it now owns name
// its own copies; nested functions are not entered.
class ownCopies : public mynopZopVisitor {
 public:
  explicit ownCopies(const std::unordered_map<const Zop::varinfo*, Zop::varinfo*>& m) : m(m) {}
  Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
    auto it = m.find(v);
    if (it == m.end()) return Zop::SkipChildren;
    return Zop::ChangeTo(it->second);
  }
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (Zop::isa<Zop::TavFun>(s->skind)) return Zop::SkipChildren;
    return Zop::DoChildren;
  }
  const std::unordered_map<const Zop::varinfo*, Zop::varinfo*>& m;
};

// Every call and spawn of the nested functions gets the variables each
// takes in front of its arguments, in one walk of the top-level function.
class takesRewriter : public mynopZopVisitor {
 public:
  explicit takesRewriter(const std::unordered_map<const Zop::varinfo*, const varVec*>& m) : m(m) {}
  std::vector<const Zop::exp*> withNew(const varVec& vs, const std::vector<const Zop::exp*>& old) {
    std::vector<const Zop::exp*> args;
    args.reserve(vs.size() + old.size());
    for (Zop::varinfo* v : vs) args.push_back(Zop::mk<Zop::Lval>(Zop::var(v)));
    args.insert(args.end(), old.begin(), old.end());
    return args;
  }
  const varVec* takes(const Zop::exp* fn) {
    Zop::varinfo* v = directCallee(fn);
    if (!v) return nullptr;
    auto it = m.find(v);
    return it == m.end() || it->second->empty() ? nullptr : it->second;
  }
  Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override {
    auto c = Zop::dyn_cast<Zop::Call>(i);
    const varVec* vs = c ? takes(c->fn) : nullptr;
    if (!vs) return Zop::SkipChildren;
    traceTav("inserting in %a\n", [c] { return Zop::d_exp(c->fn); });
    return Zop::ChangeTo(Zop::instrList{Zop::mk<Zop::Call>(c->result, c->fn, withNew(*vs, c->args), c->loc)});
  }
  Zop::visitAction<const Zop::exp*> vexpr(const Zop::exp*) override { return Zop::SkipChildren; }
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    auto sp = Zop::dyn_cast<Zop::TavSpawn>(s->skind);
    if (!sp) return Zop::DoChildren;
    if (const varVec* vs = takes(sp->fn)) {
      traceTav("inserting in %a\n", [sp] { return Zop::d_exp(sp->fn); });
      s->skind = Zop::mk<Zop::TavSpawn>(sp->fn, withNew(*vs, sp->args), sp->loc);
    }
    return Zop::SkipChildren;
  }
  const std::unordered_map<const Zop::varinfo*, const varVec*>& m;
};

// ---------------------------------------------------------------------------
// One top-level function and its nested functions

class lifting {
 public:
  lifting(Zop::fundec* top, bool fromSource) : T(top), fromSource(fromSource) {}

  std::vector<const Zop::global*> run(Zop::location loc);

 private:
  // How a nested function takes each captured variable: the pointer formal
  // of a shared variable, by the variable's vid.
  using refMap = std::map<int, Zop::varinfo*>;

  // A spawned body takes copies of what it reads when the thread starts. A
  // nested function the programmer wrote, cps or not, works on the very
  // variables of the function around it (it may write them, and see their
  // changes): it takes pointers to them.
  bool sharesVariables(Zop::fundec* f) const {
    return !isCpsType(f->sfunvar->vtype) || (fromSource && !spawned.count(f->sfunvar));
  }
  bool escapes(Zop::fundec* f) const;
  // Whether every nested function is left without free variables.
  bool takeLiveVariables(const std::vector<Zop::fundec*>& nested);
  bool staysNested(const std::vector<Zop::fundec*>& nested) const;
  void introduce_new_vars(Zop::fundec* f, const std::vector<Zop::varinfo*>& vs);
  void checkNotEscaping(Zop::fundec* f);
  void shareThroughPointers(Zop::fundec* f, const std::vector<Zop::varinfo*>& vs);
  std::vector<const Zop::global*> make_globals(const std::vector<Zop::fundec*>& nested, Zop::location loc);

  Zop::fundec* T;
  bool fromSource;
  std::map<Zop::fundec*, refMap> refs;  // looked up only, never walked
  std::vector<Zop::varinfo*> statics;   // moved to file level, by vid
  std::set<const Zop::varinfo*> spawned;  // the functions of spawned statements
};

// The value (or address) of a captured variable as seen from function h:
// through h's pointer formal when h shares it, the variable itself otherwise.
const Zop::lval* capturedLval(const std::map<Zop::fundec*, std::map<int, Zop::varinfo*>>& refs, Zop::fundec* h,
                              Zop::varinfo* v) {
  auto r = refs.find(h);
  if (r != refs.end()) {
    auto p = r->second.find(v->vid);
    if (p != r->second.end()) return Zop::mkMem(Zop::mk<Zop::Lval>(Zop::var(p->second)), Zop::noOffset());
  }
  return Zop::var(v);
}

// Puts the captured variables in front of the arguments of every call and
// spawn of f inside T, in the form f takes them.
class callRewriter : public enclosingFunction {
 public:
  using Refs = std::map<Zop::fundec*, std::map<int, Zop::varinfo*>>;
  callRewriter(Zop::fundec* top, Zop::fundec* f, const std::vector<Zop::varinfo*>& vs, bool byRef, const Refs& refs)
      : enclosingFunction(top), f(f), vs(vs), byRef(byRef), refs(refs) {}

  std::vector<const Zop::exp*> withNew(const std::vector<const Zop::exp*>& old) {
    std::vector<const Zop::exp*> args;
    for (Zop::varinfo* v : vs) {
      const Zop::lval* l = capturedLval(refs, ef, v);
      if (byRef) {
        v->vaddrtaken = true;
        args.push_back(Zop::mkAddrOf(l));
      } else {
        args.push_back(Zop::mk<Zop::Lval>(l));
      }
    }
    args.insert(args.end(), old.begin(), old.end());
    return args;
  }

  Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override {
    auto c = Zop::dyn_cast<Zop::Call>(i);
    if (!c || !isDirectUseOf(c->fn, f->sfunvar)) return Zop::SkipChildren;
    traceTav("inserting in %a\n", [this] { return Zop::d_lval(Zop::var(f->sfunvar)); });
    return Zop::ChangeTo(Zop::instrList{Zop::mk<Zop::Call>(c->result, c->fn, withNew(c->args), c->loc)});
  }

  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    auto sp = Zop::dyn_cast<Zop::TavSpawn>(s->skind);
    if (!sp) return Zop::DoChildren;
    if (isDirectUseOf(sp->fn, f->sfunvar)) {
      traceTav("inserting in %a\n", [this] { return Zop::d_lval(Zop::var(f->sfunvar)); });
      s->skind = Zop::mk<Zop::TavSpawn>(sp->fn, withNew(sp->args), sp->loc);
    }
    return Zop::SkipChildren;
  }

 private:
  Zop::fundec* f;
  const std::vector<Zop::varinfo*>& vs;
  bool byRef;
  const Refs& refs;
};

// Counts the uses of a function's variable, and those that call or spawn it.
class useCounter : public mynopZopVisitor {
 public:
  explicit useCounter(Zop::varinfo* f) : f(f) {}
  Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
    if (v == f && uses++ == direct && !escapeLoc) escapeLoc = Zop::currentLoc;
    return Zop::SkipChildren;
  }
  Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override {
    if (auto c = Zop::dyn_cast<Zop::Call>(i); c && isDirectUseOf(c->fn, f)) direct++;
    return Zop::DoChildren;
  }
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (auto sp = Zop::dyn_cast<Zop::TavSpawn>(s->skind); sp && isDirectUseOf(sp->fn, f)) direct++;
    return Zop::DoChildren;
  }
  Zop::varinfo* f;
  int uses = 0, direct = 0;
  std::optional<Zop::location> escapeLoc;  // the first use that is no call
};

bool lifting::escapes(Zop::fundec* f) const {
  useCounter c(f->sfunvar);
  Zop::visitZopBlock(c, T->sbody);
  return c.uses != c.direct;
}

// Nothing of the translation looks inside a function that is no cps
// function and holds none: its nested functions may stay, and must where the
// address of one goes elsewhere.
bool lifting::staysNested(const std::vector<Zop::fundec*>& nested) const {
  if (isCpsType(T->sfunvar->vtype)) return false;
  bool escaping = false;
  for (Zop::fundec* f : nested) {
    if (isCpsType(f->sfunvar->vtype)) return false;
    escaping = escaping || escapes(f);
  }
  return escaping;
}

void lifting::checkNotEscaping(Zop::fundec* f) {
  useCounter c(f->sfunvar);
  Zop::visitZopBlock(c, T->sbody);
  if (c.uses == c.direct) return;
  Errormsg::s(Errormsg::error(
      "Nested function %s uses variables of %s and is used other than by a call (at %a): it cannot be lifted "
      "to file level",
      f->sfunvar->vname, T->sfunvar->vname, Zop::d_loc(c.escapeLoc ? *c.escapeLoc : f->sfunvar->vloc)));
}

// Inside f, every use of a shared variable goes through f's pointer to it.
class sharedRewriter : public mynopZopVisitor {
 public:
  explicit sharedRewriter(const std::map<int, Zop::varinfo*>& m) : m(m) {}
  Zop::visitAction<const Zop::lval*> vlval(const Zop::lval* lv) override {
    return Zop::ChangeVisitPost(lv, [this](const Zop::lval* r) -> const Zop::lval* {
      auto h = Zop::dyn_cast<Zop::Var>(r->host);
      if (!h) return r;
      auto p = m.find(h->v->vid);
      if (p == m.end()) return r;
      return Zop::mkMem(Zop::mk<Zop::Lval>(Zop::var(p->second)), r->off);
    });
  }
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (Zop::isa<Zop::TavFun>(s->skind)) return Zop::SkipChildren;
    return Zop::DoChildren;
  }
  const std::map<int, Zop::varinfo*>& m;
};

std::string freshName(const Zop::fundec* f, const std::string& base) {
  auto taken = [&](const std::string& n) {
    for (auto* v : f->sformals)
      if (v->vname == n) return true;
    for (auto* v : f->slocals)
      if (v->vname == n) return true;
    return false;
  };
  std::string n = base + "__ref";
  for (int k = 1; taken(n); ++k) n = base + "__ref" + std::to_string(k);
  return n;
}

void lifting::shareThroughPointers(Zop::fundec* f, const std::vector<Zop::varinfo*>& vs) {
  refMap& m = refs[f];
  std::vector<Zop::varinfo*> formals;
  for (Zop::varinfo* v : vs) {
    Zop::varinfo* p = Zop::makeVarinfo(false, freshName(f, v->vname), nullptr, Zop::mk<Zop::TPtr>(v->vtype));
    p->vloc = v->vloc;
    m[v->vid] = p;
    formals.push_back(p);
  }
  formals.insert(formals.end(), f->sformals.begin(), f->sformals.end());
  Zop::setFormals(f, std::move(formals));
  sharedRewriter rw(m);
  f->sbody = Zop::visitZopBlock(rw, f->sbody);
}

void lifting::introduce_new_vars(Zop::fundec* f, const std::vector<Zop::varinfo*>& vs) {
  bool byRef = sharesVariables(f);
  if (byRef || fromSource) checkNotEscaping(f);
  if (byRef) {
    shareThroughPointers(f, vs);
  } else {
    std::vector<Zop::varinfo*> formals = vs;
    formals.insert(formals.end(), f->sformals.begin(), f->sformals.end());
    Zop::setFormals(f, std::move(formals));
  }
  callRewriter rw(T, f, vs, byRef, refs);
  T->sbody = Zop::visitZopBlock(rw, T->sbody);
  traceTav("%a\n", [=] { return Zop::d_global(Zop::mk<Zop::GFun>(f, Zop::unknownLoc)); });
}

// ---------------------------------------------------------------------------
// Statics to file level

void collectStatics(Zop::fundec* fd, std::vector<Zop::varinfo*>& out) {
  auto& l = fd->slocals;
  for (Zop::varinfo* v : l)
    if (v->vstorage == Zop::Static) out.push_back(v);
  l.erase_if([](Zop::varinfo* v) { return v->vstorage == Zop::Static; });
}

class nestedRemover : public mynopZopVisitor {
 public:
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (Zop::isa<Zop::TavFun>(s->skind)) return Zop::ChangeTo(Zop::mkStmt(Zop::mk<Zop::Instr>()));
    return Zop::DoChildren;
  }
  Zop::visitAction<Zop::instrList> vinst(const Zop::instr*) override { return Zop::SkipChildren; }
  Zop::visitAction<const Zop::exp*> vexpr(const Zop::exp*) override { return Zop::SkipChildren; }
};

Zop::fundec* removeNestedFunctions(Zop::fundec* fd) {
  nestedRemover r;
  return Zop::visitZopFunction(r, fd);
}

std::vector<const Zop::global*> lifting::make_globals(const std::vector<Zop::fundec*>& nested, Zop::location loc) {
  std::vector<const Zop::global*> out, defs;
  for (Zop::fundec* n : nested) {
    // A nested "inline" function becomes a file-level inline definition,
    // which C does not emit on its own: it must be static inline.
    if (n->sfunvar->vinline && n->sfunvar->vstorage == Zop::NoStorage) n->sfunvar->vstorage = Zop::Static;
    // Made code points at the source function it comes from, so that a
    // compiler's message about it leads to the user's code.
    Zop::location at = n->sfunvar->vloc.line > 0 ? n->sfunvar->vloc : loc;
    out.push_back(Zop::mk<Zop::GVarDecl>(n->sfunvar, at));
    defs.push_back(Zop::mk<Zop::GFun>(removeNestedFunctions(n), at));
  }
  out.push_back(Zop::mk<Zop::GVarDecl>(T->sfunvar, loc));
  // The moved statics follow every declaration: an initialiser may take the
  // address of any of the functions.
  for (Zop::varinfo* v : statics) out.push_back(Zop::mk<Zop::GVar>(v, v->vinit, v->vloc));
  out.insert(out.end(), defs.begin(), defs.end());
  out.push_back(Zop::mk<Zop::GFun>(removeNestedFunctions(T), loc));
  return out;
}

// The nested functions of T all take their variables by value: each takes
// those live on its entry (a call of another one reads what that one
// takes), found by a fixed point over the calls between them; a variable it
// uses but need not take becomes a local of its own. One walk of T then
// passes the variables at every call and spawn.
bool lifting::takeLiveVariables(const std::vector<Zop::fundec*>& nested) {
  std::unordered_map<const Zop::varinfo*, Zop::fundec*> byVar;
  for (Zop::fundec* f : nested) byVar[f->sfunvar] = f;
  struct piece {
    std::unique_ptr<pieceFlow> flow;
    std::unordered_set<const Zop::varinfo*> own;
    varVec free;    // the free variables before any is taken
    bool typeReads = false;
    varVec forced;  // taken whatever the flow says
    bitSet forcedBits, ownBits;
    std::vector<Zop::fundec*> callers;
    bool queued = true;
  };
  std::unordered_map<Zop::fundec*, piece> pieces;
  varIndex index;
  for (Zop::fundec* f : nested) {
    piece& p = pieces[f];
    p.flow = std::make_unique<pieceFlow>(f, byVar);
    for (Zop::varinfo* v : f->sformals) p.own.insert(v);
    for (Zop::varinfo* v : f->slocals) p.own.insert(v);
    // What the graph does not see (the lengths in the types of the locals),
    // and a variable whose address is taken, whose value may be read
    // through a pointer.
    p.free = freeVars(f, false, &p.typeReads).elements();
    for (Zop::varinfo* v : p.free)
      if (p.flow->unknown || v->vaddrtaken || !contains(p.flow->mentioned, v)) p.forced.push_back(v);
    index.add(p.flow->mentioned);
    index.add(p.forced);
  }
  index.finish();
  std::unordered_map<Zop::fundec*, bitSet> takesBits;
  for (Zop::fundec* f : nested) {
    piece& p = pieces[f];
    p.flow->dense(index);
    p.forcedBits = index.bits(p.forced);
    // What the piece owns, among the variables of the pieces (a callee
    // may take a local of the piece that the piece itself never names).
    p.ownBits = index.bitsOfKnown(f->sformals);
    const bitSet locals = index.bitsOfKnown(f->slocals);
    for (std::size_t i = 0; i < locals.size(); ++i) p.ownBits[i] |= locals[i];
    takesBits.emplace(f, bitSet(index.words(), 0));
  }
  for (Zop::fundec* f : nested)
    for (Zop::fundec* g : pieces[f].flow->callees) {
      auto& cs = pieces[g].callers;
      if (std::find(cs.begin(), cs.end(), f) == cs.end()) cs.push_back(f);
    }
  std::deque<Zop::fundec*> work(nested.begin(), nested.end());
  while (!work.empty()) {
    Zop::fundec* f = work.front();
    work.pop_front();
    piece& p = pieces[f];
    p.queued = false;
    bitSet t = p.flow->liveIn(takesBits);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = (t[i] & ~p.ownBits[i]) | p.forcedBits[i];
    bitSet& known = takesBits.at(f);
    if (t == known) continue;
    known = std::move(t);
    for (Zop::fundec* c : p.callers) {
      piece& q = pieces[c];
      if (!q.queued) {
        q.queued = true;
        work.push_back(c);
      }
    }
  }
  std::unordered_map<Zop::fundec*, varVec> takes;
  for (Zop::fundec* f : nested) takes[f] = index.vars(takesBits.at(f));
  takesBits.clear();

  std::unordered_map<const Zop::varinfo*, const varVec*> byCallee;
  for (Zop::fundec* f : nested) byCallee[f->sfunvar] = &takes[f];
  takesRewriter rw(byCallee);
  T->sbody = Zop::visitZopBlock(rw, T->sbody);
  for (Zop::fundec* f : nested) {
    const varVec& t = takes[f];
    if (!t.empty()) {
      traceTav("free variables in %s:\n", f->sfunvar->vname);
      for (Zop::varinfo* v : t) traceTav("[fv] %s(%d)\n", v->vname, v->vid);
      std::vector<Zop::varinfo*> formals = t;
      formals.insert(formals.end(), f->sformals.begin(), f->sformals.end());
      Zop::setFormals(f, std::move(formals));
    }
  }
  // What each still uses but does not take: its own copies, set before
  // they are read. Where the graph saw the whole body, those are the free
  // variables it had and the ones its calls now pass, less what it takes.
  bool settled = true;
  for (Zop::fundec* f : nested) {
    const piece& p = pieces.at(f);
    varVec rest;
    if (p.flow->unknown || p.typeReads) {
      rest = freeVars(f, false).elements();
    } else {
      varVec used = p.free;
      for (Zop::fundec* g : p.flow->callees) uniteInto(used, takes.at(g));
      const varVec& t = takes.at(f);
      for (Zop::varinfo* v : used)
        if (!contains(t, v) && !p.own.count(v)) rest.push_back(v);
    }
    // A variable named only in a type keeps its name there: the loop after
    // this one gives it to the piece.
    settled = settled && !p.typeReads;
    std::unordered_map<const Zop::varinfo*, Zop::varinfo*> copies;
    for (Zop::varinfo* v : rest) {
      Zop::varinfo* c = Zop::copyVarinfo(v, v->vname);
      traceTav("[own] %s(%d) in %s\n", v->vname, v->vid, f->sfunvar->vname);
      f->slocals.push_back(c);
      copies.emplace(v, c);
    }
    if (copies.empty()) continue;
    ownCopies oc(copies);
    f->sbody = Zop::visitZopBlock(oc, f->sbody);
  }
  return settled;
}

std::vector<const Zop::global*> lifting::run(Zop::location loc) {
  if (fromSource) spawnCallsDirectly(T);
  std::vector<Zop::fundec*> nested = nestedFunctions(T);
  if (!nested.empty() && fromSource) spawned = spawnedFunctions(T);
  if (staysNested(nested))
    return {Zop::mk<Zop::GVarDecl>(T->sfunvar, loc), Zop::mk<Zop::GFun>(T, loc)};
  if (!nested.empty()) {
    collectStatics(T, statics);
    for (Zop::fundec* n : nested) collectStatics(n, statics);
    // File-level from now on, so that no nested function captures them.
    for (Zop::varinfo* v : statics) v->vglob = true;
    std::sort(statics.begin(), statics.end(), [](auto* a, auto* b) { return a->vid < b->vid; });
  }
  bool settled = false;
  if (!fromSource && !nested.empty() &&
      std::none_of(nested.begin(), nested.end(), [this](Zop::fundec* f) { return sharesVariables(f); }))
    settled = takeLiveVariables(nested);
  while (!settled) {
    Zop::fundec* picked = nullptr;
    Usedef::VarSet fv;
    for (Zop::fundec* f : nested) {
      fv = freeVars(f, sharesVariables(f));
      if (!fv.empty()) {
        picked = f;
        break;
      }
    }
    if (!picked) break;
    traceTav("free variables in %s:\n", picked->sfunvar->vname);
    std::vector<Zop::varinfo*> vs = fv.elements();
    for (Zop::varinfo* v : vs) traceTav("[fv] %s(%d)\n", v->vname, v->vid);
    introduce_new_vars(picked, vs);
  }
  return make_globals(nested, loc);
}

// ---------------------------------------------------------------------------
// The passes of the stage

// Names a moved static may not take: every file-level name, and the names
// of the locals and formals of the functions that will refer to it.
class staticNamer {
 public:
  explicit staticNamer(Zop::file* f) {
    for (const Zop::global* g : f->globals) {
      if (auto d = Zop::dyn_cast<Zop::GVarDecl>(g)) taken.insert(d->v->vname);
      if (auto d = Zop::dyn_cast<Zop::GVar>(g)) taken.insert(d->v->vname);
      if (auto d = Zop::dyn_cast<Zop::GFun>(g)) taken.insert(d->fd->sfunvar->vname);
      if (auto d = Zop::dyn_cast<Zop::GType>(g)) taken.insert(d->ti->tname);
      if (auto d = Zop::dyn_cast<Zop::GEnumDef>(g))
        for (auto& it : d->ei->eitems) taken.insert(it.name);
    }
  }
  void place(Zop::fundec* T, const std::vector<const Zop::global*>& lifted) {
    // Only the moved statics are named here (most functions have none).
    if (std::none_of(lifted.begin(), lifted.end(), [](const Zop::global* g) { return Zop::isa<Zop::GVar>(g); }))
      return;
    std::set<std::string> local;
    auto addNames = [&](Zop::fundec* fd) {
      for (auto* v : fd->sformals) local.insert(v->vname);
      for (auto* v : fd->slocals) local.insert(v->vname);
    };
    addNames(T);
    for (const Zop::global* g : lifted)
      if (auto d = Zop::dyn_cast<Zop::GFun>(g)) addNames(d->fd);
    for (const Zop::global* g : lifted) {
      auto d = Zop::dyn_cast<Zop::GVar>(g);
      if (!d) continue;
      Zop::varinfo* v = d->v;
      std::string n = v->vname;
      for (int k = 1; taken.count(n) || local.count(n); ++k) n = v->vname + "__" + std::to_string(k);
      setVarName(v, n);
      taken.insert(n);
    }
  }

 private:
  std::set<std::string> taken;
};

class lambdaLifter : public mynopZopVisitor {
 public:
  lambdaLifter(Zop::file* f, bool fromSource) : namer(f), fromSource(fromSource) {}
  Zop::visitAction<Zop::globalList> vglob(const Zop::global* g) override {
    auto gf = Zop::dyn_cast<Zop::GFun>(g);
    if (!gf) return Zop::SkipChildren;
    lifting l(gf->fd, fromSource);
    std::vector<const Zop::global*> out = l.run(gf->loc);
    namer.place(gf->fd, out);
    return Zop::ChangeTo(std::move(out));
  }

 private:
  staticNamer namer;
  bool fromSource;
};

class uniqueVarinfo : public Zop::nopZopVisitor {
 public:
  Zop::visitAction<Zop::globalList> vglob(const Zop::global* g) override {
    auto gf = Zop::dyn_cast<Zop::GFun>(g);
    if (!gf || !isCpsType(gf->fd->sfunvar->vtype)) return Zop::SkipChildren;
    current_map = make_fresh_varinfo(gf->fd);
    return Zop::ChangeVisitPost(Zop::globalList{g}, [this](Zop::globalList r) {
      current_map.clear();
      return r;
    });
  }
  Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
    for (auto& [old, fresh] : current_map)
      if (old == v) {
        traceTav("%s(%d)->%s(%d)\n", old->vname, old->vid, fresh->vname, fresh->vid);
        return Zop::ChangeTo(fresh);
      }
    return Zop::SkipChildren;
  }
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (Zop::isa<Zop::TavFun>(s->skind))
      Errormsg::s(Errormsg::bug("uniqueVarinfo should be called after lambda-lifting\n"));
    return Zop::DoChildren;
  }

  static std::vector<std::pair<Zop::varinfo*, Zop::varinfo*>> make_fresh_varinfo(Zop::fundec* fd) {
    std::vector<std::pair<Zop::varinfo*, Zop::varinfo*>> m;
    std::vector<Zop::varinfo*> fresh;
    for (Zop::varinfo* v : fd->sformals) {
      Zop::varinfo* c = Zop::copyVarinfo(v, v->vname);
      m.emplace_back(v, c);
      fresh.push_back(c);
    }
    Zop::setFormals(fd, std::move(fresh));
    return m;
  }

 private:
  std::vector<std::pair<Zop::varinfo*, Zop::varinfo*>> current_map;
};

}  // namespace

Usedef::VarSet freeVariables(Zop::fundec* fd) { return freeVars(fd, false); }

std::vector<Zop::fundec*> nestedFunctions(Zop::fundec* fd) {
  nestedCollector c;
  Zop::visitZopFunction(c, fd);
  std::reverse(c.found.begin(), c.found.end());
  return c.found;
}

void lambdaLift(Zop::file* f, bool fromSource) {
  {
    lambdaLifter l(f, fromSource);
    Zop::visitZopFile(l, f);
  }
  uniqueVarinfo u;
  Zop::visitZopFileSameGlobals(u, f);
}

void lambdaLiftFlat(Zop::file* f) {
  // A function without nested functions comes out of the lifting as its
  // prototype and itself (the statics stay, nothing is renamed).
  std::vector<const Zop::global*> out;
  out.reserve(f->globals.size() + f->globals.size() / 4);
  for (const Zop::global* g : f->globals) {
    if (auto gf = Zop::dyn_cast<Zop::GFun>(g)) out.push_back(Zop::mk<Zop::GVarDecl>(gf->fd->sfunvar, gf->loc));
    out.push_back(g);
  }
  f->globals = std::move(out);
  uniqueVarinfo u;
  Zop::visitZopFileSameGlobals(u, f);
}

void stageLambdaLifting(Zop::file* f) { lambdaLift(f, true); }

}  // namespace Tav
