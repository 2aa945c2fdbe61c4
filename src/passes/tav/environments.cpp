// Environments ("--etav"): every formal and local of a cps function lives in
// one heap block, and value-returning cps functions store their result
// through an address their caller passes first.
//
// "Adding an empty environment with frees and mallocs" gives each cps
// definition its environment pointer "tav_env" (freed before each return)
// and moves results to "tav_ret_addr"; "Filling environments", after the
// marking, gives the environment its struct and routes every use of a
// variable, nested functions included, through it.
#include <algorithm>
#include <set>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Tav {

using namespace Zop;


namespace {

bool notVoid(const typ* t) { return t->kind != typ::TVoid; }

// The returns of a function free its environment first; a returned value
// goes through the caller's result address, when there is one.
class freeAdder : public mynopZopVisitor {
 public:
  freeAdder(const instr* fr, varinfo* ra, const exp* np) : freeInstr(fr), retAddr(ra), nullPtr(np) {}
  visitAction<stmt*> vstmt(stmt* s) override {
    auto r = dyn_cast<Return>(s->skind);
    if (!r) return DoChildren;
    std::vector<stmt*> body;
    if (r->e) {
      tavAssert(retAddr != nullptr, "a cps function returning a value has a result address");
      const exp* addr = mk<Lval>(var(retAddr));
      // Compared as pointer-sized integers, as elaboration compares
      // pointers; the value converted to the target, which has no cps mark.
      const exp* cond = mk<BinOp>(Ne, mkCastT(addr, retAddr->vtype, pointerSizedUIntType),
                                  mkCastT(nullPtr, voidPtrType, pointerSizedUIntType), intType);
      const lval* target = mkMem(addr, noOffset());
      const exp* value = mkCastT(r->e, typeOf(r->e), typeOfLval(target));
      block* store = mkBlock({mkStmtOneInstr(mk<Assign>(target, value, r->loc))});
      body.push_back(mkStmt(mk<If>(cond, store, mkBlock({}), unknownLoc)));
    }
    body.push_back(mkStmtOneInstr(freeInstr));
    body.push_back(mkStmt(mk<Return>(nullptr, r->loc)));
    s->skind = mk<Block>(mkBlock(std::move(body)));
    return SkipChildren;
  }

 private:
  const instr* freeInstr;
  varinfo* retAddr;
  const exp* nullPtr;
};

bool endsInBitField(const offset* o) {
  const fieldinfo* last = nullptr;
  for (;;) {
    if (auto f = dyn_cast<Field>(o)) {
      last = f->fi;
      o = f->rest;
    } else if (auto ix = dyn_cast<Index>(o)) {
      last = nullptr;
      o = ix->rest;
    } else {
      return last && last->fwidth.has_value();
    }
  }
}

class addEnvStruct : public mynopZopVisitor {
 public:
  explicit addEnvStruct(file* fl)
      : freeExp(freeFunction(fl)), nullPtr(mkCastT(integer(0), intType, voidPtrType)) {}

  visitAction<globalList> vglob(const global* g) override {
    if (auto d = dyn_cast<GVarDecl>(g)) {
      varinfo* v = d->v;
      // A prototype without a storage class is extern, as in C: the calls
      // of a function defined elsewhere must match its changed type.
      auto ft = dyn_cast<TFun>(v->vtype);
      if (ft && (v->vstorage == Extern || v->vstorage == NoStorage) && notVoid(ft->ret) && isCpsType(v->vtype))
        changeType(v, ft);
      return SkipChildren;
    }
    auto gf = dyn_cast<GFun>(g);
    if (!gf) return SkipChildren;
    fundec* f = gf->fd;
    auto ft = dyn_cast<TFun>(f->sfunvar->vtype);
    if (!ft || !isCpsType(f->sfunvar->vtype)) return DoChildren;
    varinfo* env = makeLocalVar(f, "tav_env", mk<TPtr>(voidPtrType));
    run().tables.envTable[f] = env;
    varinfo* retAddr = nullptr;
    // A prototype before the definition may have changed the type already;
    // the formal is still to be made.
    if (notVoid(ft->ret) || hasBeenModified(f->sfunvar)) {
      const typ* addrType = notVoid(ft->ret) ? changeType(f->sfunvar, ft) : argsToList(ft->args).front().type;
      retAddr = makeFormalVar(f, "tav_ret_addr", addrType, "^");
    }
    const instr* fr =
        mk<Call>(nullptr, freeExp, std::vector<const exp*>{mkCastT(mk<Lval>(var(env)), env->vtype, voidPtrType)},
                 unknownLoc);
    freeAdder frees(fr, retAddr, nullPtr);
    for (stmt*& s : f->sbody->bstmts) s = visitZopStmt(frees, s);
    return DoChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    auto c = dyn_cast<Call>(i);
    if (!c) return DoChildren;
    varinfo* f = directCallee(c->fn);
    if (f && isCpsType(f->vtype)) {
      if (c->result) return ChangeTo(withResultAddress(c));
      // A function returning void through a typedef of its type takes no
      // result address either.
      auto ft = dyn_cast<TFun>(unrollType(f->vtype));
      if (ft && ft->ret->kind == typ::TVoid && !hasBeenModified(f)) return DoChildren;
      return ChangeTo(prepend(c, resultAddress(c, nullPtr)));
    }
    if (!is_cps_exp(c->fn)) return DoChildren;
    if (c->result) return ChangeTo(withResultAddress(c));
    auto ft = dyn_cast<TFun>(unrollType(typeOf(c->fn)));
    if (ft && ft->ret->kind == typ::TVoid) return DoChildren;
    return ChangeTo(prepend(c, resultAddress(c, nullPtr)));
  }

 private:
  // The value-returning cps function v returns nothing and takes the result
  // address first; the address's type.
  const typ* changeType(varinfo* v, const TFun* ft) {
    // The callee stores through the address: what it points to must be
    // assignable.
    const typ* addrType = mk<TPtr>(stripConstLocalType(typeRemoveAttributes({"cps"}, ft->ret)));
    std::vector<funarg> args{{"tav_ret_addr", addrType, {}}};
    for (const funarg& a : argsToList(ft->args)) args.push_back(a);
    v->vtype = mk<TFun>(voidType, std::move(args), ft->isva, ft->attrs);
    set_cps(v, true);
    modified.insert(v->vid);
    return addrType;
  }
  bool hasBeenModified(const varinfo* v) const { return modified.count(v->vid) != 0; }

  static instrList prepend(const Call* c, const exp* first) {
    std::vector<const exp*> args{first};
    args.insert(args.end(), c->args.begin(), c->args.end());
    return {mk<Call>(nullptr, c->fn, std::move(args), c->loc)};
  }

  // The callee stores its result through the address of the lvalue. One of
  // another type than the returned value would receive raw bytes: a
  // temporary of the return type takes the value, then a conversion.
  instrList withResultAddress(const Call* c) {
    const typ* value = valueType(c);
    // A bit-field has no address: it takes the value from a temporary too.
    if (value->kind == typ::TVoid || current == nullptr ||
        (sameTypeNoAttrs(value, typeOfLval(c->result)) && !endsInBitField(c->result->off)))
      return prepend(c, resultAddress(c, mkAddrOf(c->result)));
    varinfo* t = makeTempVar(current, stripConstLocalType(typeRemoveAttributes({"cps"}, value)));
    instrList out = prepend(c, resultAddress(c, mkAddrOf(var(t))));
    out.push_back(mk<Assign>(c->result, mkCastT(mk<Lval>(var(t)), t->vtype, typeOfLval(c->result)), c->loc));
    return out;
  }
  // The first argument in the type of the callee's result address (a
  // function whose type is still to change, or a pointer, takes the type
  // the change gives).
  const exp* resultAddress(const Call* c, const exp* addr) const {
    const typ* want = mk<TPtr>(stripConstLocalType(typeRemoveAttributes({"cps"}, valueType(c))));
    if (varinfo* f = directCallee(c->fn); f && hasBeenModified(f)) want = argsToList(cast<TFun>(f->vtype)->args).front().type;
    return mkCastT(addr, typeOf(addr), want);
  }
  // What the callee returns: for a function whose type this stage already
  // changed, what its result address points to.
  const typ* valueType(const Call* c) const {
    const typ* ret = splitFunctionType(typeOf(c->fn)).ret;
    varinfo* f = directCallee(c->fn);
    if (ret->kind != typ::TVoid || !f || !hasBeenModified(f)) return ret;
    return cast<TPtr>(unrollType(argsToList(cast<TFun>(f->vtype)->args).front().type))->base;
  }

 public:
  visitAction<fundec*> vfunc(fundec* f) override {
    fundec* saved = current;
    current = f;
    return ChangeVisitPost(f, [this, saved](fundec* r) {
      current = saved;
      return r;
    });
  }

 private:
  const exp* freeExp;
  const exp* nullPtr;
  std::set<int> modified;  // vids of the functions whose type changed here
  fundec* current = nullptr;
};

// ---------------------------------------------------------------------------
// Filling environments

fieldinfo* safeGetCompField(compinfo* ci, const std::string& name) {
  try {
    return getCompField(ci, name);
  } catch (const Errormsg::NotFound&) {
    Errormsg::bug("getCompField %s %s failed (%s)\n", ci->cname, name, "not found");
  } catch (...) {
    Errormsg::bug("getCompField %s %s failed (%s)\n", ci->cname, name, "unknown error");
  }
  Errormsg::s();
}

// Each use of an environment variable becomes a field access through env;
// nested functions are entered (their uses of the enclosing variables too).
class structAccess : public nopZopVisitor {
 public:
  structAccess(varinfo* e, const std::map<int, fieldinfo*>& fs) : env(e), fields(fs) {}
  visitAction<const lval*> vlval(const lval* lv) override {
    auto h = dyn_cast<Var>(lv->host);
    if (!h) return DoChildren;
    auto it = fields.find(h->v->vid);
    if (it == fields.end()) return DoChildren;
    fieldinfo* fi = it->second;
    varinfo* e = env;
    return ChangeVisitPost(lv, [e, fi](const lval* r) { return mkMem(mk<Lval>(var(e)), mk<Field>(fi, r->off)); });
  }

 private:
  varinfo* env;
  const std::map<int, fieldinfo*>& fields;
};

class funIdFinder : public mynopZopVisitor {
 public:
  visitAction<stmt*> vstmt(stmt* s) override {
    if (auto tf = dyn_cast<TavFun>(s->skind)) ids.insert(tf->fd->sfunvar->vid);
    return DoChildren;
  }
  std::set<int> ids;
};

// The calls of nested functions pass the environment.
class argAdder : public mynopZopVisitor {
 public:
  argAdder(varinfo* e, const std::set<int>& ids) : env(e), ours(ids) {}
  visitAction<instrList> vinst(const instr* i) override {
    auto c = dyn_cast<Call>(i);
    if (!c) return DoChildren;
    varinfo* f = directCallee(c->fn);
    if (!f || ours.count(f->vid) == 0) return SkipChildren;
    if (!c->args.empty()) {
      Errormsg::bug("arg list should be empty: %a", Pretty::A(d_instr, i));
      Errormsg::s();
    }
    return ChangeTo(instrList{mk<Call>(c->result, c->fn, std::vector<const exp*>{mk<Lval>(var(env))}, c->loc)});
  }

 private:
  varinfo* env;
  const std::set<int>& ours;
};

class variableReplacer : public mynopZopVisitor {
 public:
  variableReplacer(varinfo* o, varinfo* n) : from(o), to(n) {}
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (v->vid == from->vid) return ChangeTo(to);
    return SkipChildren;
  }
  visitAction<stmt*> vstmt(stmt* s) override {
    if (s->skind->kind == stmtkind::TavFun) return SkipChildren;
    return DoChildren;
  }

 private:
  varinfo* from;
  varinfo* to;
};

// Each nested function takes the environment as its one parameter and
// refers to its own formal, not to the enclosing function's variable.
class paramAdder : public mynopZopVisitor {
 public:
  explicit paramAdder(varinfo* e) : env(e) {}
  visitAction<stmt*> vstmt(stmt* s) override {
    auto tf = dyn_cast<TavFun>(s->skind);
    if (!tf) return DoChildren;
    fundec* g = tf->fd;
    if (!g->sformals.empty()) {
      Errormsg::bug("formals should be empty: %a", Pretty::A(dn_stmt, s));
      Errormsg::s();
    }
    varinfo* formal = makeFormalVar(g, "tav_env", env->vtype);
    variableReplacer rep(env, formal);
    for (stmt*& b : g->sbody->bstmts) b = visitZopStmt(rep, b);
    return DoChildren;
  }

 private:
  varinfo* env;
};

// The alignment an environment needs: the most any of the function's
// variables asks for (locals and formals alike become its fields).
int envAlignment(const fundec* f) {
  int align = 0;
  for (const varinfo* v : f->slocals) align = std::max(align, askedAlignment(v->vattr));
  for (const varinfo* v : f->sformals) align = std::max(align, askedAlignment(v->vattr));
  return align;
}

class createEnv2 : public mynopZopVisitor {
 public:
  // aligned_alloc is declared now, if some cps function's environment
  // needs it: a declaration added while the globals are visited would be
  // lost.
  explicit createEnv2(file* fl) : mallocExp(mallocFunction(fl)) {
    for (const global* g : fl->globals)
      if (auto gf = dyn_cast<GFun>(g); gf && isCpsType(gf->fd->sfunvar->vtype) && envAlignment(gf->fd) > 16) {
        alignedAlloc = alignedAllocFunction(fl);
        break;
      }
  }

  visitAction<globalList> vglob(const global* g) override {
    auto gf = dyn_cast<GFun>(g);
    if (!gf) return SkipChildren;
    fundec* f = gf->fd;
    if (f->sfunvar->vtype->kind != typ::TFun || !isCpsType(f->sfunvar->vtype)) return SkipChildren;
    auto found = run().tables.envTable.find(f);
    varinfo* env = found == run().tables.envTable.end() ? nullptr : found->second;
    if (!env) {
      Errormsg::bug("Env2: missmatching env for function %s", f->sfunvar->vname);
      Errormsg::s();
    }
    std::vector<varinfo*> vars;
    for (auto it = f->slocals.rbegin(); it != f->slocals.rend(); ++it)
      if ((*it)->vid != env->vid) vars.push_back(*it);
    vars.insert(vars.end(), f->sformals.begin(), f->sformals.end());
    f->slocals = {env};

    compinfo* ci = mkCompInfo(
        true, f->sfunvar->vname + "_env",
        [&](compinfo*) {
          std::vector<fieldDesc> fs;
          // The fields are assigned (a formal's too, in the prologue).
          // A field keeps the alignment its variable asked for.
          for (varinfo* v : vars) {
            attributes fa = filterAttributes("aligned", v->vattr);
            fs.emplace_back(v->vname, stripConstLocalType(v->vtype), std::nullopt, fa, unknownLoc);
          }
          return fs;
        },
        {});
    env->vtype = mk<TPtr>(mk<TComp>(ci));
    std::map<int, fieldinfo*> fields;
    for (std::size_t k = 0; k < vars.size(); ++k) fields[vars[k]->vid] = ci->cfields[k];

    const exp* envRead = mk<Lval>(var(env));
    const exp* envSize = mk<SizeOf>(typeOfLval(mkMem(envRead, noOffset())));
    int align = 0;
    for (varinfo* v : vars) align = std::max(align, askedAlignment(v->vattr));
    tavAssert(align <= 16 || alignedAlloc, "aligned_alloc is declared before the environments are filled");
    std::vector<const instr*> prologue{
        align > 16 ? mk<Call>(var(env), alignedAlloc,
                              std::vector<const exp*>{mkCastT(integer(align), intType, sizeofType), alignedSize(align, envSize)},
                              unknownLoc)
                   : mk<Call>(var(env), mallocExp, std::vector<const exp*>{envSize}, unknownLoc)};
    for (varinfo* a : f->sformals)
      prologue.push_back(mk<Assign>(mkMem(envRead, mk<Field>(safeGetCompField(ci, a->vname), noOffset())),
                                    mk<Lval>(var(a)), unknownLoc));

    structAccess access(env, fields);
    funIdFinder finder;
    std::vector<stmt*> body;
    for (stmt* s : f->sbody->bstmts) body.push_back(visitZopStmt(finder, visitZopStmt(access, s)));
    argAdder args(env, finder.ids);
    paramAdder params(env);
    for (stmt*& s : body) s = visitZopStmt(params, visitZopStmt(args, s));
    body.insert(body.begin(), mkStmt(mk<Instr>(std::move(prologue))));
    f->sbody->bstmts = std::move(body);
    // The environment's struct points at its function.
    return ChangeTo(globalList{mk<GCompDef>(ci, gf->loc), g});
  }

 private:
  const exp* mallocExp;
  const exp* alignedAlloc = nullptr;
};

}  // namespace

void stageAddEnvironment(Zop::file* f) {
  addEnvStruct v(f);
  Zop::visitZopFileSameGlobals(v, f);
}

void stageFillEnvironments(Zop::file* f) {
  createEnv2 v(f);
  Zop::visitZopFile(v, f);
}

}  // namespace Tav
