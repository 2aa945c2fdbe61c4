// Stage "Remove identity functions": a cps function that only calls another
// cps function with its own formals and returns its result (a forwarder) is
// bypassed: every use of it names the function it forwards to, so the
// conversion pushes that one directly. The forwarder's definition stays.
#include <utility>
#include <vector>

#include "ext/tav/convert.h"
#include "ext/tav/internal.h"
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

class replacer : public nopZopVisitor {
 public:
  replacer(varinfo* f, varinfo* g) : f_(f), g_(g) {}

  visitAction<globalList> vglob(const global* gl) override {
    if (auto d = dyn_cast<GVarDecl>(gl); d && d->v == f_)
      return ChangeTo(globalList{gl, mk<GVarDecl>(g_, d->loc)});
    if (auto d = dyn_cast<GFun>(gl); d && d->fd->sfunvar == f_)
      return ChangeVisitPost(globalList{mk<GVarDecl>(g_, d->loc), gl}, [](globalList l) { return l; });
    return DoChildren;
  }

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (v == f_) return ChangeTo(g_);
    return SkipChildren;
  }

 private:
  varinfo* f_;
  varinfo* g_;
};

}  // namespace

void replaceVar(file* fl, varinfo* f, varinfo* g) {
  replacer r(f, g);
  visitZopFile(r, fl);
}

void removeIdentityFunctions(file* f) {
  pairList identityPairs;
  identityFinder finder(identityPairs);
  visitZopFileSameGlobals(finder, f);
  for (const auto& [from, to] : identityPairs) replaceVar(f, from, to);
}

}  // namespace Tav
