// Cps function types: the test for the "cps" mark and its setting.
//
// The mark is an attribute "cps" that elaboration leaves where the programmer
// wrote it: on the function type or somewhere on its return type (written
// before the function's name it lands on the return type). The test and the
// strip walk the same places: the function type's own attributes, then the
// return type down to any nested function type, which is a different
// function's business. Argument types never count.
#include "errormsg.h"
#include "passes/tav/internal.h"
#include "zop/attrs.h"
#include "zop/typequery.h"

namespace Tav {

namespace {

// Stops at nested function types; everything else is entered.
Zop::visitAction<const Zop::typ*> returnTypeWalk(const Zop::typ* t) {
  if (Zop::isa<Zop::TFun>(t)) return Zop::SkipChildren;
  return Zop::DoChildren;
}

class cpsFinder : public Zop::nopZopVisitor {
 public:
  bool found = false;
  Zop::visitAction<const Zop::typ*> vtype(const Zop::typ* t) override { return returnTypeWalk(t); }
  Zop::visitAction<Zop::attributes> vattr(const Zop::attribute* a) override {
    if (a->name == "cps") found = true;
    return Zop::SkipChildren;
  }
};

class cpsStripper : public Zop::nopZopVisitor {
 public:
  Zop::visitAction<const Zop::typ*> vtype(const Zop::typ* t) override { return returnTypeWalk(t); }
  Zop::visitAction<Zop::attributes> vattr(const Zop::attribute* a) override {
    if (a->name == "cps") return Zop::ChangeTo(Zop::attributes{});
    return Zop::SkipChildren;
  }
};

}  // namespace

const Zop::typ* visitReturnType(Zop::nopZopVisitor& vis, const Zop::typ* t) {
  const Zop::typ* u = Zop::unrollType(t);
  auto ft = Zop::dyn_cast<Zop::TFun>(u);
  if (!ft) Errormsg::s(Errormsg::bug("visitReturnType called on a non-function type"));
  Zop::attributes a = Zop::visitZopAttributes(vis, ft->attrs);
  const Zop::typ* r = Zop::visitZopType(vis, ft->ret);
  bool sameAttrs = a.size() == ft->attrs.size();
  for (std::size_t i = 0; sameAttrs && i < a.size(); ++i) sameAttrs = a[i] == ft->attrs[i];
  if (r == ft->ret && sameAttrs) return u;
  return Zop::mk<Zop::TFun>(r, ft->args, ft->isva, std::move(a));
}

namespace {

bool marked(const Zop::attributes& as) {
  for (const Zop::attribute* a : as)
    if (a->name == "cps") return true;
  return false;
}

}  // namespace

// Asked for every call, function and type the stages meet: the places the
// finder visits are followed by hand. Only an array length in the return
// type, an expression whose types the finder would also search, takes the
// visitor.
bool isCpsType(const Zop::typ* t) {
  auto ft = Zop::dyn_cast<Zop::TFun>(Zop::unrollType(t));
  if (!ft) Errormsg::s(Errormsg::bug("visitReturnType called on a non-function type"));
  if (marked(ft->attrs)) return true;
  for (const Zop::typ* r = ft->ret;;) {
    if (Zop::isa<Zop::TFun>(r)) return false;
    if (marked(r->attrs)) return true;
    if (auto p = Zop::dyn_cast<Zop::TPtr>(r)) {
      r = p->base;
    } else if (auto a = Zop::dyn_cast<Zop::TArray>(r); a && !a->len) {
      r = a->base;
    } else if (a) {
      cpsFinder f;
      (void)Zop::visitZopType(f, r);
      return f.found;
    } else {
      return false;
    }
  }
}

bool is_cps_exp(const Zop::exp* e) { return isCpsType(Zop::typeOf(e)); }

const Zop::typ* stripCps(const Zop::typ* t) {
  static cpsStripper stripper;  // stateless, so one object serves every call
  return visitReturnType(stripper, t);
}

void set_cps(Zop::varinfo* v, bool cps) {
  Zop::attributes mark;
  if (cps) mark.push_back(Zop::mk<Zop::attribute>("cps"));
  v->vtype = Zop::typeAddAttributes(mark, stripCps(v->vtype));
}

}  // namespace Tav
