// Stage "Initialize ampersand table": which locals of cps functions have
// their address taken where it may be kept after the taking instruction, and
// therefore must live in a heap cell that survives the function's frame.
#include "errormsg.h"
#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/diag.h"
#include "zop/print.h"
#include "zop/typequery.h"

namespace Tav {


void tavAssert(bool cond, const char* what, const char* file, int line) {
  if (cond) return;
  Errormsg::bug("Assertion failed: %s (%s:%d)\n", what, file, line);
  Errormsg::s();
}

void add_amp(Zop::varinfo* v) { run().tables.ampSet.emplace(v->vid, v); }

bool must_be_boxed(const Zop::varinfo* v) { return !v->vglob && run().tables.ampSet.count(v->vid) != 0; }

Zop::varinfo* directCallee(const Zop::exp* fn) {
  auto l = Zop::dyn_cast<Zop::Lval>(fn);
  if (!l || l->lv->off->kind != Zop::offset::NoOffset) return nullptr;
  auto h = Zop::dyn_cast<Zop::Var>(l->lv->host);
  return h ? h->v : nullptr;
}

namespace {

using namespace Zop;

class initAmpSet : public mynopZopVisitor {
 public:
  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }
  visitAction<fundec*> vfunc(fundec* f) override {
    if (!isCpsType(f->sfunvar->vtype)) return SkipChildren;
    if (Trace::traceActive("tav"))
      Trace::trace("tav", Pretty::dprintf("[boxing] %s %d\n", f->sfunvar->vname,
                                          static_cast<int>(f->sformals.size() + f->slocals.size())));
    for (varinfo* v : f->slocals) {
      if (!isArrayType(v->vtype)) continue;
      // An array's elements are reached through pointers made from it at
      // every use, so any of them may be kept: box it whatever the code does.
      if (Trace::traceActive("tav"))
        Trace::trace("tav", Pretty::dprintf("[boxing] boxing array %s unconditionnally\n", v->vname));
      add_amp(v);
    }
    for (varinfo* v : f->sformals) {
      if (isArrayType(v->vtype)) {
        Errormsg::bug("Array found in function parameters, I'm lost!\n");
        Errormsg::s();
      }
    }
    return DoChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    tavAssert(!record && call_name.empty(), "no address is being recorded between instructions");
    if (auto a = dyn_cast<Assign>(i)) {
      record = true;
      visitZopExpr(*this, a->e);
      record = false;
      return SkipChildren;
    }
    if (auto c = dyn_cast<Call>(i)) {
      varinfo* f = directCallee(c->fn);
      bool cps = is_cps_exp(c->fn);
      if (f && !cps) {
        // A safe callee promises not to keep what it is given; any other
        // ordinary function may.
        record = !is_safe(f);
        call_name = f->vname;
      } else {
        record = true;
      }
      for (const exp* e : c->args) visitZopExpr(*this, e);
      record = false;
      call_name.clear();
      return SkipChildren;
    }
    record = true;
    return ChangeVisitPost(instrList{i}, [this](instrList l) {
      record = false;
      return l;
    });
  }

  visitAction<const exp*> vexpr(const exp* e) override {
    auto a = dyn_cast<AddrOf>(e);
    if (!a) return DoChildren;
    auto h = dyn_cast<Var>(a->lv->host);
    if (!h) return DoChildren;
    varinfo* v = h->v;
    bool tr = Trace::traceActive("tav");
    if (record && !v->vglob) {
      if (!call_name.empty()) Zop::warn("boxing %s, consider making %s a safe function.", v->vname, call_name);
      if (tr) Trace::trace("tav", Pretty::dprintf("[boxing] registering %s\n", v->vname));
      add_amp(v);
    } else if (v->vglob) {
      if (tr) Trace::trace("tav", Pretty::dprintf("[boxing] skipped global variable %s (%t).\n", v->vname, d_thisloc));
    } else if (!call_name.empty()) {
      if (tr)
        Trace::trace("tav", Pretty::dprintf("[boxing] skipped %s, because %s is a safe function. (%t)\n", v->vname,
                                            call_name, d_thisloc));
    } else if (tr) {
      Trace::trace("tav",
                   Pretty::dprintf("[boxing] skipped %s because it cannot be retained (%t).\n", v->vname, d_thisloc));
    }
    return DoChildren;
  }

 private:
  bool record = false;    // an address taken now may be kept
  std::string call_name;  // the ordinary callee whose arguments are visited
};

}  // namespace

void stageAmpersandTable(Zop::file* f) {
  initAmpSet v;
  Zop::visitZopFileSameGlobals(v, f);
}

}  // namespace Tav
