// Stage "Handle assignment cps return values": the value of a cps call lands
// in a plain local of the function's own return type, since the conversion
// later patches the returned bytes straight into the caller's frame slot of
// that variable.
#include "errormsg.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/typesig.h"

namespace Tav {

using namespace Zop;

bool sameTypeNoAttrs(const typ* a, const typ* b) {
  auto none = [](const attributes&) { return attributes{}; };
  return equal(typeSigWithAttrs(none, a), typeSigWithAttrs(none, b));
}

namespace {

bool isVoidResult(const typ* t) { return sameTypeNoAttrs(t, voidType); }

class cpsReturnValues : public enclosingFunction {
 public:
  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }
  cpsReturnValues() : enclosingFunction(dummyFunDec) {}

  visitAction<instrList> vinst(const instr* i) override {
    auto c = dyn_cast<Call>(i);
    if (!c || !is_cps_exp(c->fn)) return SkipChildren;
    const typ* ret = splitFunctionType(typeOf(c->fn)).ret;
    bool isVoid = isVoidResult(ret);
    if (c->result) {
      if (isVoid) {
        Errormsg::bug("Assignment of a function returning void: %a", Pretty::A(d_instr, i));
        Errormsg::s();
      }
      const lval* lv = c->result;
      auto h = dyn_cast<Var>(lv->host);
      // A variable of another type would receive the raw bytes of the
      // returned value: it goes through a temporary and a conversion too.
      if (h && lv->off->kind == offset::NoOffset && !h->v->vglob && h->v->vstorage != Static &&
          sameTypeNoAttrs(h->v->vtype, ret))
        return SkipChildren;
      varinfo* t = temp(ret);
      const exp* val = mkCastT(mk<Lval>(var(t)), t->vtype, typeOfLval(lv));
      return ChangeTo(instrList{mk<Call>(var(t), c->fn, c->args, c->loc), mk<Assign>(lv, val, c->loc)});
    }
    if (isVoid || opts.useEnvironments) return SkipChildren;
    varinfo* t = temp(ret);
    t->vattr = {mk<attribute>("unused")};
    if (Trace::traceActive("tav"))
      Trace::trace("tav", Pretty::dprintf("Ignoring a cps return value: %a\n", Pretty::A(d_instr, i)));
    return ChangeTo(instrList{mk<Call>(var(t), c->fn, c->args, c->loc)});
  }

 private:
  // The mark that makes the function cps says nothing about the value.
  varinfo* temp(const typ* ret) { return makeTempVar(ef, typeRemoveAttributes({"cps"}, ret)); }
};

}  // namespace

void stageCpsReturnValues(Zop::file* f) {
  cpsReturnValues v;
  Zop::visitZopFileSameGlobals(v, f);
}

}  // namespace Tav
