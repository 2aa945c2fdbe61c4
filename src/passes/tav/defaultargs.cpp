// Default arguments of the blocking primitives: "tav_io_wait" and
// "tav_sleep" may leave out their condition variable (and "tav_sleep" its
// microseconds), and "tav_wait" with a timeout is a sleep on the condition
// variable. Every later stage sees the full three-argument forms.
#include "passes/tav/internal.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Tav {

namespace {

class addDefaultArgs : public mynopZopVisitor {
 public:
  // Calls stand only in function bodies.
  Zop::visitAction<Zop::globalList> vglob(const Zop::global* g) override { return onlyFunctions(g); }
  explicit addDefaultArgs(Zop::file* f) : condvarType(findTypedef("tav_condvar", f)), tavSleep(findFunction("tav_sleep", f)) {}

  // (tav_condvar *)(void *)0, new for every call that needs it.
  const Zop::exp* condvar_null_ptr() {
    const Zop::exp* zero = Zop::kintegerZopint(Zop::IInt, Zopint::zopint(0));
    const Zop::exp* vp = Zop::mkCastT(zero, Zop::typeOf(zero), Zop::voidPtrType);
    return Zop::mkCastT(vp, Zop::voidPtrType, Zop::mk<Zop::TPtr>(condvarType()));
  }

  Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override {
    auto c = Zop::dyn_cast<Zop::Call>(i);
    if (!c) return Zop::SkipChildren;
    auto fl = Zop::dyn_cast<Zop::Lval>(c->fn);
    if (!fl) return Zop::SkipChildren;
    auto host = Zop::dyn_cast<Zop::Var>(fl->lv->host);
    if (!host || !Zop::isa<Zop::NoOffset>(fl->lv->off)) return Zop::SkipChildren;
    const std::string& name = host->v->vname;
    const auto& a = c->args;
    const Zop::exp* fn = c->fn;
    std::vector<const Zop::exp*> args;
    if (name == "tav_io_wait" && a.size() == 2) {
      args = {a[0], a[1], condvar_null_ptr()};
    } else if (name == "tav_sleep" && a.size() == 1) {
      args = {a[0], Zop::zeroExp, condvar_null_ptr()};
    } else if (name == "tav_sleep" && a.size() == 2) {
      args = {a[0], a[1], condvar_null_ptr()};
    } else if (name == "tav_wait" && (a.size() == 2 || a.size() == 3)) {
      fn = Zop::mk<Zop::Lval>(Zop::var(tavSleep()));
      args = {a[1], a.size() == 3 ? a[2] : Zop::zeroExp, a[0]};
    } else {
      return Zop::SkipChildren;
    }
    return Zop::ChangeTo(Zop::instrList{Zop::mk<Zop::Call>(c->result, fn, std::move(args), c->loc)});
  }

 private:
  std::function<const Zop::typ*()> condvarType;
  std::function<Zop::varinfo*()> tavSleep;
};

}  // namespace

bool hasDefaultArguments(const std::string& name) {
  return name == "tav_io_wait" || name == "tav_sleep" || name == "tav_wait";
}

void stageDefaultArgs(Zop::file* f) {
  addDefaultArgs v(f);
  Zop::visitZopFileSameGlobals(v, f);
}

}  // namespace Tav
