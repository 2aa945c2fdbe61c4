// Stage "Remove identity functions": a cps function that only calls another
// cps function with its own formals and returns its result (a forwarder) is
// bypassed: every use of it names the function it forwards to, so the
// conversion pushes that one directly. The forwarder's definition stays.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "passes/tav/convert.h"
#include "passes/tav/internal.h"
#include "zop/typequery.h"
#include "zop/typesig.h"

namespace Tav {

using namespace Zop;

namespace {

using pairList = std::vector<std::pair<varinfo*, varinfo*>>;

varinfo* plainVarOf(const exp* e) {
  auto l = dyn_cast<Lval>(e);
  if (!l || l->lv->off->kind != offset::NoOffset) return nullptr;
  auto v = dyn_cast<Var>(l->lv->host);
  return v ? v->v : nullptr;
}

// Both functions answer the same type, so that a caller of the forwarder
// receives the very value it expected; a forwarder that converts the result
// (int to long, say) is no identity.
bool sameReturnType(const typ* f, const typ* g) {
  auto tf = dyn_cast<TFun>(unrollType(stripCps(f)));
  auto tg = dyn_cast<TFun>(unrollType(stripCps(g)));
  return tf && tg && equal(typeSig(tf->ret), typeSig(tg->ret));
}

class identityFinder : public mynopZopVisitor {
 public:
  explicit identityFinder(pairList& pairs) : pairs_(pairs) {}

  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }

  visitAction<fundec*> vfunc(fundec* fd) override {
    if (varinfo* g = target(fd)) pairs_.insert(pairs_.begin(), {fd->sfunvar, g});
    return SkipChildren;
  }

 private:
  varinfo* target(fundec* fd) {
    if (!isCpsType(fd->sfunvar->vtype)) return nullptr;
    const auto& ss = fd->sbody->bstmts;
    if (ss.size() < 2) return nullptr;
    auto in = dyn_cast<Instr>(ss[0]->skind);
    auto ret = dyn_cast<Return>(ss[1]->skind);
    if (!in || !ret || in->instrs.size() != 1) return nullptr;
    auto c = dyn_cast<Call>(in->instrs[0]);
    if (!c) return nullptr;
    varinfo* g = plainVarOf(c->fn);
    if (!g) return nullptr;
    if (c->result) {
      auto l = ret->e ? dyn_cast<Lval>(withoutCpsCast(ret->e)) : nullptr;
      if (!l || !equal(l->lv, c->result)) return nullptr;
    } else if (ret->e) {
      return nullptr;
    }
    if (!isCpsType(g->vtype)) return nullptr;
    if (c->args.size() != fd->sformals.size()) return nullptr;
    for (std::size_t i = 0; i < c->args.size(); ++i)
      if (plainVarOf(c->args[i]) != fd->sformals[i]) return nullptr;
    if (!sameReturnType(fd->sfunvar->vtype, g->vtype)) return nullptr;
    return g;
  }

  pairList& pairs_;
};

// Every pair's replacement in one walk of the file, with the result of
// replacing them one after the other in list order: a use of a forwarder
// names what the later pairs make of its target, and each declaration or
// definition of a forwarder gets the declarations that each pair in turn
// adds beside it (a pair adds one beside each declaration of its forwarder
// present at that moment, those added by earlier pairs included).
class replacer : public nopZopVisitor {
 public:
  explicit replacer(const pairList& pairs) : pairs_(pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) turn_.emplace(pairs[i].first, i);
    for (std::size_t i = pairs.size(); i-- > 0;) {
      auto it = final_.find(pairs[i].second);
      final_[pairs[i].first] = it == final_.end() ? pairs[i].second : it->second;
    }
  }

  visitAction<globalList> vglob(const global* gl) override {
    varinfo* v = nullptr;
    if (auto d = dyn_cast<GVarDecl>(gl)) v = d->v;
    if (auto d = dyn_cast<GFun>(gl)) v = d->fd->sfunvar;
    if (!v || !turn_.count(v)) return DoChildren;
    return ChangeVisitPost(expand(gl, v), [](globalList r) { return r; });
  }

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (auto it = final_.find(v); it != final_.end()) return ChangeTo(it->second);
    return SkipChildren;
  }

 private:
  // The globals that the pairs, applied in turn, make of gl (whose
  // variable v is a forwarder): only the pairs of the variables declared
  // in the list so far change it, in their order.
  globalList expand(const global* gl, varinfo* v) {
    globalList cur{gl};
    std::set<std::size_t> due{turn_.at(v)};
    while (!due.empty()) {
      std::size_t i = *due.begin();
      due.erase(due.begin());
      auto [f, g] = pairs_[i];
      globalList next;
      for (const global* x : cur) {
        if (auto d = dyn_cast<GVarDecl>(x); d && d->v == f) {
          next.push_back(x);
          next.push_back(mk<GVarDecl>(g, d->loc));
        } else if (auto d = dyn_cast<GFun>(x); d && d->fd->sfunvar == f) {
          next.push_back(mk<GVarDecl>(g, d->loc));
          next.push_back(x);
        } else {
          next.push_back(x);
          continue;
        }
        if (auto t = turn_.find(g); t != turn_.end() && t->second > i) due.insert(t->second);
      }
      cur = std::move(next);
    }
    return cur;
  }

  const pairList& pairs_;
  std::map<varinfo*, std::size_t> turn_;     // a forwarder's place in the list
  std::map<varinfo*, varinfo*> final_;       // what a use of a forwarder ends up naming
};

}  // namespace

void replaceVar(file* fl, varinfo* f, varinfo* g) {
  pairList one{{f, g}};
  replacer r(one);
  visitZopFile(r, fl);
}

void removeIdentityFunctions(file* f) {
  pairList identityPairs;
  identityFinder finder(identityPairs);
  visitZopFileSameGlobals(finder, f);
  if (identityPairs.empty()) return;
  replacer r(identityPairs);
  visitZopFile(r, f);
}

}  // namespace Tav
