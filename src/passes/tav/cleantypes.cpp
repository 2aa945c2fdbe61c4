// Stage "Clean CPS types": after the conversion no trace of the cps mark may
// reach the C compiler. A function type that is still cps (that of a
// pointer to a cps function, a cast, a field) becomes the run-time
// library's typedef tav_function, and every attribute "cps" left anywhere
// is dropped.
#include <unordered_map>
#include <vector>

#include "passes/tav/internal.h"

namespace Tav {

using namespace Zop;

namespace {

// A constant that is no enumerator: nothing in it to clean.
bool plainConstant(const exp* e) {
  auto c = dyn_cast<Const>(e);
  return c && !isa<CEnum>(c->c);
}

class cleanCpsTypes : public nopZopVisitor {
 public:
  // The typedef is looked up only at the first replacement, so a file
  // without cps function types left needs none.
  explicit cleanCpsTypes(file* f) : functionType_(findTypedef("tav_function", f)) {}

  // A type's clean form depends on the type alone, and the same type
  // objects stand in most declarations, casts and brace levels of a file:
  // each is cleaned once.
  visitAction<const typ*> vtype(const typ* t) override {
    if (auto it = cleaned_.find(t); it != cleaned_.end()) {
      if (it->second == t) return SkipChildren;
      return ChangeTo(it->second);
    }
    if (isa<TFun>(t) && isCpsType(t)) {
      const typ* r = functionType_();
      cleaned_.emplace(t, r);
      return ChangeTo(r);
    }
    return ChangeVisitPost(t, [this, t](const typ* r) {
      cleaned_.emplace(t, r);
      return r;
    });
  }

  visitAction<attributes> vattr(const attribute* a) override {
    if (a->name == "cps") return ChangeTo(attributes{});
    return DoChildren;
  }

  // An initialiser (the large tables of a program above all) is looked at
  // here first: the types of its brace levels and whatever parts are not
  // plain constants at a constant index or a field are visited, and only
  // when one of them changes is it rebuilt through the engine (which visits
  // those parts again, with the same answers).
  visitAction<const Zop::init*> vinit(varinfo*, const initOffset&, const Zop::init* i) override {
    if (rebuilding_ > 0) return DoChildren;
    if (clean(i)) return SkipChildren;
    ++rebuilding_;
    return ChangeVisitPost(i, [this](const Zop::init* r) {
      --rebuilding_;
      return r;
    });
  }

 private:
  bool clean(const Zop::init* top) {
    todo_.assign(1, top);
    const typ* lastType = nullptr;
    while (!todo_.empty()) {
      const Zop::init* i = todo_.back();
      todo_.pop_back();
      if (auto si = dyn_cast<SingleInit>(i)) {
        if (!plainConstant(si->e) && visitZopExpr(*this, si->e) != si->e) return false;
        continue;
      }
      auto ci = cast<CompoundInit>(i);
      if (ci->t != lastType && visitZopType(*this, ci->t) != ci->t) return false;
      lastType = ci->t;
      for (const initpart& p : ci->inits) {
        const offset* o = p.first;
        auto x = dyn_cast<Index>(o);
        auto fl = dyn_cast<Field>(o);
        const bool plain = (x && plainConstant(x->index) && isa<NoOffset>(x->rest)) || (fl && isa<NoOffset>(fl->rest));
        if (!plain && visitZopInitOffset(*this, o) != o) return false;
        auto si = dyn_cast<SingleInit>(p.second);
        if (!si || !plainConstant(si->e)) todo_.push_back(p.second);
      }
    }
    return true;
  }

  std::function<const typ*()> functionType_;
  std::unordered_map<const typ*, const typ*> cleaned_;
  int rebuilding_ = 0;  // inside an initialiser the engine rebuilds
  std::vector<const Zop::init*> todo_;
};

}  // namespace

void stageCleanCpsTypes(file* f) {
  cleanCpsTypes c(f);
  visitZopFile(c, f);
}

}  // namespace Tav
