// Stage "Percolating local variables": after the marking has cut cps
// functions into nested functions, a local of an enclosing function that
// only one nested function uses moves into that function's locals, so the
// lambda-lifting that follows adds no parameter for it. Formals never move,
// and a local used by two or more functions stays where it is declared.
//
// A nested function that can call itself again (a loop made a function, or
// functions that call each other in a ring) is not a place for a local: each
// call starts with fresh locals, so a value carried from one turn of the
// loop to the next would be lost. As a parameter it is passed along instead.
// A local whose every use there is "x = g(...); return x;" holds nothing
// from one call to the next, so it moves all the same (the results that the
// marking carries through its cuts are such locals).
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/makers.h"
#include "zop/typequery.h"

namespace Tav {

using namespace Zop;

namespace {

bool isFunctionVar(const varinfo* v) { return isa<TFun>(unrollType(v->vtype)); }

template <class T>
bool contains(const std::vector<T>& l, const T& x) {
  return std::find(l.begin(), l.end(), x) != l.end();
}

class percolator : public enclosingFunction {
 public:
  // One use record per variable: the one function that uses it, or none
  // (a formal, or used by several). The stamp orders the records as a list
  // with new or changed pairs at its head would be.
  struct use {
    fundec* f = nullptr;
    long stamp = 0;
  };

  percolator() : enclosingFunction(dummyFunDec) {}

  // Initialisers of globals read only globals, which never move.
  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }

  visitAction<varinfo*> vvdec(varinfo* v) override {
    if (isFunctionVar(v)) return SkipChildren;
    const lists& own = listsOf(ef);
    if (own.formals.count(v)) {
      auto it = usesMap.find(v);
      if (it == usesMap.end() || it->second.f) usesMap[v] = use{nullptr, ++stamp_};
    } else if (own.locals.count(v)) {
      auto it = declMap.find(v);
      if (it == declMap.end()) {
        declMap[v] = ef;
      } else if (it->second != ef) {
        Errormsg::bug("percolate: missmatching declaration for %s", v->vname);
        Errormsg::s();
      }
    }
    return SkipChildren;
  }

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (!v->vglob && !isFunctionVar(v)) {
      record_var(v, ef);
      ++useCount[v];
    }
    return SkipChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    if (auto c = dyn_cast<Call>(i)) calls(c->fn);
    return DoChildren;
  }

  visitAction<stmt*> vstmt(stmt* s) override {
    if (auto sp = dyn_cast<TavSpawn>(s->skind)) calls(sp->fn);
    return DoChildren;
  }

  void record_var(varinfo* v, fundec* f) {
    auto it = usesMap.find(v);
    if (it == usesMap.end()) {
      usesMap[v] = use{f, ++stamp_};
    } else if (it->second.f && it->second.f != f) {
      it->second = use{nullptr, ++stamp_};
    }
  }

  // Whether f can be entered again from its own body, through any chain of
  // direct calls.
  bool reentrant(fundec* f) {
    std::vector<varinfo*> work;
    std::set<int> seen;
    auto push = [&](varinfo* from) {
      auto it = callees_.find(from);
      if (it == callees_.end()) return;
      for (varinfo* g : it->second)
        if (seen.insert(g->vid).second) work.push_back(g);
    };
    push(f->sfunvar);
    while (!work.empty()) {
      varinfo* g = work.back();
      work.pop_back();
      if (g == f->sfunvar) return true;
      push(g);
    }
    return false;
  }

  std::unordered_map<varinfo*, use> usesMap;
  std::unordered_map<varinfo*, fundec*> declMap;
  std::unordered_map<varinfo*, int> useCount;

 private:
  void calls(const exp* fn) {
    auto l = dyn_cast<Lval>(fn);
    if (!l || l->lv->off->kind != offset::NoOffset) return;
    auto v = dyn_cast<Var>(l->lv->host);
    if (!v || ef == dummyFunDec) return;
    auto& out = callees_[ef->sfunvar];
    if (!contains(out, v->v)) out.push_back(v->v);
  }

  // A function's formals and locals as sets, made when its first
  // declaration is met: a function of many locals made every declaration
  // search both lists.
  struct lists {
    std::unordered_set<const varinfo*> formals, locals;
  };
  const lists& listsOf(fundec* f) {
    auto [it, added] = lists_.try_emplace(f);
    if (added) {
      it->second.formals.insert(f->sformals.begin(), f->sformals.end());
      it->second.locals.insert(f->slocals.begin(), f->slocals.end());
    }
    return it->second;
  }

  long stamp_ = 0;
  std::unordered_map<varinfo*, std::vector<varinfo*>> callees_;
  std::unordered_map<const fundec*, lists> lists_;
};

bool isPlainVar(const lval* l, const varinfo* v) {
  auto h = dyn_cast<Var>(l->host);
  return h && h->v == v && l->off->kind == offset::NoOffset;
}

// Counts, for every variable v, the uses that are "v = g(...);" directly
// followed by an unlabelled "return v;" in the same block, two per such
// pair.
class resultPairs : public mynopZopVisitor {
 public:
  visitAction<block*> vblock(block* b) override {
    const auto& l = b->bstmts;
    for (size_t k = 0; k + 1 < l.size(); ++k) {
      auto in = dyn_cast<Instr>(l[k]->skind);
      auto r = dyn_cast<Return>(l[k + 1]->skind);
      if (!in || !r || !r->e || in->instrs.empty() || !l[k + 1]->slabels.empty()) continue;
      auto c = dyn_cast<Call>(in->instrs.back());
      auto e = dyn_cast<Lval>(stripCasts(r->e));
      if (!c || !c->result || !e) continue;
      auto h = dyn_cast<Var>(c->result->host);
      if (h && isPlainVar(c->result, h->v) && isPlainVar(e->lv, h->v)) paired[h->v] += 2;
    }
    return DoChildren;
  }
  visitAction<stmt*> vstmt(stmt* s) override {
    if (isa<TavFun>(s->skind)) return SkipChildren;
    return DoChildren;
  }
  // Blocks sit in statements only.
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }
  std::unordered_map<const varinfo*, int> paired;
};

}  // namespace

void percolateLocals(file* f) {
  percolator p;
  visitZopFileSameGlobals(p, f);

  // The records in list order: the most recently added first.
  std::vector<std::pair<varinfo*, percolator::use>> uses(p.usesMap.begin(), p.usesMap.end());
  std::sort(uses.begin(), uses.end(), [](const auto& a, const auto& b) { return a.second.stamp > b.second.stamp; });
  std::unordered_map<fundec*, bool> reentrantMemo;
  // Whether f reads v only right after setting it from a call: one walk of
  // f answers for all its variables.
  std::unordered_map<fundec*, std::unordered_map<const varinfo*, int>> pairsMemo;
  auto onlyCallResults = [&](fundec* fd, const varinfo* v, int uses) {
    auto [it, added] = pairsMemo.try_emplace(fd);
    if (added) {
      resultPairs r;
      visitZopBlock(r, fd->sbody);
      it->second = std::move(r.paired);
    }
    auto n = it->second.find(v);
    return (n == it->second.end() ? 0 : n->second) == uses;
  };
  auto reentrant = [&](fundec* fd) {
    auto [it, added] = reentrantMemo.try_emplace(fd);
    if (added) it->second = p.reentrant(fd);
    return it->second;
  };
  std::unordered_set<varinfo*> left;
  std::unordered_set<fundec*> leftFrom;
  std::vector<fundec*> sources, targets;  // in the order of the moves
  std::unordered_map<fundec*, std::vector<varinfo*>> arrivals;
  for (const auto& [v, u] : uses) {
    fundec* target = u.f;
    if (!target) continue;
    auto d = p.declMap.find(v);
    if (d == p.declMap.end()) {
      Errormsg::bug("percolate: cannot find variable %s, declared in function %s", v->vname,
                    target->sfunvar->vname);
      Errormsg::s();
    }
    fundec* decl = d->second;
    if (decl != target && reentrant(target) && !onlyCallResults(target, v, p.useCount[v])) {
      traceTav("%s stays: %s can call itself again\n", v->vname, target->sfunvar->vname);
      continue;
    }
    traceTav("%s optimized\n", v->vname);
    if (decl == target) continue;
    if (left.insert(v).second && leftFrom.insert(decl).second) sources.push_back(decl);
    auto [at, added] = arrivals.try_emplace(target);
    if (added) targets.push_back(target);
    at->second.push_back(v);
  }
  // The moves at once, as one after the other would leave the lists: each
  // moved local out of its function, and at the head of its new one, the
  // last moved first. (A local moves only out of the function that declares
  // it, which is never the one it moves into.)
  for (fundec* fd : sources) {
    fd->slocals.erase_if([&](varinfo* v) { return left.count(v) != 0; });
  }
  for (fundec* fd : targets) {
    const std::vector<varinfo*>& in = arrivals[fd];
    fd->slocals.insert(fd->slocals.begin(), in.rbegin(), in.rend());
  }
}

}  // namespace Tav
