// Struct splitting, the second half of the simplification: struct locals
// and formals of a function become one variable per leaf field, field
// accesses of them become accesses of the components, struct assignments
// and struct arguments are expanded field by field, and struct parameters
// of function types are flattened to match.
//
// Only functions that no code outside the file can call change their
// interface: static ones, defined here, not variadic, whose address is never
// taken. Every other function type keeps its struct parameters, and so do
// the types of pointers to functions, so that a call through a pointer and
// the function it reaches agree; such calls pass their struct arguments
// whole.
//
// A variable is kept whole where a component-wise copy would not behave as
// the struct did: its address is taken, it receives a call's result, it is
// converted whole, returned whole, assigned a value that is no lvalue, or
// passed whole to a function that keeps its struct parameters, a nested
// struct of it is used whole, or it has bit-fields (a component variable
// would not wrap as the bit-field does). A formal kept whole still arrives
// as components (the function's type is flattened for every caller alike);
// the struct becomes a local filled from them on entry.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errormsg.h"
#include "passes/simplify.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Simplify {

using namespace Zop;

namespace {

compinfo* structOf(const typ* t) {
  auto c = dyn_cast<TComp>(unrollType(t));
  return c && c->ci->cisstruct ? c->ci : nullptr;
}

bool hasArrayField(const compinfo* ci) {
  for (const fieldinfo* f : ci->cfields)
    if (isArrayType(f->ftype)) return true;
  return false;
}

// A struct field that splitting enters instead of keeping as one component.
compinfo* flattenedStruct(const typ* t) {
  compinfo* ci = structOf(t);
  return ci && !hasArrayField(ci) ? ci : nullptr;
}

struct leafField {
  const offset* path;  // from the outer variable
  fieldinfo* fi;
};

// The leaf fields of t in field order (depth first); none unless t is a
// struct without an array member. Nested structs that hold an array stay one
// leaf, which is logged when asked.
std::vector<leafField> leavesOf(const typ* t, bool logArrays) {
  std::vector<leafField> out;
  compinfo* top = structOf(t);
  if (!top) return out;
  // Nesting of struct fields is real nesting (no struct holds itself), so
  // the walk keeps its own stack of (struct, path, next field).
  struct frame {
    compinfo* ci;
    const offset* path;
    std::size_t next;
  };
  std::vector<frame> stack{{top, noOffset(), 0}};
  while (!stack.empty()) {
    frame& fr = stack.back();
    if (fr.next == fr.ci->cfields.size()) {
      stack.pop_back();
      continue;
    }
    fieldinfo* f = fr.ci->cfields[fr.next++];
    // An unnamed bit-field holds no value and cannot be named.
    if (f->fname == missingFieldName) continue;
    const offset* path = addOffset(mk<Field>(f, noOffset()), fr.path);
    if (compinfo* inner = structOf(f->ftype)) {
      if (!hasArrayField(inner)) {
        stack.push_back({inner, path, 0});
        continue;
      }
      if (logArrays) {
        location where = inner->cfields.empty() ? unknownLoc : inner->cfields.front()->floc;
        Errormsg::log("%a:  Simplify: Not splitting struct %s because one"
                      " of its fields is an array.\n",
                      Pretty::A(d_loc, where), inner->cname);
      }
    }
    out.push_back({path, f});
  }
  // An array component could be neither assigned nor passed by value as the
  // struct is, nor a const one assigned: such a struct stays whole.
  for (const leafField& l : out)
    if (isArrayType(l.fi->ftype) || hasAttribute("const", typeAttrs(l.fi->ftype))) return {};
  return out;
}

bool hasBitFieldLeaf(const typ* t) {
  for (const leafField& l : leavesOf(t, false))
    if (l.fi->fwidth) return true;
  return false;
}

// doit (path, the leaf's name, its type) of every leaf, applied from the
// last leaf to the first; the results in field order.
template <class F>
auto foldStructFields(const typ* t, F&& doit) {
  std::vector<leafField> ls = leavesOf(t, true);
  using R = decltype(doit(ls.front().path, ls.front().fi->fname, ls.front().fi->ftype));
  std::vector<R> out(ls.size());
  for (std::size_t i = ls.size(); i-- > 0;) out[i] = doit(ls[i].path, ls[i].fi->fname, ls[i].fi->ftype);
  return out;
}

bool isVar(const lval* lv) { return lv->host->kind == lhost::Var && lv->off->kind == offset::NoOffset; }

varinfo* wholeVar(const exp* e) {
  auto l = dyn_cast<Lval>(e);
  if (!l || !isVar(l->lv)) return nullptr;
  return cast<Var>(l->lv->host)->v;
}

// Whether off, from a variable of type t, stops at a struct that splitting
// enters: such a use needs the struct whole, which no component is.
bool namesNestedAggregate(const typ* t, const offset* off) {
  if (off->kind == offset::NoOffset || !structOf(t)) return false;
  for (const offset* o = off; o->kind != offset::NoOffset;) {
    auto f = dyn_cast<Field>(o);
    if (!f || !flattenedStruct(f->fi->ftype)) return false;  // inside a leaf
    o = f->rest;
  }
  return true;
}

// Why each variable of the current function is kept whole, by name.
using nameSet = std::map<std::string, const char*>;

void keepWhole(nameSet& s, const varinfo* v, const char* why) { s.emplace(v->vname, why); }

// Whether a call passes its struct arguments as components: only a direct
// call of a function whose interface splitting changes.
bool expandsArguments(const fileContext& ctx, const exp* fn) {
  varinfo* f = wholeVar(fn);
  return f && ctx.splittableFunctions.count(f);
}

bool isVariadicFunType(const typ* t) {
  auto f = dyn_cast<TFun>(unrollType(t));
  return f && f->isva;
}

// The lvalue a struct value is read from, seen through conversions of the
// struct to its own (qualified) type; none for any other value.
const lval* structSource(const exp* e) {
  while (auto c = dyn_cast<CastE>(e)) {
    if (!isa<TComp>(unrollType(c->t))) return nullptr;
    e = c->e;
  }
  auto l = dyn_cast<Lval>(e);
  return l ? l->lv : nullptr;
}

// Every use of a function other than as the callee of a direct call takes
// its address, whichever form the use has.
class findAddressTakenFunctions : public nopZopVisitor {
 public:
  std::map<const varinfo*, long> uses, calls;

  visitAction<const exp*> vexpr(const exp* e) override {
    const lval* lv = nullptr;
    if (auto a = dyn_cast<AddrOf>(e)) lv = a->lv;
    if (auto l = dyn_cast<Lval>(e)) lv = l->lv;
    if (lv)
      if (auto v = dyn_cast<Var>(lv->host); v && isFunctionType(v->v->vtype)) uses[v->v]++;
    return DoChildren;
  }
  visitAction<instrList> vinst(const instr* i) override {
    if (auto c = dyn_cast<Call>(i))
      if (varinfo* f = wholeVar(c->fn); f && isFunctionType(f->vtype)) calls[f]++;
    return DoChildren;
  }
  visitAction<stmt*> vstmt(stmt* s) override {
    if (auto sp = dyn_cast<TavSpawn>(s->skind))
      if (varinfo* f = wholeVar(sp->fn); f && isFunctionType(f->vtype)) calls[f]++;
    return DoChildren;
  }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }
};

class findVarsCantSplitClass : public nopZopVisitor {
 public:
  findVarsCantSplitClass(const fileContext& c, nameSet& s) : ctx(c), unsplittableVars(s) {}

  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto a = dyn_cast<AddrOf>(e); a && isVar(a->lv)) {
      keepWhole(unsplittableVars, cast<Var>(a->lv->host)->v, "its address is taken");
      return SkipChildren;
    }
    // A struct converted whole (to its qualified type, say) is read whole.
    if (auto c = dyn_cast<CastE>(e))
      if (varinfo* v = wholeVar(c->e)) keepWhole(unsplittableVars, v, "it is converted whole");
    // So is one chosen by a conditional expression.
    if (auto q = dyn_cast<Question>(e))
      for (const exp* x : {q->e1, q->e2})
        if (varinfo* v = wholeVar(x)) keepWhole(unsplittableVars, v, "a conditional expression chooses it whole");
    return DoChildren;
  }

  visitAction<const lval*> vlval(const lval* lv) override {
    if (auto v = dyn_cast<Var>(lv->host); v && namesNestedAggregate(v->v->vtype, lv->off))
      keepWhole(unsplittableVars, v->v, "a nested struct of it is used whole");
    return DoChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    if (auto a = dyn_cast<Assign>(i)) {
      // A struct value that is no lvalue (a conditional expression kept by
      // elaboration, say) has no components to copy.
      if (isVar(a->lv) && structOf(typeOfLval(a->lv)) && !structSource(a->e))
        keepWhole(unsplittableVars, cast<Var>(a->lv->host)->v, "it is assigned a value that is no lvalue");
      return DoChildren;
    }
    auto c = dyn_cast<Call>(i);
    if (!c) return DoChildren;
    if (c->result && isVar(c->result))
      keepWhole(unsplittableVars, cast<Var>(c->result->host)->v, "it receives a call's result");
    // A function that keeps its struct parameters takes the struct itself,
    // which no component is.
    if (!expandsArguments(ctx, c->fn))
      for (const exp* a : c->args)
        if (varinfo* v = wholeVar(a)) keepWhole(unsplittableVars, v, "it is passed whole to a function that keeps its struct parameters");
    return DoChildren;
  }

  visitAction<stmt*> vstmt(stmt* s) override {
    if (auto r = dyn_cast<Return>(s->skind); r && r->e)
      if (varinfo* v = wholeVar(r->e)) keepWhole(unsplittableVars, v, "it is returned whole");
    // A spawned function keeps its struct parameters.
    if (auto sp = dyn_cast<TavSpawn>(s->skind))
      for (const exp* a : sp->args)
        if (varinfo* v = wholeVar(a)) keepWhole(unsplittableVars, v, "it is passed whole to a function that keeps its struct parameters");
    return DoChildren;
  }

  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }

 private:
  const fileContext& ctx;
  nameSet& unsplittableVars;
};

using component = std::pair<const offset*, varinfo*>;

class splitVarVisitorClass : public nopZopVisitor {
 public:
  splitVarVisitorClass(const fileContext& c, fundec* f)
      : ctx(c), fd(f), cantSplitFinder(c, unsplittableVars), setTemp([this](const exp* e) { return makeTemp(e); }) {}

  visitAction<const exp*> vexpr(const exp* e) override {
    // The size of the struct, padding included, not the sum of its parts.
    if (auto s = dyn_cast<SizeOfE>(e))
      if (varinfo* v = wholeVar(s->e); v && splitComponents.count(v->vname))
        return ChangeTo(constFold(true, mk<SizeOf>(v->vtype)));
    return DoChildren;
  }

  visitAction<const lval*> vlval(const lval* lv) override {
    auto host = dyn_cast<Var>(lv->host);
    if (!host || lv->off->kind != offset::Field) return DoChildren;
    auto it = splitComponents.find(host->v->vname);
    if (it == splitComponents.end()) return DoChildren;
    for (const component& c : it->second) {
      const offset* want = c.first;
      const offset* have = lv->off;
      bool matched = true;
      while (want->kind != offset::NoOffset) {
        if (have->kind == offset::NoOffset) {
          Zop::warn("Found aggregate lval %a", Pretty::A(d_lval, lv));
          matched = false;
          break;
        }
        auto wf = cast<Field>(want);
        auto hf = dyn_cast<Field>(have);
        if (!hf || hf->fi->fname != wf->fi->fname) {
          matched = false;
          break;
        }
        want = wf->rest;
        have = hf->rest;
      }
      // The rest of the path (indices of an array component) may still read
      // split variables: visit it too.
      if (matched)
        return ChangeVisitPost(mk<lval>(mk<Var>(c.second), have), [](const lval* l) { return l; });
    }
    Errormsg::bug("Cannot find component %a of %s\n", d_offset(Pretty::nil, lv->off), host->v->vname);
    Errormsg::s();
  }

  visitAction<instrList> vinst(const instr* i) override {
    if (auto a = dyn_cast<Assign>(i)) {
      // A struct converted to its own type is copied as the struct itself.
      if (const lval* src = structSource(a->e)) {
        if (const std::vector<component>* cs = componentsOf(a->lv)) return ChangeTo(copyInto(*cs, src, a->loc));
        if (a->e->kind == exp::Lval)
          if (const std::vector<component>* cs = componentsOf(src)) return ChangeTo(copyOutOf(*cs, a->lv, a->loc));
      }
      return DoChildren;
    }
    if (i->kind == instr::Call) return ChangeTo(instrList{expandArguments(cast<Call>(i))});
    return DoChildren;
  }

  visitAction<fundec*> vfunc(fundec* f) override {
    // A nested cps function shares the enclosing function's components.
    if (f != fd) return DoChildren;
    splitComponents.clear();
    unsplittableVars.clear();
    const bool ownInterface = ctx.splittableFunctions.count(fd->sfunvar) > 0;
    if (ownInterface) fd->sfunvar->vtype = postProcessFunType(fd->sfunvar->vtype);
    visitZopBlock(cantSplitFinder, fd->sbody);
    if (ownInterface) splitFormals();
    std::vector<varinfo*> locals = fd->slocals;
    for (varinfo* v : locals) {
      // A static local lives as long as a global, with its initialiser;
      // globals are not split.
      if (v->vstorage == Static || unsplittableVars.count(v->vname) || hasBitFieldLeaf(v->vtype)) continue;
      splitOneVar(v, [&](const std::string& n, const typ* t) { return makeTempVar(fd, t, true, n); });
    }
    fd->sbody = visitZopBlock(*this, fd->sbody);
    fillWholeFormals();
    splitComponents.clear();
    unsplittableVars.clear();
    return SkipChildren;
  }

  // The flattened type of a function declared here whose interface
  // changes; every other type is left alone.
  void flattenPrototype(varinfo* v) { v->vtype = postProcessFunType(v->vtype); }

 private:
  const fileContext& ctx;
  fundec* fd;  // none for a prototype
  std::map<std::string, std::vector<component>> splitComponents;
  nameSet unsplittableVars;
  findVarsCantSplitClass cantSplitFinder;
  setTempFn setTemp;
  // Formals kept whole: the struct and its components, filled on entry.
  std::vector<std::pair<varinfo*, std::vector<component>>> wholeFormals;

  const exp* makeTemp(const exp* e) {
    if (!fd) {
      Zop::bug("You can't create a temporary if you're not in a function.");
      Errormsg::s();
    }
    varinfo* t = makeTempVar(fd, tempType(typeOf(e)));
    queueInstr({mk<Assign>(var(t), e, currentLoc)});
    return mk<Lval>(var(t));
  }

  template <class MK>
  std::vector<varinfo*> splitOneVar(varinfo* v, MK&& mkvar) {
    auto it = splitComponents.find(v->vname);
    std::vector<varinfo*> out;
    if (it != splitComponents.end()) {
      for (const component& c : it->second) out.push_back(c.second);
      return out;
    }
    std::vector<component> cs = foldStructFields(v->vtype, [&](const offset* path, const std::string& n, const typ* t) {
      return component{path, mkvar(v->vname + "_" + n, t)};
    });
    if (cs.empty()) return {v};
    for (const component& c : cs) out.push_back(c.second);
    splitComponents[v->vname] = std::move(cs);
    return out;
  }

  void splitFormals() {
    if (isVariadicFunType(fd->sfunvar->vtype)) return;
    std::vector<varinfo*> formals = fd->sformals;
    std::vector<std::vector<varinfo*>> parts(formals.size());
    for (std::size_t i = formals.size(); i-- > 0;) {
      varinfo* v = formals[i];
      parts[i] = splitOneVar(v, [&](const std::string& n, const typ* t) { return makeTempVar(fd, t, false, n); });
      auto why = unsplittableVars.find(v->vname);
      bool unsplittable = why != unsplittableVars.end();
      if (parts[i].size() > 1 && unsplittable)
        Zop::warn("boxsplit: formal \"%s\" of %s is kept whole because %s; it is filled from its components on entry.",
                  v->vname, fd->sfunvar->vname, why->second);
      if (parts[i].size() == 1 && parts[i][0] == v) continue;
      if (unsplittable || hasBitFieldLeaf(v->vtype)) {
        auto it = splitComponents.find(v->vname);
        wholeFormals.insert(wholeFormals.begin(), {v, std::move(it->second)});
        splitComponents.erase(it);
      }
    }
    std::vector<varinfo*> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    setFormals(fd, std::move(all));
  }

  // The whole formals become locals, assigned from their components before
  // the body runs; the assignments are three-address like the body.
  void fillWholeFormals() {
    if (wholeFormals.empty()) return;
    instrList assigns;
    location loc = fd->sfunvar->vloc;
    for (auto& [v, cs] : wholeFormals) {
      // The local is written once here: a const formal's copy cannot be.
      v->vtype = typeRemoveAttributes({"const"}, v->vtype);
      const lval* base = simplifyLval(setTemp, var(v));
      for (const component& c : cs)
        assigns.push_back(mk<Assign>(simplifyLvalPath(setTemp, base, c.first), mk<Lval>(var(c.second)), loc));
    }
    instrList entry = unqueueInstr();
    entry.insert(entry.end(), assigns.begin(), assigns.end());
    std::vector<varinfo*> wholes;
    for (auto& w : wholeFormals) wholes.push_back(w.first);
    fd->slocals.insert(fd->slocals.begin(), wholes.begin(), wholes.end());
    fd->sbody->bstmts.insert(fd->sbody->bstmts.begin(), mkStmt(mk<Instr>(std::move(entry))));
    wholeFormals.clear();
  }

  const std::vector<component>* componentsOf(const lval* lv) {
    if (!isVar(lv)) return nullptr;
    auto it = splitComponents.find(cast<Var>(lv->host)->v->vname);
    return it == splitComponents.end() ? nullptr : &it->second;
  }

  // lv (a struct, simplified) followed by a leaf's path: a component when
  // lv is a split variable, else the simplified access.
  const lval* part(const lval* lv, const offset* path) {
    if (lv->host->kind == lhost::Var) return visitZopLval(*this, addOffsetLval(path, lv));
    return simplifyLvalPath(setTemp, lv, path);
  }

  // v = src with v split: every component is read before any is written,
  // so an overlapping source is copied as the struct copy would.
  instrList copyInto(const std::vector<component>& cs, const lval* src, const location& loc) {
    bool temps = !isVar(src);
    instrList out;
    for (const component& c : cs) {
      const exp* rdPart = mk<Lval>(part(src, c.first));
      out.push_back(mk<Assign>(var(c.second), temps ? makeTemp(rdPart) : rdPart, loc));
    }
    return out;
  }

  // dst = v with v split.
  instrList copyOutOf(const std::vector<component>& cs, const lval* dst, const location& loc) {
    instrList out;
    for (const component& c : cs) out.push_back(mk<Assign>(part(dst, c.first), mk<Lval>(var(c.second)), loc));
    return out;
  }

  const instr* expandArguments(const Call* c) {
    auto vc = dyn_cast<Call>(childrenInstr(*this, c));
    if (!vc) {
      Errormsg::bug("splitVarVisitorClass: expecting call");
      Errormsg::s();
    }
    if (!expandsArguments(ctx, c->fn)) return vc;
    std::vector<std::vector<const exp*>> groups(c->args.size());
    bool expanded = false;
    for (std::size_t i = c->args.size(); i-- > 0;) {
      const exp* a = c->args[i];
      if (varinfo* v = wholeVar(a); v && splitComponents.count(v->vname)) {
        for (const component& k : splitComponents[v->vname]) groups[i].push_back(mk<Lval>(var(k.second)));
        expanded = true;
        continue;
      }
      if (auto l = dyn_cast<Lval>(a)) {
        std::vector<leafField> ls = leavesOf(typeOfLval(l->lv), true);
        if (!ls.empty()) {
          for (const leafField& f : ls) groups[i].push_back(makeBasic(setTemp, mk<Lval>(part(l->lv, f.path))));
          expanded = true;
          continue;
        }
      }
      groups[i].push_back(vc->args[i]);
    }
    if (!expanded) return vc;
    std::vector<const exp*> args;
    for (auto& g : groups) args.insert(args.end(), g.begin(), g.end());
    return mk<Call>(vc->result, vc->fn, std::move(args), vc->loc);
  }

  // A prototyped function type with one parameter per leaf of each struct
  // parameter, named after the parameter and the leaf.
  const typ* postProcessFunType(const typ* t) {
    auto f = dyn_cast<TFun>(t);
    if (!f || !f->args || f->isva) return t;
    std::vector<funarg> args;
    bool changed = false;
    for (const funarg& a : *f->args) {
      auto ls = foldStructFields(a.type, [&](const offset*, const std::string& n, const typ* lt) {
        return funarg{a.name.empty() ? std::string() : a.name + n, lt, a.attrs};
      });
      if (ls.empty()) {
        args.push_back(a);
      } else {
        args.insert(args.end(), ls.begin(), ls.end());
        changed = true;
      }
    }
    if (!changed) return t;
    return mk<TFun>(f->ret, std::move(args), f->isva, f->attrs);
  }
};

}  // namespace

void splitFunction(const fileContext& ctx, fundec* fd) {
  splitVarVisitorClass vis(ctx, fd);
  visitZopFunction(vis, fd);
}

void splitPrototype(const fileContext& ctx, varinfo* v) {
  if (!ctx.splittableFunctions.count(v)) return;
  splitVarVisitorClass vis(ctx, nullptr);
  vis.flattenPrototype(v);
}

fileContext makeFileContext(file* f) {
  fileContext ctx;
  findAddressTakenFunctions finder;
  visitZopFile(finder, f);
  iterGlobals(f, [&](const global* g) {
    auto gf = dyn_cast<GFun>(g);
    if (!gf) return;
    varinfo* v = gf->fd->sfunvar;
    ctx.definedFunctions.insert(v);
    bool addressTaken = v->vaddrtaken || finder.uses[v] > finder.calls[v];
    if (v->vstorage == Static && !addressTaken && !isVariadicFunType(v->vtype) && v->vname != "main")
      ctx.splittableFunctions.insert(v);
  });
  return ctx;
}

}  // namespace Simplify
