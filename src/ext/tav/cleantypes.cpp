// Stage "Clean CPS types": after the conversion no trace of the cps mark may
// reach the C compiler. A function type that is still cps (that of a
// pointer to a cps function, a cast, a field) becomes the run-time
// library's typedef tav_function, and every attribute "cps" left anywhere
// is dropped.
#include <algorithm>
#include <vector>

#include "ext/tav/internal.h"

namespace Tav {

using namespace Zop;

namespace {

// Whether an initialiser holds no type and no attribute below the types of
// its compound parts (gathered into `types`, each once): only constants,
// variables, their addresses and constant offsets. Such an initialiser (the
// large tables of a program) needs no walk when those types are clean.
bool plainConstant(const exp* e) {
  auto c = dyn_cast<Const>(e);
  return c && !isa<CEnum>(c->c);
}

bool onlyCompoundTypes(const init* top, std::vector<const typ*>& types) {
  const typ* lastType = nullptr;
  std::vector<const init*> inits{top};
  std::vector<const exp*> exps;
  std::vector<const offset*> offs;
  auto lvalParts = [&](const lval* lv) {
    auto v = dyn_cast<Var>(lv->host);
    if (v) offs.push_back(lv->off);
    return v != nullptr;
  };
  while (!inits.empty() || !exps.empty() || !offs.empty()) {
    if (!offs.empty()) {
      const offset* o = offs.back();
      offs.pop_back();
      if (auto f = dyn_cast<Field>(o)) {
        offs.push_back(f->rest);
      } else if (auto x = dyn_cast<Index>(o)) {
        exps.push_back(x->index);
        offs.push_back(x->rest);
      }
    } else if (!exps.empty()) {
      const exp* e = exps.back();
      exps.pop_back();
      switch (e->kind) {
        case exp::Const:
          if (auto c = dyn_cast<CEnum>(cast<Const>(e)->c)) exps.push_back(c->value);
          break;
        case exp::Lval:
          if (!lvalParts(cast<Lval>(e)->lv)) return false;
          break;
        case exp::AddrOf:
          if (!lvalParts(cast<AddrOf>(e)->lv)) return false;
          break;
        case exp::StartOf:
          if (!lvalParts(cast<StartOf>(e)->lv)) return false;
          break;
        default:
          return false;
      }
    } else {
      const init* i = inits.back();
      inits.pop_back();
      if (auto si = dyn_cast<SingleInit>(i)) {
        exps.push_back(si->e);
        continue;
      }
      auto ci = cast<CompoundInit>(i);
      if (ci->t != lastType && std::find(types.begin(), types.end(), ci->t) == types.end()) types.push_back(ci->t);
      lastType = ci->t;
      // The common parts (a constant at an index or a field) are answered
      // here; only the others go through the stacks.
      for (const initpart& p : ci->inits) {
        const offset* o = p.first;
        if (auto x = dyn_cast<Index>(o); x && plainConstant(x->index) && isa<NoOffset>(x->rest)) {
        } else if (auto fl = dyn_cast<Field>(o); fl && isa<NoOffset>(fl->rest)) {
        } else {
          offs.push_back(o);
        }
        auto si = dyn_cast<SingleInit>(p.second);
        if (!si || !plainConstant(si->e)) inits.push_back(p.second);
      }
    }
  }
  return true;
}

class cleanCpsTypes : public nopZopVisitor {
 public:
  // The typedef is looked up only at the first replacement, so a file
  // without cps function types left needs none.
  explicit cleanCpsTypes(file* f) : functionType_(findTypedef("tav_function", f)) {}

  visitAction<const typ*> vtype(const typ* t) override {
    if (isa<TFun>(t) && isCpsType(t)) return ChangeTo(functionType_());
    return DoChildren;
  }

  visitAction<attributes> vattr(const attribute* a) override {
    if (a->name == "cps") return ChangeTo(attributes{});
    return DoChildren;
  }

  visitAction<const init*> vinit(varinfo*, const initOffset&, const init* i) override {
    std::vector<const typ*> types;
    if (!onlyCompoundTypes(i, types)) return DoChildren;
    for (const typ* t : types)
      if (visitZopType(*this, t) != t) return DoChildren;
    return SkipChildren;
  }

 private:
  std::function<const typ*()> functionType_;
};

}  // namespace

void stageCleanCpsTypes(file* f) {
  cleanCpsTypes c(f);
  visitZopFile(c, f);
}

}  // namespace Tav
