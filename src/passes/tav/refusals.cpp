// What the translation cannot give a meaning in a cps function, refused
// with a located error before any stage changes the code: a variadic cps
// function (its frame has a field per parameter, and a va_list would point
// into the stack of a step that has returned), a call of a cps function
// with more arguments than its type names (an unprototyped or variadic
// one), and stack storage of a variable length (a variable-length array or
// alloca), which lives on the stack of one step and is gone when the thread
// resumes.
#include <string>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "zop/diag.h"
#include "zop/typequery.h"

namespace Tav {

namespace {

bool isStackAlloc(const Zop::exp* fn) {
  auto l = Zop::dyn_cast<Zop::Lval>(fn);
  if (!l) return false;
  auto v = Zop::dyn_cast<Zop::Var>(l->lv->host);
  if (!v || !Zop::isa<Zop::NoOffset>(l->lv->off)) return false;
  const std::string& n = v->v->vname;
  return n == "__builtin_alloca" || n == "alloca" || n == "__builtin_alloca_with_align";
}

class refuser : public mynopZopVisitor {
 public:
  Zop::visitAction<Zop::globalList> vglob(const Zop::global* g) override {
    auto gf = Zop::dyn_cast<Zop::GFun>(g);
    if (!gf) return Zop::SkipChildren;
    check(gf->fd, gf->loc);
    return Zop::DoChildren;
  }

  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    auto tf = Zop::dyn_cast<Zop::TavFun>(s->skind);
    if (!tf) return Zop::DoChildren;
    check(tf->fd, tf->loc);
    bool saved = inCps;
    inCps = isCpsType(tf->fd->sfunvar->vtype);
    Zop::visitZopBlock(*this, tf->fd->sbody);
    inCps = saved;
    return Zop::SkipChildren;
  }

  Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override {
    auto c = Zop::dyn_cast<Zop::Call>(i);
    if (!c) return Zop::SkipChildren;
    if (inCps && isStackAlloc(c->fn))
      stop(c->loc, "variable-length arrays and alloca are not supported in cps functions");
    const Zop::typ* ft = Zop::unrollType(Zop::typeOf(c->fn));
    auto t = Zop::dyn_cast<Zop::TFun>(ft);
    if (t && isCpsType(ft)) {
      std::size_t named = t->args ? t->args->size() : 0;
      if (c->args.size() > named)
        stop(c->loc, t->args ? "a cps function called with more arguments than it names"
                             : "a cps function without a prototype called with arguments");
    }
    return Zop::SkipChildren;
  }

 private:
  void check(Zop::fundec* fd, Zop::location loc) {
    const Zop::typ* ft = Zop::unrollType(fd->sfunvar->vtype);
    auto t = Zop::dyn_cast<Zop::TFun>(ft);
    inCps = t && isCpsType(ft);
    if (inCps && t->isva) stop(loc, "variadic cps function " + fd->sfunvar->vname + " is not supported");
  }
  [[noreturn]] static void stop(Zop::location loc, const std::string& msg) {
    Zop::errorLoc(loc, "%s", msg);
    Errormsg::s();
  }
  bool inCps = false;
};

}  // namespace

void refuseUnsupported(Zop::file* f) {
  refuser r;
  Zop::visitZopFileSameGlobals(r, f);
}

}  // namespace Tav
