#pragma once
// A test-only pass that checks the points-to analysis against a run of the
// program ("--doptrSoundness", after "--doptranal"). Every store of a
// pointer gets a number and, after it, a report of the number and the value
// stored; variables register their address ranges (globals and functions
// when main starts, formals and locals when their function starts), and
// heap blocks are registered with their allocator. The sets the analysis
// gives each numbered lvalue (resolve_lval; "?" when it cannot say) and the
// names of the registered things go to the file named by
// "--ptrSoundness_sets". The run-time side (pta_soundness_rt.c) checks each
// observed target against the stored lvalue's set and counts targets in
// unregistered memory.

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "errormsg.h"
#include "passes/pta/ptranal.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/makers.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace PtaSoundness {

using namespace Zop;

struct Options {
  bool enabled = false;
  std::string setsFile;
};
inline Options opts;

struct hooks {
  varinfo* store;
  varinfo* var;
  varinfo* heap;
  varinfo* fun;
};

inline varinfo* declareHook(file* f, const std::string& name, std::vector<const typ*> args) {
  std::vector<funarg> fa;
  for (const typ* t : args) fa.push_back(funarg{"", t, {}});
  varinfo* v = makeGlobalVar(name, mk<TFun>(voidType, std::move(fa), false));
  v->vstorage = Extern;
  f->globals.insert(f->globals.begin(), mk<GVarDecl>(v, unknownLoc));
  return v;
}

inline const exp* asVoidPtr(const exp* e) { return mk<CastE>(voidPtrType, e); }

inline bool isPointer(const typ* t) { return isa<TPtr>(unrollType(t)); }

class instrumenter : public nopZopVisitor {
 public:
  instrumenter(hooks h, std::FILE* sets) : h_(h), sets_(sets) {}

  visitAction<instrList> vinst(const instr* i) override {
    instrList out{i};
    if (auto a = dyn_cast<Assign>(i)) {
      if (isPointer(typeOfLval(a->lv))) out.push_back(store(a->lv, a->loc));
    } else if (auto c = dyn_cast<Call>(i); c && c->result && isPointer(typeOfLval(c->result))) {
      if (const exp* size = allocSize(c)) {
        varinfo* alloc = cast<Var>(cast<Lval>(c->fn)->lv->host)->v;
        named(alloc);
        out.push_back(call(h_.heap, {integer(alloc->vid), asVoidPtr(mk<Lval>(c->result)), size}, c->loc));
      }
      out.push_back(store(c->result, c->loc));
    }
    return ChangeTo(out);
  }

  visitAction<fundec*> vfunc(fundec* f) override {
    instrList regs;
    if (f->sfunvar->vname == "main") mainFd = f;
    std::vector<varinfo*> vs = f->sformals;
    vs.insert(vs.end(), f->slocals.begin(), f->slocals.end());
    for (varinfo* v : vs) {
      if (v->vstorage == Register) v->vstorage = NoStorage;
      v->vaddrtaken = true;
      regs.push_back(registration(v));
    }
    return ChangeVisitPost(f, [regs](fundec* g) {
      g->sbody->bstmts.insert(g->sbody->bstmts.begin(), mkStmt(mk<Instr>(regs)));
      return g;
    });
  }

  fundec* mainFd = nullptr;
  // Every variable some lvalue may point to, by vid.
  std::unordered_set<int> targets;

  const instr* registration(varinfo* v) {
    named(v);
    if (isFunctionType(unrollType(v->vtype)))
      return call(h_.fun, {integer(v->vid), asVoidPtr(mkAddrOf(var(v)))}, unknownLoc);
    return call(h_.var, {integer(v->vid), asVoidPtr(mkAddrOf(var(v))), mk<SizeOfE>(mk<Lval>(var(v)))},
                unknownLoc);
  }

  void named(varinfo* v) { std::fprintf(sets_, "name %d %s\n", v->vid, v->vname.c_str()); }

 private:
  const instr* call(varinfo* hook, std::vector<const exp*> args, location loc) {
    return mk<Call>(nullptr, mk<Lval>(var(hook)), std::move(args), loc);
  }

  const instr* store(const lval* lv, location loc) {
    const int n = ++count_;
    std::string line = "store " + std::to_string(n) + " " + std::string(loc.file) + ":" + std::to_string(loc.line);
    try {
      for (varinfo* v : Ptranal::resolve_lval(lv)) {
        line += " " + std::to_string(v->vid);
        targets.insert(v->vid);
        named(v);
      }
    } catch (const Ptranal::UnknownLocation&) {
      line += " ?";
    }
    std::fprintf(sets_, "%s\n", line.c_str());
    return call(h_.store, {integer(n), asVoidPtr(mk<Lval>(lv))}, loc);
  }

  // The size of the block an allocation call returns, or null when the call
  // allocates nothing the analysis knows of.
  static const exp* allocSize(const Call* c) {
    auto l = dyn_cast<Lval>(c->fn);
    auto h = l ? dyn_cast<Var>(l->lv->host) : nullptr;
    if (!h) return nullptr;
    const std::string& n = h->v->vname;
    bool known = false;
    for (const std::string& a : Ptranal::state.allocation_functions) known = known || a == n;
    if (!known || c->args.empty()) return nullptr;
    if (n == "calloc" && c->args.size() >= 2)
      return mk<BinOp>(Mult, mkCast(c->args[0], ulongType), mkCast(c->args[1], ulongType), ulongType);
    if (n == "realloc" && c->args.size() >= 2) return mkCast(c->args[1], ulongType);
    return mkCast(c->args[0], ulongType);
  }

  hooks h_;
  std::FILE* sets_;
  int count_ = 0;
};

inline void run(file* f) {
  std::FILE* sets = std::fopen(opts.setsFile.c_str(), "w");
  if (!sets) Errormsg::s(Errormsg::error("cannot write %s", opts.setsFile));
  hooks h;
  h.fun = declareHook(f, "__pta_fun", {intType, voidPtrType});
  h.heap = declareHook(f, "__pta_heap", {intType, voidPtrType, ulongType});
  h.var = declareHook(f, "__pta_var", {intType, voidPtrType, ulongType});
  h.store = declareHook(f, "__pta_store", {intType, voidPtrType});
  instrumenter ins(h, sets);
  visitZopFile(ins, f);
  // Globals and functions register in a function of their own at the end
  // of the file, where all of them are declared, called when main starts.
  // Something only declared registers only when the analysis says a
  // pointer may hold it: its address is then taken by the program anyway,
  // so the reference links.
  instrList regs;
  for (const global* g : f->globals) {
    varinfo* v = nullptr;
    if (auto gv = dyn_cast<GVar>(g)) v = gv->v;
    if (auto gd = dyn_cast<GVarDecl>(g)) v = gd->v;
    if (auto gf = dyn_cast<GFun>(g)) v = gf->fd->sfunvar;
    // The compiler's own functions have no address.
    if (!v || v->vname.rfind("__", 0) == 0) continue;
    if (isa<GVarDecl>(g) && !ins.targets.count(v->vid)) continue;
    // An inline function may have no external definition to take the
    // address of; an allocator names heap blocks, not itself.
    if (v->vinline) continue;
    bool allocator = false;
    for (const std::string& a : Ptranal::state.allocation_functions) allocator = allocator || a == v->vname;
    if (allocator) continue;
    if (auto a = dyn_cast<TArray>(unrollType(v->vtype)); a && !a->len) continue;
    regs.push_back(ins.registration(v));
  }
  std::fclose(sets);
  if (!ins.mainFd) return;
  fundec* reg = emptyFunction("__pta_globals");
  setFunctionType(reg, mk<TFun>(voidType, std::vector<funarg>{}, false));
  reg->sbody = mkBlock({mkStmt(mk<Instr>(regs))});
  f->globals.insert(f->globals.begin(), mk<GVarDecl>(reg->sfunvar, unknownLoc));
  f->globals.push_back(mk<GFun>(reg, unknownLoc));
  ins.mainFd->sbody->bstmts.insert(
      ins.mainFd->sbody->bstmts.begin(),
      mkStmt(mk<Instr>(instrList{mk<Call>(nullptr, mk<Lval>(var(reg->sfunvar)), std::vector<const exp*>{}, unknownLoc)})));
}

inline Zop::feature feature() {
  Zop::feature ft;
  ft.ft_enabled = &opts.enabled;
  ft.ft_name = "ptrSoundness";
  ft.ft_description = "check the points-to analysis against a run (tests only)";
  ft.ft_options = {{"--ptrSoundness_sets", std::function<void(const std::string&)>([](const std::string& s) {
                      opts.setsFile = s;
                    }),
                    " where the instrumented program's expected sets go"}};
  ft.ft_run = run;
  return ft;
}

}  // namespace PtaSoundness
