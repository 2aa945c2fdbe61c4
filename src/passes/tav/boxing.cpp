// Stage "Avoid ampersand": the boxed locals and formals of each cps function
// move into heap cells allocated when the function starts and freed before
// each return, so that an address kept across a suspension stays valid once
// the function's frame has become a continuation.
#include <algorithm>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Tav {

using namespace Zop;

const exp* mallocFunction(file* f) {
  varinfo* v = findOrCreateFunc(f, "malloc", mk<TFun>(voidPtrType, std::vector<funarg>{{"size", sizeofType, {}}}, false));
  return mk<Lval>(var(v));
}

const exp* freeFunction(file* f) {
  varinfo* v = findOrCreateFunc(f, "free", mk<TFun>(voidType, std::vector<funarg>{{"ptr", voidPtrType, {}}}, false));
  return mk<Lval>(var(v));
}

namespace {

// (boxed variable, the pointer to its cell); the pointer is the variable
// itself for a local, a new local for a formal.
using replacement = std::vector<std::pair<varinfo*, varinfo*>>;

varinfo* partner(const replacement& l, const varinfo* v) {
  for (auto& [b, p] : l)
    if (b == v) return p;
  tavAssert(false, "a boxed variable has a cell");
  return nullptr;
}

// Every use of a boxed variable goes through its cell. Types are entered
// too: a length expression may read a boxed variable.
class starAdder : public nopZopVisitor {
 public:
  explicit starAdder(const replacement& l) : list(l) {}
  visitAction<const lval*> vlval(const lval* lv) override {
    auto h = dyn_cast<Var>(lv->host);
    if (!h || !must_be_boxed(h->v)) return DoChildren;
    varinfo* p = partner(list, h->v);
    return ChangeVisitPost(lv, [p](const lval* r) { return mkMem(mk<Lval>(var(p)), r->off); });
  }
  visitAction<stmt*> vstmt(stmt* s) override {
    tavAssert(s->skind->kind != stmtkind::TavFun, "no nested cps function is left after lambda-lifting");
    return DoChildren;
  }

 private:
  const replacement& list;
};

// Before each return every cell is freed; the returned value is computed
// first, since it may read a cell.
class freeInserter : public mynopZopVisitor {
 public:
  freeInserter(const exp* fr, const replacement& l, const typ* rt, fundec* fd)
      : freeExp(fr), list(l), retType(rt), f(fd) {}
  visitAction<stmt*> vstmt(stmt* s) override {
    tavAssert(s->skind->kind != stmtkind::TavFun, "no nested cps function is left after lambda-lifting");
    auto r = dyn_cast<Return>(s->skind);
    if (!r) return DoChildren;
    std::vector<const instr*> il;
    std::vector<stmt*> body;
    if (r->e) {
      varinfo* t = makeTempVar(f, retType, true, "__retres");
      il.push_back(mk<Assign>(var(t), r->e, r->loc));
      appendFrees(il);
      body = {mkStmt(mk<Instr>(std::move(il))), mkStmt(mk<Return>(mk<Lval>(var(t)), r->loc))};
    } else {
      appendFrees(il);
      body = {mkStmt(mk<Instr>(std::move(il))), mkStmt(mk<Return>(nullptr, r->loc))};
    }
    s->skind = mk<Block>(mkBlock(std::move(body)));
    return SkipChildren;
  }

 private:
  void appendFrees(std::vector<const instr*>& il) const {
    for (auto& [v, p] : list)
      il.push_back(mk<Call>(nullptr, freeExp, std::vector<const exp*>{mkCastT(mk<Lval>(var(p)), p->vtype, voidPtrType)},
                            unknownLoc));
  }
  const exp* freeExp;
  const replacement& list;
  const typ* retType;
  fundec* f;
};

// What malloc is sure to give on the targets the run-time library serves.
constexpr int mallocAlignment = 16;

}  // namespace

int askedAlignment(const attributes& a) {
  int n = 0;
  for (const attribute* at : filterAttributes("aligned", a))
    for (const attrparam* p : at->params)
      if (auto i = dyn_cast<AInt>(p)) n = std::max(n, i->value);
  return n;
}

const exp* alignedAllocFunction(file* f) {
  varinfo* v = findOrCreateFunc(
      f, "aligned_alloc",
      mk<TFun>(voidPtrType, std::vector<funarg>{{"alignment", sizeofType, {}}, {"size", sizeofType, {}}}, false));
  return mk<Lval>(var(v));
}

// aligned_alloc(a, size rounded up to a multiple of a).
const exp* alignedSize(int a, const exp* size) {
  const exp* am1 = mkCastT(integer(a - 1), intType, sizeofType);
  const exp* ac = mkCastT(integer(a), intType, sizeofType);
  const exp* sum = mk<BinOp>(PlusA, size, am1, sizeofType);
  return mk<BinOp>(Mult, mk<BinOp>(Div, sum, ac, sizeofType), ac, sizeofType);
}

namespace {

std::vector<stmt*> malloc_init(const exp* mallocExp, const exp* alignedAlloc, const replacement& l) {
  std::vector<const instr*> allocs, copies;
  for (auto& [v, p] : l) {
    const lval* cell = mkMem(mk<Lval>(var(p)), noOffset());
    const exp* size = mk<SizeOf>(typeOfLval(cell));
    // A local that asks for more alignment than malloc gives keeps it in
    // its box; the pointer that replaces it asks for none.
    int a = askedAlignment(v->vattr);
    if (a > mallocAlignment) {
      p->vattr = dropAttribute("aligned", p->vattr);
      allocs.push_back(mk<Call>(var(p), alignedAlloc,
                                std::vector<const exp*>{mkCastT(integer(a), intType, sizeofType), alignedSize(a, size)},
                                unknownLoc));
      if (v != p) copies.push_back(mk<Assign>(cell, mk<Lval>(var(v)), unknownLoc));
      continue;
    }
    allocs.push_back(mk<Call>(var(p), mallocExp, std::vector<const exp*>{size}, unknownLoc));
    if (v != p) copies.push_back(mk<Assign>(cell, mk<Lval>(var(v)), unknownLoc));
  }
  return {mkStmt(mk<Instr>(std::move(allocs))), mkStmt(mk<Instr>(std::move(copies)))};
}

class avoidAmpersand : public mynopZopVisitor {
 public:
  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }
  explicit avoidAmpersand(file* fl) : file_(fl), mallocExp(mallocFunction(fl)), freeExp(freeFunction(fl)) {}

  visitAction<fundec*> vfunc(fundec* f) override {
    if (!isCpsType(f->sfunvar->vtype)) return SkipChildren;
    auto ft = dyn_cast<TFun>(unrollType(f->sfunvar->vtype));
    if (!ft) {
      Errormsg::bug("Function %s does not have a function type\n", f->sfunvar->vname);
      Errormsg::s();
    }
    std::vector<varinfo*> locals, formals;
    for (varinfo* v : f->slocals)
      if (must_be_boxed(v)) locals.push_back(v);
    for (varinfo* v : f->sformals)
      if (must_be_boxed(v)) formals.push_back(v);
    // A walk of the whole function to check that nothing is amiss: only
    // where something is boxed.
    if (!locals.empty() || !formals.empty())
      for (varinfo* v : freeVariables(f).elements())
        tavAssert(!must_be_boxed(v), "no free variable of a cps function is boxed");

    replacement list;
    // The boxed cell is written once it is allocated: it may not be const.
    for (varinfo* v : locals) {
      v->vtype = mk<TPtr>(stripConstLocalType(v->vtype));
      list.emplace_back(v, v);
    }
    for (varinfo* v : formals) {
      std::string old = v->vname;
      setVarName(v, "__" + old);
      list.emplace_back(v, makeLocalVar(f, old, mk<TPtr>(stripConstLocalType(v->vtype))));
    }
    if (list.empty()) return SkipChildren;
    // The function's type names its parameters: keep it in step with the
    // renamed formals.
    if (!formals.empty()) setFormals(f, f->sformals);

    if (Trace::traceActive("tav")) {
      Trace::trace("tav", Pretty::dprintf("avoidAmpersand: %d\n", static_cast<int>(list.size())));
      for (auto& [v, p] : list)
        Trace::trace("tav", Pretty::dprintf("[amp] %s(%d) -> %s (%d)\n", v->vname, v->vid, p->vname, p->vid));
    }

    starAdder stars(list);
    freeInserter frees(freeExp, list, ft->ret, f);
    const exp* alignedAlloc = nullptr;
    for (auto& [v, p] : list)
      if (askedAlignment(v->vattr) > mallocAlignment && !alignedAlloc) alignedAlloc = alignedAllocFunction(file_);
    std::vector<stmt*> body = malloc_init(mallocExp, alignedAlloc, list);
    for (stmt* s : f->sbody->bstmts) body.push_back(visitZopStmt(frees, visitZopStmt(stars, s)));
    block* nb = mkBlock(std::move(body));
    nb->battrs = f->sbody->battrs;
    f->sbody = nb;
    return SkipChildren;
  }

 private:
  file* file_;
  const exp* mallocExp;
  const exp* freeExp;
};

}  // namespace

void stageAvoidAmpersand(Zop::file* f) {
  avoidAmpersand v(f);
  Zop::visitZopFileSameGlobals(v, f);
}

void declareBoxingFunctions(Zop::file* f) { avoidAmpersand v(f); }

}  // namespace Tav
