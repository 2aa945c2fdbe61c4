// Stage "Remove nasty expressions": the arguments of a cps call that read a
// global or go through a pointer are evaluated into locals just before the
// call, so that the call's arguments depend only on the caller's own frame.
#include <stdexcept>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "trace.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Tav {

using namespace Zop;

namespace {

// Stops at the first global or dereference of the expressions it visits.
// Most cps calls of a program pass a global or a field through a pointer,
// so finding one is the common case: a flag, not an exception, ends the
// search (unwinding cost thousands of instructions per call).
class nastyFinder : public nopZopVisitor {
 public:
  bool found = false;
  visitAction<const exp*> vexpr(const exp*) override {
    if (found) return SkipChildren;
    return DoChildren;
  }
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (found) return SkipChildren;
    if (v->vglob) {
      found = true;
      return SkipChildren;
    }
    tavAssert(opts.useEnvironments || !must_be_boxed(v), "a boxed variable is reached only through its cell");
    return DoChildren;
  }
  visitAction<const lval*> vlval(const lval* lv) override {
    if (found || lv->host->kind == lhost::Mem) {
      found = true;
      return SkipChildren;
    }
    return DoChildren;
  }
};

// Whether any of the expressions names a global or goes through a pointer.
bool containsNasty(const std::vector<const exp*>& args) {
  nastyFinder v;
  for (const exp* e : args) {
    visitZopExpr(v, e);
    if (v.found) return true;
  }
  return false;
}

class removeNastyExpressions : public enclosingFunction {
 public:
  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }
  removeNastyExpressions() : enclosingFunction(dummyFunDec) {}

  visitAction<instrList> vinst(const instr* i) override {
    auto c = dyn_cast<Call>(i);
    if (!c || !is_cps_exp(c->fn)) return SkipChildren;
    if (!containsNasty(c->args)) return SkipChildren;
    if (Trace::traceActive("tav"))
      Trace::trace("tav", Pretty::dprintf("nasty variables in function call: %a\n", Pretty::A(d_exp, c->fn)));
    try {
      auto [assigns, args] = rebind(ef, typeOf(c->fn), c->args);
      assigns.push_back(mk<Call>(c->result, c->fn, std::move(args), c->loc));
      return ChangeTo(std::move(assigns));
    } catch (const std::length_error&) {
      Errormsg::error("%a: wrong number of arguments in function call: %a", Pretty::A(d_loc, currentLoc),
                      Pretty::A(d_exp, c->fn));
      Errormsg::s();
    }
  }
};

}  // namespace

std::pair<std::vector<const instr*>, std::vector<const exp*>> rebind(fundec* fd, const typ* t,
                                                                     const std::vector<const exp*>& args) {
  auto ft = dyn_cast<TFun>(unrollType(t));
  tavAssert(ft != nullptr, "a called function has a function type");
  const std::vector<funarg>& params = argsToList(ft->args);
  std::vector<varinfo*> temps;
  temps.reserve(params.size());
  // A parameter without a name still gives its temporary a readable prefix.
  for (const funarg& p : params)
    temps.push_back(makeTempVar(fd, p.type, true, p.name.empty() ? std::string_view("__tav_arg") : p.name));
  if (temps.size() != args.size()) throw std::length_error("argument count");
  std::vector<const instr*> assigns;
  std::vector<const exp*> reads;
  for (std::size_t k = 0; k < temps.size(); ++k) {
    assigns.push_back(mk<Assign>(var(temps[k]), mkCastT(args[k], typeOf(args[k]), temps[k]->vtype), unknownLoc));
    reads.push_back(mk<Lval>(var(temps[k])));
  }
  return {std::move(assigns), std::move(reads)};
}

void stageNastyExpressions(Zop::file* f) {
  removeNastyExpressions v;
  Zop::visitZopFileSameGlobals(v, f);
}

}  // namespace Tav
