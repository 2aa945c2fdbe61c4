// Removal of unused declarations, and of unused gotos and labels in the
// functions that stay.

#include "passes/rmtmps.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "errormsg.h"
#include "scoped.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"
#include "zop/visit.h"

namespace Rmtmps {

using namespace Zop;

Options opts;

void init() { opts = {}; }

namespace {

using nameSet = std::unordered_set<std::string>;

template <class... A>
void trace(std::string_view fmt, A&&... a) {
  if (Trace::traceActive("rmtmps")) Trace::trace("rmtmps", Pretty::dprintf(fmt, std::forward<A>(a)...));
}

auto shortg(const global* g) { return Pretty::A(d_shortglobal, g); }

// ---------------------------------------------------------------------------
// Names the pragmas ask to keep

struct keepers {
  nameSet typedefs, enums, structs, unions, defines;
};

// Signals a malformed argument of a name-listing pragma; never leaves the
// processing of that argument.
struct Bad_pragma {};

void processArg(keepers& k, const attrparam* a) {
  auto s = dyn_cast<AStr>(a);
  if (!s) throw Bad_pragma{};
  std::vector<std::string> words;
  std::string w;
  for (char c : s->s) {
    if (c == ' ' || c == '\t') {
      if (!w.empty()) words.push_back(std::move(w));
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
  if (words.size() == 1) {
    k.defines.insert(words[0]);
    return;
  }
  if (words.size() != 2) throw Bad_pragma{};
  const std::string& kw = words[0];
  if (kw == "type")
    k.typedefs.insert(words[1]);
  else if (kw == "enum")
    k.enums.insert(words[1]);
  else if (kw == "struct")
    k.structs.insert(words[1]);
  else if (kw == "union")
    k.unions.insert(words[1]);
  else
    throw Bad_pragma{};
}

void badPragmaArg(const GPragma* p) { warnLoc(p->loc, "Invalid argument to pragma %s", p->attr->name); }

// What one global adds to the names to keep.
void categorize(keepers& k, const global* g) {
    if (auto p = dyn_cast<GPragma>(g)) {
      const std::string& name = p->attr->name;
      const auto& args = p->attr->params;
      if (name == "zopnoremove") {
        for (const attrparam* a : args) try {
            processArg(k, a);
          } catch (Bad_pragma&) {
            badPragmaArg(p);
          }
      } else if (name == "dworexwrapper") {
        if (!args.empty()) {
          if (auto s = dyn_cast<AStr>(args[0]))
            k.defines.insert(s->s);
          else
            badPragmaArg(p);
        }
      } else if (name == "dworexvararg") {
        if (args.size() >= 2)
          if (auto so = dyn_cast<ASizeOf>(args[1])) {
            const typ* t = so->t;
            if (auto n = dyn_cast<TNamed>(t))
              k.typedefs.insert(n->ti->tname);
            else if (auto c = dyn_cast<TComp>(t))
              (c->ci->cisstruct ? k.structs : k.unions).insert(c->ci->cname);
            else if (auto e = dyn_cast<TEnum>(t))
              k.enums.insert(e->ei->ename);
          }
      } else if (name.size() > 14 && name.compare(0, 14, "dworexdeepcopy") == 0 && args.size() >= 3) {
        if (auto s = dyn_cast<AStr>(args[2]))
          k.defines.insert(s->s);
        else
          badPragmaArg(p);
      }
    } else if (auto d = dyn_cast<GVarDecl>(g)) {
      attributes al = filterAttributes("alias", d->v->vattr);
      if (al.empty()) return;
      if (al.size() == 1 && al[0]->params.size() == 1)
        if (auto s = dyn_cast<AStr>(al[0]->params[0])) {
          k.defines.insert(s->s);
          return;
        }
      error("Bad alias attribute at %a", Pretty::A(d_loc, currentLoc));
      Errormsg::s();
    }
}

keepers categorizePragmas(file* f) {
  keepers k;
  iterGlobals(f, [&k](const global* g) { categorize(k, g); });
  return k;
}

bool noneKept(const keepers& k) {
  return k.typedefs.empty() && k.enums.empty() && k.structs.empty() && k.unions.empty() && k.defines.empty();
}

// ---------------------------------------------------------------------------
// Slicing

void amputateFunctionBodies(const nameSet& defines, file* f) {
  mapGlobals(f, [&](const global* g) -> const global* {
    auto gf = dyn_cast<GFun>(g);
    // The global initialiser must stay a function definition.
    if (!gf || gf->fd == f->globinit || defines.count(gf->fd->sfunvar->vname)) return g;
    trace("slicing: reducing to prototype: function %s\n", gf->fd->sfunvar->vname);
    return mk<GVarDecl>(gf->fd->sfunvar, gf->loc);
  });
}

// ---------------------------------------------------------------------------
// Roots

bool hasExportingAttribute(const varinfo* v) {
  for (const attribute* a : v->vattr)
    if ((a->name == "constructor" || a->name == "destructor") && a->params.empty()) return true;
  return false;
}

bool isPragmaRoot(const keepers& k, const global* g) {
  auto named = [&k](const varinfo* v) { return k.defines.count(v->vname) || hasAttribute("used", v->vattr); };
  switch (g->kind) {
    case global::GType:
      return k.typedefs.count(cast<GType>(g)->ti->tname) != 0;
    case global::GCompDef:
    case global::GCompDecl: {
      const compinfo* ci = g->kind == global::GCompDef ? cast<GCompDef>(g)->ci : cast<GCompDecl>(g)->ci;
      return (ci->cisstruct ? k.structs : k.unions).count(ci->cname) != 0;
    }
    case global::GEnumDef:
      return k.enums.count(cast<GEnumDef>(g)->ei->ename) != 0;
    case global::GEnumDecl:
      return k.enums.count(cast<GEnumDecl>(g)->ei->ename) != 0;
    case global::GVarDecl:
      return named(cast<GVarDecl>(g)->v);
    case global::GVar:
      return named(cast<GVar>(g)->v);
    case global::GFun:
      return named(cast<GFun>(g)->fd->sfunvar);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Marking

void clearMark(const global* g) {
    auto clearing = [g] { trace("clearing mark: %a\n", shortg(g)); };
    switch (g->kind) {
      case global::GType:
        clearing();
        cast<GType>(g)->ti->treferenced = false;
        break;
      case global::GCompDef:
        clearing();
        cast<GCompDef>(g)->ci->creferenced = false;
        break;
      case global::GCompDecl:
        clearing();
        cast<GCompDecl>(g)->ci->creferenced = false;
        break;
      case global::GEnumDef:
        clearing();
        cast<GEnumDef>(g)->ei->ereferenced = false;
        break;
      case global::GEnumDecl:
        clearing();
        cast<GEnumDecl>(g)->ei->ereferenced = false;
        break;
      case global::GVarDecl:
        clearing();
        cast<GVarDecl>(g)->v->vreferenced = false;
        break;
      case global::GVar:
        clearing();
        cast<GVar>(g)->v->vreferenced = false;
        break;
      case global::GFun: {
        clearing();
        fundec* fd = cast<GFun>(g)->fd;
        fd->sfunvar->vreferenced = false;
        for (varinfo* l : fd->slocals) {
          trace("clearing mark: local %s\n", l->vname);
          l->vreferenced = false;
        }
        break;
      }
      default:
        break;
    }
}

void clearReferencedBits(file* f) { iterGlobals(f, clearMark); }

// The names are the globals' own, which the pass leaves alone.
using globalMapT = std::unordered_map<std::string_view, std::vector<const global*>>;

void mapGlobal(globalMapT& m, const global* g) {
  if (auto d = dyn_cast<GVarDecl>(g))
    m[d->v->vname].push_back(g);
  else if (auto v = dyn_cast<GVar>(g))
    m[v->v->vname].push_back(g);
  else if (auto fn = dyn_cast<GFun>(g))
    m[fn->fd->sfunvar->vname].push_back(g);
}

// The functions of the file's list, each with whether its gotos and labels
// are tidied already.
using tidyMapT = std::unordered_map<const fundec*, bool>;

class markReachableVisitor : public nopZopVisitor {
 public:
  markReachableVisitor(const globalMapT& gm, fundec*& cf) : globalMap(gm), currentFunc(cf) {}

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (v->vreferenced) return SkipChildren;
    if (v->vglob) {
      trace("marking transitive use: global %s\n", v->vname);
      trace("descending: global %s\n", v->vname);
      auto it = globalMap.find(v->vname);
      if (it != globalMap.end()) {
        // A nested descent never changes the map, so the vector can be
        // walked in place.
        const std::vector<const global*>& gs = it->second;
        for (auto g = gs.rbegin(); g != gs.rend(); ++g) visitGlobal(*g);
      }
    } else {
      trace("marking transitive use: local %s\n", v->vname);
      v->vreferenced = true;
    }
    return SkipChildren;
  }

  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto c = dyn_cast<Const>(e))
      if (auto ce = dyn_cast<CEnum>(c->c)) markEnum(ce->ei);
    return DoChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    if (Zop::opts.msvcMode && currentFunc)
      if (auto a = dyn_cast<Asm>(i))
        for (varinfo* l : currentFunc->slocals)
          for (const std::string& t : a->templates)
            if (t.find(l->vname) != std::string::npos) {
              l->vreferenced = true;
              break;
            }
    return DoChildren;
  }

  // The function whose body is walked, for the asm rule above: every
  // function entered, whether as a root, through a use from another
  // function, or nested as a cps function, is current while its own body
  // is walked.
  visitAction<fundec*> vfunc(fundec* f) override {
    markCleanups(f);
    fundec* saved = currentFunc;
    currentFunc = f;
    fundec*& cell = currentFunc;
    return ChangeVisitPost(f, [&cell, saved](fundec* r) {
      cell = saved;
      return r;
    });
  }

  visitAction<globalList> vglob(const global* g) override {
    switch (g->kind) {
      case global::GType:
        cast<GType>(g)->ti->treferenced = true;
        break;
      case global::GCompDef:
        cast<GCompDef>(g)->ci->creferenced = true;
        break;
      case global::GCompDecl:
        cast<GCompDecl>(g)->ci->creferenced = true;
        break;
      case global::GEnumDef:
        markEnum(cast<GEnumDef>(g)->ei);
        break;
      case global::GEnumDecl:
        cast<GEnumDecl>(g)->ei->ereferenced = true;
        break;
      case global::GVarDecl:
        cast<GVarDecl>(g)->v->vreferenced = true;
        break;
      case global::GVar:
        cast<GVar>(g)->v->vreferenced = true;
        break;
      case global::GFun:
        cast<GFun>(g)->fd->sfunvar->vreferenced = true;
        break;
      case global::GAsm:
      case global::GPragma:
      case global::GText:
        return SkipChildren;
    }
    return DoChildren;
  }

  // Initialisers are walked here rather than by the engine: the large
  // tables of a program are mostly constants, which mention nothing, and
  // the engine's visit of each of their elements was most of this pass.
  // Everything else is visited as the engine would, in the same order.
  visitAction<const Zop::init*> vinit(varinfo*, const initOffset&, const Zop::init* i) override {
    markInit(i);
    return SkipChildren;
  }

  // A global visited as the engine would: a function's body is walked
  // below instead, unless its order and the assembler rule must be the
  // engine's.
  void visitGlobal(const global* g) {
    auto gf = fast_ ? dyn_cast<GFun>(g) : nullptr;
    if (!gf) {
      visitZopGlobal(*this, g);
      return;
    }
    Util::ScopedValue loc(currentLoc, get_globalLoc(g));
    currentGlobal = g;
    (void)vglob(g);
    markFunction(gf->fd);
    if (tidy_) tidyOnce(gf->fd);
  }

  // Each function of the file's list stays once its body is walked here,
  // and its gotos and labels are tidied right then, while the body is
  // still in the cache: the removal tidies only those no walk met. A
  // function marked again later adds nothing (every mark its tidied body
  // could set is set), and the marks of one function never depend on the
  // statements of another.
  void tidyOnMark(tidyMapT* t) { tidy_ = t; }
  std::size_t unlabelled() const { return unlabelled_; }

  // Whether function bodies take the direct walk: not when the marks are
  // traced (the trace follows the engine's order) nor in MSVC mode (its
  // assembler rule looks at each instruction through vinst).
  void setFast(bool fast) { fast_ = fast; }

  visitAction<const typ*> vtype(const typ* t) override {
    // A type object visited once has marked all it can: the same objects
    // stand in most declarations, casts and brace levels of a file.
    if (!seenTypes_.insert(t).second) return SkipChildren;
    switch (t->kind) {
      case typ::TNamed: {
        typeinfo* ti = cast<TNamed>(t)->ti;
        if (ti->treferenced) return SkipChildren;
        trace("marking transitive use: typedef %s\n", ti->tname);
        ti->treferenced = true;
        visitZopType(*this, ti->ttype);
        return DoChildren;  // this use's own attributes
      }
      case typ::TComp: {
        compinfo* ci = cast<TComp>(t)->ci;
        if (ci->creferenced) return SkipChildren;
        trace("marking transitive use: compound %s\n", ci->cname);
        ci->creferenced = true;
        for (fieldinfo* fi : ci->cfields) visitZopType(*this, fi->ftype);
        visitZopAttributes(*this, ci->cattr);
        return DoChildren;
      }
      case typ::TEnum: {
        enuminfo* ei = cast<TEnum>(t)->ei;
        if (ei->ereferenced) return SkipChildren;
        trace("marking transitive use: enum %s\n", ei->ename);
        markEnum(ei);
        visitZopAttributes(*this, ei->eattr);
        return DoChildren;
      }
      default:
        return DoChildren;
    }
  }

  // A kept function's malloc attribute may name its deallocator (glibc's
  // fdopen names fclose): the name must stay declared for the attribute to
  // compile, though no expression uses it.
  visitAction<attributes> vattr(const attribute* a) override {
    if (a->name == "malloc" && !a->params.empty())
      if (auto c = dyn_cast<ACons>(a->params[0]); c && c->args.empty()) markNamed(c->name);
    return DoChildren;
  }

 private:
  // A function named by a cleanup attribute of a local is called when the
  // local goes out of scope: a use, though no expression names it.
  void markCleanups(const fundec* f) {
    for (const VarList* vs : {&f->sformals, &f->slocals})
      for (varinfo* l : *vs)
        for (const attribute* a : l->vattr)
          if (a->name == "cleanup")
            for (const attrparam* p : a->params)
              if (auto c = dyn_cast<ACons>(p); c && c->args.empty()) markNamed(c->name);
  }

  // The global functions and variables of a name, as a use of the name marks
  // them.
  void markNamed(const std::string& name) {
    auto it = globalMap.find(name);
    if (it == globalMap.end()) return;
    for (const global* g : it->second) {
      varinfo* v = nullptr;
      if (auto gf = dyn_cast<GFun>(g)) v = gf->fd->sfunvar;
      else if (auto gd = dyn_cast<GVarDecl>(g)) v = gd->v;
      else if (auto gv = dyn_cast<GVar>(g)) v = gv->v;
      if (v) {
        vvrbl(v);
        return;
      }
    }
  }

  // What the engine's visit of a function marks, without its per-node
  // answers, location cells and rebuilt lists: the declarations of the
  // function, its formals and locals (their types stay marked even when the
  // local goes), the function's type rebuilt from the formals as any visit
  // does, then every expression, lvalue and type of its body. Blocks wait on
  // an explicit stack; a nested function is walked as a function of its own.
  void markFunction(fundec* f) {
    markCleanups(f);
    fundec* saved = currentFunc;
    currentFunc = f;
    markDecl(f->sfunvar);
    for (varinfo* v : f->slocals) markDecl(v);
    for (varinfo* v : f->sformals) markDecl(v);
    setFormals(f, f->sformals);
    std::vector<block*> todo{f->sbody};
    while (!todo.empty()) {
      block* b = todo.back();
      todo.pop_back();
      for (stmt* st : b->bstmts) markStmt(st, todo);
    }
    currentFunc = saved;
  }

  void markDecl(varinfo* v) {
    markType(v->vtype);
    if (!v->vattr.empty()) visitZopAttributes(*this, v->vattr);
    if (v->vinit && v->vinit->init) markInit(v->vinit->init);
  }

  void markInstrs(const std::vector<const instr*>& il) {
    for (const instr* i : il) switch (i->kind) {
        case instr::Assign:
          markLval(cast<Assign>(i)->lv);
          markExp(cast<Assign>(i)->e);
          break;
        case instr::Call: {
          auto c = cast<Call>(i);
          if (c->result) markLval(c->result);
          markExp(c->fn);
          for (const exp* a : c->args) markExp(a);
          break;
        }
        case instr::Asm: {
          auto a = cast<Asm>(i);
          for (const asmoutput& o : a->outputs) markLval(o.lv);
          for (const asminput& in : a->inputs) markExp(in.e);
          break;
        }
      }
  }

  void markStmt(stmt* st, std::vector<block*>& todo) {
    const stmtkind* k = st->skind;
    switch (k->kind) {
      case stmtkind::Instr: markInstrs(cast<Instr>(k)->instrs); break;
      case stmtkind::Return:
        if (cast<Return>(k)->e) markExp(cast<Return>(k)->e);
        break;
      case stmtkind::ComputedGoto: markExp(cast<ComputedGoto>(k)->e); break;
      case stmtkind::If: markExp(cast<If>(k)->cond); break;
      case stmtkind::Switch: markExp(cast<Switch>(k)->e); break;
      case stmtkind::TryExcept:
        markInstrs(cast<TryExcept>(k)->filterInstrs);
        markExp(cast<TryExcept>(k)->filter);
        break;
      case stmtkind::TavSpawn:
        markExp(cast<TavSpawn>(k)->fn);
        for (const exp* a : cast<TavSpawn>(k)->args) markExp(a);
        break;
      case stmtkind::TavFun: markFunction(cast<TavFun>(k)->fd); break;
      default: break;
    }
    if (k->kind != stmtkind::TavFun) childBlocks(k, todo);
    for (const label* l : st->slabels) {
      if (auto c = dyn_cast<Case>(l)) {
        markExp(c->e);
      } else if (auto r = dyn_cast<CaseRange>(l)) {
        markExp(r->lo);
        markExp(r->hi);
      }
    }
  }

  // An lvalue's host, then its offsets (a chain walked in a loop).
  void markLval(const lval* lv) {
    if (auto v = dyn_cast<Var>(lv->host))
      (void)vvrbl(v->v);
    else
      markExp(cast<Mem>(lv->host)->e);
    for (const offset* o = lv->off; !isa<NoOffset>(o);) {
      if (auto fl = dyn_cast<Field>(o)) {
        o = fl->rest;
      } else {
        auto x = cast<Index>(o);
        markExp(x->index);
        o = x->rest;
      }
    }
  }

  // Recursion over the expression's real nesting, which the front end
  // bounds, as the engine's walk does.
  void markExp(const exp* e) {
    switch (e->kind) {
      case exp::Const:
        if (auto ce = dyn_cast<CEnum>(cast<Const>(e)->c)) {
          markEnum(ce->ei);
          markExp(ce->value);
        }
        return;
      case exp::Lval: return markLval(cast<Lval>(e)->lv);
      case exp::SizeOf: markType(cast<SizeOf>(e)->t); return;
      case exp::SizeOfE: return markExp(cast<SizeOfE>(e)->e);
      case exp::SizeOfStr:
      case exp::AddrOfLabel: return;
      case exp::AlignOf: markType(cast<AlignOf>(e)->t); return;
      case exp::AlignOfE: return markExp(cast<AlignOfE>(e)->e);
      case exp::UnOp:
        markExp(cast<UnOp>(e)->e);
        markType(cast<UnOp>(e)->t);
        return;
      case exp::BinOp:
        markExp(cast<BinOp>(e)->e1);
        markExp(cast<BinOp>(e)->e2);
        markType(cast<BinOp>(e)->t);
        return;
      case exp::Question: {
        auto q = cast<Question>(e);
        markExp(q->cond);
        markExp(q->e1);
        markExp(q->e2);
        markType(q->t);
        return;
      }
      case exp::CastE:
        markType(cast<CastE>(e)->t);
        return markExp(cast<CastE>(e)->e);
      case exp::AddrOf: return markLval(cast<AddrOf>(e)->lv);
      case exp::StartOf: return markLval(cast<StartOf>(e)->lv);
    }
  }

  // A type as the engine's visit of it marks: once visited, a type is in
  // vtype's set and its visits do nothing. Most visits are of a few shared
  // objects (int, the pointer types of a file), which a small table by
  // address answers before the engine's visit and the set's look-up.
  void markType(const typ* t) {
    const typ*& known = typeCache_[(reinterpret_cast<std::uintptr_t>(t) >> 4) % typeCache_.size()];
    if (known == t) return;
    visitZopType(*this, t);
    known = t;
  }
  std::array<const typ*, 256> typeCache_{};

  bool fast_ = false;
  tidyMapT* tidy_ = nullptr;
  std::size_t unlabelled_ = 0;

  void tidyOnce(fundec* fd) {
    auto it = tidy_->find(fd);
    if (it == tidy_->end() || it->second) return;
    it->second = true;
    unlabelled_ += removeUnusedGotosAndLabels(fd);
  }

  // The values of the enumerators are printed with the enum's definition,
  // so whatever they mention (another enum's constant, the size of a type)
  // must stay too.
  void markEnum(enuminfo* ei) {
    if (ei->ereferenced) return;
    ei->ereferenced = true;
    for (const enumitem& it : ei->eitems) visitZopExpr(*this, it.value);
  }

  // A constant that is no enumerator: its visit marks nothing.
  static bool inert(const exp* e) {
    auto c = dyn_cast<Const>(e);
    return c && !isa<CEnum>(c->c);
  }

  // A constant cast or negated (the usual entry of a table that is not a
  // plain constant) marks no more than the type the engine would visit.
  void markInitExp(const exp* e) {
    if (inert(e)) return;
    if (auto c = dyn_cast<CastE>(e); c && inert(c->e)) return markInitType(c->t);
    if (auto u = dyn_cast<UnOp>(e); u && inert(u->e)) return markInitType(u->t);
    visitZopExpr(*this, e);
  }

  // A field or a constant index alone marks nothing (the field's type is
  // the compound's business).
  void markInitOffset(const offset* o) {
    if (isa<NoOffset>(o)) return;
    if (auto x = dyn_cast<Index>(o); x && inert(x->index) && isa<NoOffset>(x->rest)) return;
    if (auto x = dyn_cast<Field>(o); x && isa<NoOffset>(x->rest)) return;
    visitZopInitOffset(*this, o);
  }

  // The brace levels of a table alternate between a few types (an array of
  // structures, a structure of arrays): those visited last are remembered
  // here, which spares most visits their look-up in seenTypes_.
  void markInitType(const typ* t) {
    for (const typ* r : recentTypes_)
      if (r == t) return;
    visitZopType(*this, t);
    std::copy_backward(recentTypes_.begin(), recentTypes_.end() - 1, recentTypes_.end());
    recentTypes_[0] = t;
  }

  // The engine's order: a compound's type, then each part's offset and
  // initialiser. Nesting is walked with an explicit stack. A type visited
  // for the compound before marks nothing new when visited again.
  void markInit(const Zop::init* top) {
    std::vector<std::pair<const CompoundInit*, std::size_t>> todo;
    auto enter = [&](const Zop::init* i) {
      if (auto si = dyn_cast<SingleInit>(i)) {
        markInitExp(si->e);
        return;
      }
      auto ci = cast<CompoundInit>(i);
      markInitType(ci->t);
      todo.push_back({ci, 0});
    };
    enter(top);
    while (!todo.empty()) {
      auto& [ci, k] = todo.back();
      if (k == ci->inits.size()) {
        todo.pop_back();
        continue;
      }
      const initpart& p = ci->inits[k++];
      markInitOffset(p.first);
      enter(p.second);
    }
  }

  const globalMapT& globalMap;
  fundec*& currentFunc;
  std::unordered_set<const typ*> seenTypes_;
  std::array<const typ*, 4> recentTypes_{};
};

void markReachable(file* f, const rootPredicate& isRoot) {
  globalMapT globalMap;
  iterGlobals(f, [&globalMap](const global* g) { mapGlobal(globalMap, g); });
  fundec* currentFunc = nullptr;
  markReachableVisitor visitor(globalMap, currentFunc);
  visitor.setFast(!Trace::traceActive("rmtmps") && !Zop::opts.msvcMode);
  iterGlobals(f, [&](const global* g) {
    if (isRoot(g)) {
      trace("traversing root global: %a\n", shortg(g));
      auto gf = dyn_cast<GFun>(g);
      currentFunc = gf ? gf->fd : nullptr;
      visitor.visitGlobal(g);
    } else {
      trace("skipping non-root global: %a\n", shortg(g));
    }
  });
}

// ---------------------------------------------------------------------------
// Removal

bool isReferenced(const global* g, bool& known) {
  known = true;
  switch (g->kind) {
    case global::GType:
      return cast<GType>(g)->ti->treferenced;
    case global::GCompDef:
      return cast<GCompDef>(g)->ci->creferenced;
    case global::GCompDecl:
      return cast<GCompDecl>(g)->ci->creferenced;
    case global::GEnumDef:
      return cast<GEnumDef>(g)->ei->ereferenced;
    case global::GEnumDecl:
      return cast<GEnumDecl>(g)->ei->ereferenced;
    case global::GVarDecl:
      return cast<GVarDecl>(g)->v->vreferenced;
    case global::GVar:
      return cast<GVar>(g)->v->vreferenced;
    case global::GFun:
      return cast<GFun>(g)->fd->sfunvar->vreferenced;
    default:
      known = false;
      return true;
  }
}

removal removeUnmarked(file* f, const tidyMapT* tidied = nullptr) {
  removal r;
  std::vector<const global*> kept;
  kept.reserve(f->globals.size());
  location savedLoc = currentLoc;
  for (const global* g : f->globals) {
    currentLoc = get_globalLoc(g);
    bool known;
    if (!isReferenced(g, known)) {
      trace("removing global: %a\n", shortg(g));
      continue;
    }
    if (auto gf = dyn_cast<GFun>(g)) {
      fundec* fd = gf->fd;
      if (!std::all_of(fd->slocals.begin(), fd->slocals.end(), [](const varinfo* l) { return l->vreferenced; })) {
        std::vector<varinfo*> locals;
        locals.reserve(fd->slocals.size());
        for (varinfo* l : fd->slocals) {
          if (l->vreferenced)
            locals.push_back(l);
          else
            trace("removing local: %s\n", l->vname);
        }
        fd->slocals = std::move(locals);
      }
      auto t = tidied ? tidied->find(fd) : tidyMapT::const_iterator();
      if (!tidied || t == tidied->end() || !t->second) r.unlabelled += removeUnusedGotosAndLabels(fd);
    } else {
      trace("keeping global: %a\n", shortg(g));
    }
    kept.push_back(g);
  }
  currentLoc = savedLoc;
  f->globals = std::move(kept);
  return r;
}

// ---------------------------------------------------------------------------
// Gotos and labels

bool isLoneGoto(const block* b) {
  if (!b->battrs.empty() || b->bstmts.size() != 1) return false;
  const stmt* s = b->bstmts[0];
  return s->slabels.empty() && isa<Goto>(s->skind);
}

bool jumpsTo(const block* loneGoto, const stmt* next) {
  return *cast<Goto>(loneGoto->bstmts[0]->skind)->target == next;
}

// Drops a goto that only jumps to the statement that follows anyway (an
// if's lone goto branch). Statements hold no gotos in expressions or types,
// so the walk goes from block to block only, with the blocks still to look
// at on an explicit stack: nesting and else-if chains stay off the call
// stack. Each decision looks at one if and the statement after it, so the
// order the blocks are taken in does not matter.
//
// Every statement that stays is met once on the way (a block that loses its
// goto is emptied before it is entered), so the walk also notes, when
// asked, what the tidying of labels looks at afterwards: the gotos, the
// labelled statements and the nested functions.
class removeUnusedGoto {
 public:
  void run(block* body) {
    todo_.push_back(body);
    while (!todo_.empty()) {
      block* b = todo_.back();
      todo_.pop_back();
      for (std::size_t i = 0; i < b->bstmts.size(); ++i)
        stmtNext(i + 1 < b->bstmts.size() ? b->bstmts[i + 1] : invalidStmt, b->bstmts[i]);
    }
  }

  // Whether run notes the statements below.
  bool noting = false;
  std::vector<const Goto*> gotos;
  std::vector<stmt*> labelled;
  std::vector<fundec*> nested;

 private:
  std::vector<block*> todo_;

  void note(stmt* s) {
    if (!s->slabels.empty()) labelled.push_back(s);
    if (auto g = dyn_cast<Goto>(s->skind))
      gotos.push_back(g);
    else if (auto tf = dyn_cast<TavFun>(s->skind))
      nested.push_back(tf->fd);
  }

  void stmtNext(stmt* next, stmt* s) {
    for (;;) {
      if (noting) note(s);
      if (auto i = dyn_cast<If>(s->skind)) {
        block* els = i->elseBlock;
        if (isLoneGoto(els)) {
          if (jumpsTo(els, next)) els->bstmts.clear();
        } else if (els->battrs.empty() && els->bstmts.size() == 1 && isa<If>(els->bstmts[0]->skind)) {
          // An else if: the inner if is followed by what follows the outer one.
          todo_.push_back(i->thenBlock);
          s = els->bstmts[0];
          continue;
        } else if (isLoneGoto(i->thenBlock) && jumpsTo(i->thenBlock, next)) {
          i->thenBlock->bstmts.clear();
        }
      }
      children(s);
      return;
    }
  }

  void children(stmt* s) {
    std::size_t at = todo_.size();
    childBlocks(s->skind, todo_);
    std::reverse(todo_.begin() + static_cast<std::ptrdiff_t>(at), todo_.end());
  }
};

std::string chosenName(const stmt* target, const char* what) {
  std::string name = labelsToKeep(target->slabels).name;
  if (name.empty()) {
    bug("rmtmps: destination of %s does not have labels", what);
    Errormsg::s();
  }
  return name;
}

// The names of the labels that gotos and label addresses use.
class markUsedLabels : public nopZopVisitor {
 public:
  explicit markUsedLabels(nameSet& used) : used_(used) {}
  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto a = dyn_cast<AddrOfLabel>(e)) {
      used_.insert(chosenName(*a->target, "address of label"));
      return SkipChildren;
    }
    return DoChildren;
  }
  visitAction<stmt*> vstmt(stmt* s) override {
    if (auto g = dyn_cast<Goto>(s->skind)) used_.insert(chosenName(*g->target, "statement"));
    return DoChildren;
  }

 private:
  nameSet& used_;
};

// Every statement keeps at most the one named label in use, and of several
// defaults only the first. Labels sit only on statements, so the walk goes
// from block to block (each statement is decided alone).
// One labelled statement's part: 1 when it is left without a label.
std::size_t keepUsedLabel(stmt* s, const nameSet& used) {
  keptLabels k = labelsToKeep(s->slabels);
  if (!k.name.empty() && used.count(k.name)) {
    // Unchanged when the statement already carries just that label.
    if (k.rest.empty() && s->slabels.size() == 1) return 0;
    std::vector<const label*> ls;
    ls.reserve(k.rest.size() + 1);
    ls.push_back(mk<Label>(k.name, k.loc, k.fromSource));
    ls.insert(ls.end(), k.rest.begin(), k.rest.end());
    s->slabels = std::move(ls);
    return 0;
  }
  s->slabels = std::move(k.rest);
  return s->slabels.empty() ? 1 : 0;
}

std::size_t removeUnusedLabels(block* body, const nameSet& used) {
  std::size_t unlabelled = 0;
  forEachStmt({body}, [&used, &unlabelled](stmt* s) {
    if (auto tf = dyn_cast<TavFun>(s->skind)) setFormals(tf->fd, tf->fd->sformals);  // as a visit does
    if (!s->slabels.empty()) unlabelled += keepUsedLabel(s, used);
    return true;
  });
  return unlabelled;
}

}  // namespace

keptLabels labelsToKeep(const std::vector<const label*>& labels) {
  keptLabels k;
  bool hasDefault = false;
  for (const label* l : labels) {
    if (auto n = dyn_cast<Label>(l)) {
      if (n->fromSource ? !k.fromSource : k.name.empty()) {
        k.name = n->name;
        k.loc = n->loc;
        k.fromSource = n->fromSource;
      }
    } else {
      hasDefault = hasDefault || isa<Default>(l);
      k.rest.push_back(l);
    }
  }
  if (hasDefault)
    for (const label* l : k.rest)
      if (isa<Default>(l)) {
        k.rest = {l};
        break;
      }
  return k;
}

std::size_t removeUnusedGotosAndLabels(fundec* f) {
  nameSet usedLabels;
  removeUnusedGoto gotos;
  if (labelAddressesMade != 0) {
    gotos.run(f->sbody);
    markUsedLabels ml(usedLabels);
    visitZopFunction(ml, f);
    return removeUnusedLabels(f->sbody, usedLabels);
  }
  // Only gotos use labels then, and they are statements: the walk of every
  // expression is spared, and so are walks of the statements after the
  // first, which notes the few that the labels' tidying needs. What the
  // visit of the function would still do: its type, and those of its
  // nested functions, rebuilt from the formals.
  gotos.noting = true;
  gotos.run(f->sbody);
  setFormals(f, f->sformals);
  for (const Goto* g : gotos.gotos) usedLabels.insert(chosenName(*g->target, "statement"));
  for (fundec* fd : gotos.nested) setFormals(fd, fd->sformals);
  std::size_t unlabelled = 0;
  for (stmt* s : gotos.labelled) unlabelled += keepUsedLabel(s, usedLabels);
  return unlabelled;
}

namespace {

// The steps of removeUnusedTemps with one walk of the globals before the
// marking: the names to keep, the cleared marks, the globals of each name
// and the roots all come from it. A root that only a pragma further down
// makes one is found by a second walk, when a pragma names anything.
removal removeReachable(file* f, const rootPredicate& pred) {
  keepers k;
  globalMapT globalMap;
  tidyMapT tidy;
  std::vector<const global*> roots;
  const std::size_t listed = f->globals.size();
  std::size_t seen = 0;
  iterGlobals(f, [&](const global* g) {
    categorize(k, g);
    clearMark(g);
    mapGlobal(globalMap, g);
    // The global initialiser comes last and is no function of the list.
    if (auto gf = dyn_cast<GFun>(g); gf && seen < listed) tidy.emplace(gf->fd, false);
    ++seen;
    if (isPragmaRoot(k, g) || pred(g)) roots.push_back(g);
  });
  if (!noneKept(k)) {
    roots.clear();
    iterGlobals(f, [&](const global* g) {
      if (isPragmaRoot(k, g) || pred(g)) roots.push_back(g);
    });
  }
  // Where the walk of the roots would leave it.
  const location after = currentLoc;
  fundec* currentFunc = nullptr;
  markReachableVisitor visitor(globalMap, currentFunc);
  visitor.setFast(true);
  visitor.tidyOnMark(&tidy);
  for (const global* g : roots) {
    currentLoc = get_globalLoc(g);
    auto gf = dyn_cast<GFun>(g);
    currentFunc = gf ? gf->fd : nullptr;
    visitor.visitGlobal(g);
  }
  currentLoc = after;
  removal r = removeUnmarked(f, &tidy);
  r.unlabelled += visitor.unlabelled();
  return r;
}

}  // namespace

bool isExportedRoot(const global* g) {
  bool result = false;
  const char* why = "neither function nor variable";
  if (auto d = dyn_cast<GVarDecl>(g)) {
    if (hasAttribute("alias", d->v->vattr)) {
      result = true;
      why = "has GCC alias attribute";
    }
  } else if (auto v = dyn_cast<GVar>(g)) {
    result = v->v->vstorage != Static;
    why = result ? "non-static variable" : "static variable";
  } else if (auto gf = dyn_cast<GFun>(g)) {
    const varinfo* fv = gf->fd->sfunvar;
    if (hasExportingAttribute(fv)) {
      result = true;
      why = "constructor or destructor function";
    } else if (fv->vstorage == Static) {
      why = "static function";
    } else if (fv->vinline && fv->vstorage != Extern && (Zop::opts.msvcMode || opts.rmUnusedInlines)) {
      why = "inline function";
    } else {
      result = true;
      why = "other function";
    }
  }
  trace("isExportedRoot %a -> %b, %s@!", shortg(g), result, why);
  return result;
}

bool isCompleteProgramRoot(const global* g) {
  bool result = false;
  if (auto gf = dyn_cast<GFun>(g)) {
    const varinfo* fv = gf->fd->sfunvar;
    result = fv->vname == "main" ? fv->vstorage != Static : hasExportingAttribute(fv);
  }
  trace("complete program root -> %b for %a@!", result, shortg(g));
  return result;
}

removal removeUnusedTemps(file* f, const rootPredicate& isRoot) {
  if (opts.keepUnused || Trace::traceActive("disableTmpRemoval")) {
    if (Trace::traceActive("disableTmpRemoval"))
      Trace::trace("disableTmpRemoval", Pretty::text("temp removal disabled\n"));
    return {};
  }
  if (Errormsg::opts.verboseFlag) Errormsg::log("Removing unused temporaries\n");
  if (Trace::traceActive("printZopTree")) dumpFile(*defaultZopPrinter, stdout, "stdout", f);
  const rootPredicate& pred = isRoot ? isRoot : rootPredicate(isExportedRoot);
  // The trace follows the steps one by one, slicing comes between the
  // first two, and MSVC mode marks bodies through the engine's walk.
  if (!Trace::traceActive("rmtmps") && !opts.sliceGlobal && !Zop::opts.msvcMode) return removeReachable(f, pred);
  keepers k = categorizePragmas(f);
  if (opts.sliceGlobal) amputateFunctionBodies(k.defines, f);
  rootPredicate root = [&k, &pred](const global* g) { return isPragmaRoot(k, g) || pred(g); };
  clearReferencedBits(f);
  markReachable(f, root);
  return removeUnmarked(f);
}

}  // namespace Rmtmps
