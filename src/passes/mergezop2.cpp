// The merger's second pass: walks every file again in command-line order,
// gives statics and kept types names unique in the merged file, keeps one
// global per class, points every reference at the class representative,
// keeps one copy of identical inline functions and settles duplicate
// definitions of functions and variables.

#include <algorithm>

#include "passes/mergezop.h"
#include "passes/mergezop_internal.h"
#include "scoped.h"
#include "trace.h"

namespace Mergezop {

using namespace Zop;

namespace {

// References to globals, types and fields of records that lost their class
// become references to the class representative.
class RenameVisitor : public nopZopVisitor {
 public:
  explicit RenameVisitor(Merger& m) : m_(m) {}

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (!v->vglob) return DoChildren;
    if (v->vreferenced) {
      m_.usedInFile.insert(v->vname);
      return DoChildren;
    }
    if (auto r = m_.findReplacement(m_.varEq, m_.currentFileIndex, v->vname)) {
      varinfo* w = r->first;
      w->vreferenced = true;
      m_.usedInFile.insert(w->vname);
      return ChangeTo(w);
    }
    return DoChildren;
  }

  visitAction<const typ*> vtype(const typ* t) override {
    if (auto n = dyn_cast<TNamed>(t); n && !n->ti->treferenced) {
      if (auto r = m_.findReplacement(m_.typedefEq, m_.currentFileIndex, n->ti->tname))
        return ChangeTo(static_cast<const typ*>(mk<TNamed>(r->first, visitZopAttributes(*this, t->attrs))));
    } else if (auto c = dyn_cast<TComp>(t); c && !c->ci->creferenced) {
      if (auto r = m_.findReplacement(m_.compEq, m_.currentFileIndex, c->ci->cname))
        return ChangeTo(static_cast<const typ*>(mk<TComp>(r->first, visitZopAttributes(*this, t->attrs))));
    } else if (auto e = dyn_cast<TEnum>(t); e && !e->ei->ereferenced) {
      if (auto r = m_.findReplacement(m_.enumEq, m_.currentFileIndex, e->ei->ename)) {
        attributes as = visitZopAttributes(*this, t->attrs);
        if (r->first == m_.intEnumPlaceholder) return ChangeTo(static_cast<const typ*>(mk<TInt>(IInt, as)));
        return ChangeTo(static_cast<const typ*>(mk<TEnum>(r->first, as)));
      }
    }
    return DoChildren;
  }

  visitAction<const offset*> voffs(const offset* o) override {
    auto f = dyn_cast<Field>(o);
    if (!f || f->fi->fhost->creferenced) return DoChildren;
    compinfo* host = f->fi->fhost;
    auto r = m_.findReplacement(m_.compEq, m_.currentFileIndex, host->cname);
    if (!r) return DoChildren;
    std::size_t p = position(f->fi);
    if (p == npos) {
      Zop::bug("Cannot find field %s in %s(%d)\n", f->fi->fname, compFullName(host), m_.currentFileIndex);
      throw Errormsg::Error();
    }
    compinfo* c = r->first;
    if (c->cfields.size() <= p) {
      Zop::bug("Too few fields in replacement %s(%d) for %s(%d)\n", compFullName(c), r->second,
               compFullName(host), m_.currentFileIndex);
      throw Errormsg::Error();
    }
    return ChangeVisitPost(static_cast<const offset*>(mk<Field>(c->cfields[p], f->rest)),
                           [](const offset* x) { return x; });
  }
  visitAction<const offset*> vinitoffs(const offset* o) override { return voffs(o); }

  // An enum item is printed by the name its constant carries: a use names
  // the item the kept enum now has at the same place, and, where the enum
  // became int, the item's value.
  visitAction<const exp*> vexpr(const exp* e) override {
    auto k = dyn_cast<Const>(e);
    auto c = k ? dyn_cast<CEnum>(k->c) : nullptr;
    if (!c) return DoChildren;
    std::size_t p = itemPosition(c);
    if (p == npos) return DoChildren;
    enuminfo* to = c->ei;
    if (!to->ereferenced) {
      auto r = m_.findReplacement(m_.enumEq, m_.currentFileIndex, to->ename);
      if (!r) return DoChildren;
      if (r->first == m_.intEnumPlaceholder) return ChangeVisitPost(c->value, [](const exp* x) { return x; });
      to = r->first;
    }
    if (p >= to->eitems.size() || (to == c->ei && to->eitems[p].name == c->name)) return DoChildren;
    return ChangeTo(static_cast<const exp*>(mk<Const>(mk<CEnum>(c->value, to->eitems[p].name, to))));
  }

 private:
  // Where the item of an enum constant sits in its enum, by the name the
  // item had in the constant's own file; each enum is indexed once.
  std::size_t itemPosition(const CEnum* c) {
    auto [at, fresh] = m_.enumItemIndex.try_emplace(c->ei);
    if (fresh) {
      auto prior = m_.enumItemPriorNames.find(c->ei);
      for (std::size_t k = 0; k < c->ei->eitems.size(); ++k)
        at->second.emplace(prior != m_.enumItemPriorNames.end() ? prior->second[k] : c->ei->eitems[k].name, k);
    }
    auto it = at->second.find(c->name);
    return it == at->second.end() ? npos : it->second;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The position of a field in its host, from an index made once per host,
  // so that many accesses to a wide struct stay linear.
  std::size_t position(const fieldinfo* fi) {
    const compinfo* host = fi->fhost;
    if (indexed_.insert(host).second)
      for (std::size_t k = 0; k < host->cfields.size(); ++k) fieldPos_.emplace(host->cfields[k], k);
    auto it = fieldPos_.find(fi);
    if (it == fieldPos_.end() || it->second >= host->cfields.size() || host->cfields[it->second] != fi) {
      auto at = std::find(host->cfields.begin(), host->cfields.end(), fi);
      return at == host->cfields.end() ? npos : static_cast<std::size_t>(at - host->cfields.begin());
    }
    return it->second;
  }
  Merger& m_;
  std::unordered_set<const compinfo*> indexed_;
  std::unordered_map<const fieldinfo*, std::size_t> fieldPos_;
};

// Once a file dropped an inline function it had already used, its globals
// are walked again so that those uses name the copy that was kept.
class RenameInlineVisitor : public nopZopVisitor {
 public:
  explicit RenameInlineVisitor(Merger& m) : m_(m) {}

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (v->vglob && !v->vreferenced)
      if (auto r = m_.findReplacement(m_.varEq, m_.currentFileIndex, v->vname)) {
        r->first->vreferenced = true;
        return ChangeTo(r->first);
      }
    return DoChildren;
  }

  visitAction<globalList> vglob(const global* g) override {
    auto d = dyn_cast<GVarDecl>(g);
    if (!d || !d->v->vinline) return DoChildren;
    auto it = m_.priorNames.find(d->v->vname);
    const std::string& prior = it == m_.priorNames.end() ? d->v->vname : it->second;
    if (auto r = m_.findReplacement(m_.varEq, m_.currentFileIndex, prior))
      return ChangeTo(globalList{mk<GVarDecl>(r->first, d->loc)});
    return DoChildren;
  }

 private:
  Merger& m_;
};

// An inline function printed so that two copies that differ only in the
// names of the function, its formals and its locals print the same. The
// names, formals, type and line style come back when it goes, also when the
// printing fails.
class NormalisedNames {
 public:
  explicit NormalisedNames(fundec* fd) : fd_(fd), style_(Zop::opts.printLnStyle), name_(fd->sfunvar->vname),
                                         type_(fd->sfunvar->vtype) {
    Zop::opts.printLnStyle = std::nullopt;
    setVarName(fd->sfunvar, "@@alphaname@@");
    int counter = 1;
    for (varinfo* v : fd->sformals) rename(v, counter);
    setFormals(fd, fd->sformals);
    for (varinfo* v : fd->slocals) rename(v, counter);
  }
  ~NormalisedNames() {
    Zop::opts.printLnStyle = style_;
    setVarName(fd_->sfunvar, name_);
    for (std::size_t k = saved_.size(); k-- > 0;) setVarName(saved_[k].first, std::move(saved_[k].second));
    fd_->sfunvar->vtype = type_;
  }
  NormalisedNames(const NormalisedNames&) = delete;
  NormalisedNames& operator=(const NormalisedNames&) = delete;

 private:
  void rename(varinfo* v, int& counter) {
    saved_.emplace_back(v, v->vname);
    setVarName(v, "___alpha" + std::to_string(counter++));
  }
  fundec* fd_;
  std::optional<lineDirectiveStyle> style_;
  std::string name_;
  const typ* type_;
  std::vector<std::pair<varinfo*, std::string>> saved_;
};

// The functions defined inside fd (at any depth), outermost first.
std::vector<fundec*> nestedFunctions(const fundec* fd) {
  std::vector<fundec*> out;
  std::vector<const block*> work{fd->sbody};
  while (!work.empty()) {
    const block* b = work.back();
    work.pop_back();
    for (const stmt* s : b->bstmts) {
      const stmtkind* k = s->skind;
      switch (k->kind) {
        case stmtkind::If:
          work.push_back(cast<If>(k)->elseBlock);
          work.push_back(cast<If>(k)->thenBlock);
          break;
        case stmtkind::Switch: work.push_back(cast<Switch>(k)->body); break;
        case stmtkind::Loop: work.push_back(cast<Loop>(k)->body); break;
        case stmtkind::Block: work.push_back(cast<Block>(k)->b); break;
        case stmtkind::TryFinally:
          work.push_back(cast<TryFinally>(k)->finally);
          work.push_back(cast<TryFinally>(k)->body);
          break;
        case stmtkind::TryExcept:
          work.push_back(cast<TryExcept>(k)->handler);
          work.push_back(cast<TryExcept>(k)->body);
          break;
        case stmtkind::TavFun:
          out.push_back(cast<TavFun>(k)->fd);
          work.push_back(cast<TavFun>(k)->fd->sbody);
          break;
        default: break;
      }
    }
  }
  return out;
}

// Unsigned, so that a huge function wraps instead of overflowing; sums are
// only compared within one run.
using sum_t = unsigned long long;

}  // namespace

long long functionChecksum(const fundec* top) {
  // Every statement adds its own weight times the product of the weights of
  // the blocks around it, which is the nested weighted sum without recursing
  // along else-if chains.
  struct Item {
    const block* b;
    sum_t mult;
  };
  auto funBase = [](const fundec* fd) {
    return 2 * static_cast<sum_t>(fd->sformals.size()) + 7 * static_cast<sum_t>(fd->sbody->bstmts.size());
  };
  sum_t total = funBase(top);
  std::vector<Item> work{{top->sbody, 11}};
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    for (const stmt* s : it.b->bstmts) {
      sum_t m = it.mult;
      const stmtkind* k = s->skind;
      switch (k->kind) {
        case stmtkind::Instr: total += m * (67 * static_cast<sum_t>(cast<Instr>(k)->instrs.size()) + 13); break;
        case stmtkind::Return: total += m * 17; break;
        case stmtkind::Goto: total += m * 19; break;
        case stmtkind::ComputedGoto: total += m * 131; break;
        case stmtkind::Break: total += m * 23; break;
        case stmtkind::Continue: total += m * 29; break;
        case stmtkind::If:
          total += m * 31;
          work.push_back({cast<If>(k)->thenBlock, m * 37});
          work.push_back({cast<If>(k)->elseBlock, m * 41});
          break;
        case stmtkind::Switch:
          total += m * 43;
          work.push_back({cast<Switch>(k)->body, m * 47});
          break;
        case stmtkind::Loop:
          total += m * 49;
          work.push_back({cast<Loop>(k)->body, m * 53});
          break;
        case stmtkind::Block:
          total += m * 59;
          work.push_back({cast<Block>(k)->b, m * 61});
          break;
        case stmtkind::TryFinally:
          total += m * 103;
          work.push_back({cast<TryFinally>(k)->body, m * 113});
          work.push_back({cast<TryFinally>(k)->finally, m * 127});
          break;
        case stmtkind::TryExcept:
          total += m * 67;
          work.push_back({cast<TryExcept>(k)->body, m * 83});
          work.push_back({cast<TryExcept>(k)->handler, m * 97});
          break;
        case stmtkind::TavSpawn: total += m * 131; break;
        case stmtkind::TavFun: {
          const fundec* fd = cast<TavFun>(k)->fd;
          total += m * 137 * funBase(fd);
          work.push_back({fd->sbody, m * 137 * 11});
          break;
        }
      }
    }
  }
  return static_cast<long long>(total);
}

// --- Initialiser equality ----------------------------------------------------

const std::string& Merger::originalName(const varinfo* v) const {
  auto it = renamedStatics.find(v);
  return it == renamedStatics.end() ? v->vname : it->second;
}

bool Merger::equalOffsets(const offset* a, const offset* b) const {
  for (;;) {
    if (isa<NoOffset>(a) && isa<NoOffset>(b)) return true;
    auto fa = dyn_cast<Field>(a);
    auto fb = dyn_cast<Field>(b);
    if (fa && fb) {
      if (fa->fi->fname != fb->fi->fname) return false;
      a = fa->rest;
      b = fb->rest;
      continue;
    }
    auto ia = dyn_cast<Index>(a);
    auto ib = dyn_cast<Index>(b);
    if (ia && ib) {
      if (!equalExps(ia->index, ib->index)) return false;
      a = ia->rest;
      b = ib->rest;
      continue;
    }
    return false;
  }
}

bool Merger::equalLvals(const lval* a, const lval* b) const {
  auto va = dyn_cast<Var>(a->host);
  auto vb = dyn_cast<Var>(b->host);
  if (va && vb) return originalName(va->v) == originalName(vb->v) && equalOffsets(a->off, b->off);
  auto ma = dyn_cast<Mem>(a->host);
  auto mb = dyn_cast<Mem>(b->host);
  if (ma && mb) return equalExps(ma->e, mb->e) && equalOffsets(a->off, b->off);
  return false;
}

bool Merger::equalExps(const exp* a, const exp* b) const {
  a = stripCasts(a);
  b = stripCasts(b);
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case exp::Const: {
      const constant* ca = cast<Const>(a)->c;
      const constant* cb = cast<Const>(b)->c;
      if (equal(ca, cb)) return true;
      auto ia = dyn_cast<CInt64>(ca);
      auto ib = dyn_cast<CInt64>(cb);
      return ia && ib && ia->value == 0 && ib->value == 0;
    }
    case exp::Lval: return equalLvals(cast<Lval>(a)->lv, cast<Lval>(b)->lv);
    case exp::AddrOf: return equalLvals(cast<AddrOf>(a)->lv, cast<AddrOf>(b)->lv);
    case exp::StartOf: return equalLvals(cast<StartOf>(a)->lv, cast<StartOf>(b)->lv);
    case exp::SizeOf: return equal(typeSig(cast<SizeOf>(a)->t), typeSig(cast<SizeOf>(b)->t));
    case exp::AlignOf: return equal(typeSig(cast<AlignOf>(a)->t), typeSig(cast<AlignOf>(b)->t));
    case exp::SizeOfE: return equalExps(cast<SizeOfE>(a)->e, cast<SizeOfE>(b)->e);
    case exp::AlignOfE: return equalExps(cast<AlignOfE>(a)->e, cast<AlignOfE>(b)->e);
    case exp::UnOp: {
      auto x = cast<UnOp>(a);
      auto y = cast<UnOp>(b);
      return x->op == y->op && equalExps(x->e, y->e);
    }
    case exp::BinOp: {
      auto x = cast<BinOp>(a);
      auto y = cast<BinOp>(b);
      return x->op == y->op && equalExps(x->e1, y->e1) && equalExps(x->e2, y->e2);
    }
    default: return false;
  }
}

bool Merger::equalInits(const Zop::init* a, const Zop::init* b) const {
  auto sa = dyn_cast<SingleInit>(a);
  auto sb = dyn_cast<SingleInit>(b);
  if (sa && sb) return equalExps(sa->e, sb->e);
  auto ca = dyn_cast<CompoundInit>(a);
  auto cb = dyn_cast<CompoundInit>(b);
  if (!ca || !cb || ca->inits.size() != cb->inits.size()) return false;
  for (std::size_t k = 0; k < ca->inits.size(); ++k)
    if (!equalOffsets(ca->inits[k].first, cb->inits[k].first) || !equalInits(ca->inits[k].second, cb->inits[k].second))
      return false;
  return true;
}

// --- Emitting ------------------------------------------------------------------

void Merger::mergePushGlobal(const global* g) { pushGlobal(g, typeGlobals, otherGlobals); }

void Merger::mergePushGlobals(const std::vector<const global*>& gs) {
  for (const global* g : gs) mergePushGlobal(g);
}

void Merger::visitAndPush(const global* g) {
  RenameVisitor r(*this);
  mergePushGlobals(visitZopGlobal(r, g));
}

varinfo* Merger::processVarinfo(varinfo* v) {
  if (v->vreferenced) return v;
  if (v->vstorage == Static) {
    std::string prior = v->vname;
    std::string fresh = Alpha::newAlphaName(ordinaryAlpha, nullptr, prior, currentLoc).first;
    priorNames[fresh] = prior;
    renamedStatics.emplace(v, prior);
    setVarName(v, fresh);
    v->vid = newVID();
    v->vreferenced = true;
    return v;
  }
  if (auto r = findReplacement(varEq, currentFileIndex, v->vname)) {
    varinfo* w = r->first;
    w->vreferenced = true;
    if (v->vaddrtaken) w->vaddrtaken = true;
    return w;
  }
  return v;
}

void Merger::processVar(const GVar* g) {
  varinfo* v = g->v;
  varinfo* w = processVarinfo(v);
  emittedVarDecls.insert(v->vname);
  const Zop::init* ni = g->ii ? g->ii->init : nullptr;
  auto it = emittedVarDefs.find(w->vname);
  if (it != emittedVarDefs.end()) {
    varDef& d = it->second;
    if (!ni || (d.init && equalInits(ni, d.init))) {
      Trace::trace("mergeGlob", Pretty::dprintf("dropping global var %s at %a in favor of the one at %a\n", w->vname,
                                                d_loc(g->loc), d_loc(d.loc)));
      return;
    }
    if (d.init) {
      Zop::error("global var %s at %a has different initializer than %a", w->vname, d_loc(g->loc), d_loc(d.loc));
      throw Errormsg::Error();
    }
    // The first definition had no initialiser: it stays as a declaration and
    // this one becomes the definition the later ones are compared with.
    std::size_t at = d.at < otherGlobals.size() && otherGlobals[d.at] == d.kept
                         ? d.at
                         : static_cast<std::size_t>(std::find(otherGlobals.begin(), otherGlobals.end(), d.kept) -
                                                    otherGlobals.begin());
    if (at < otherGlobals.size()) otherGlobals[at] = mk<GVarDecl>(w, get_globalLoc(d.kept));
    emittedVarDefs.erase(it);
  }
  // The kept definition holds the initialiser in the representative's own
  // slot, which is what the printer and the visitors read.
  initinfo* slot = g->ii ? g->ii : mk<initinfo>();
  if (w != v) w->vinit = slot;
  std::size_t at = otherGlobals.size();
  visitAndPush(mk<GVar>(w, w->vinit, g->loc));
  const global* kept = at < otherGlobals.size() ? otherGlobals[at] : nullptr;
  emittedVarDefs.emplace(w->vname, varDef{w, ni, g->loc, kept, at});
}

// A nested function's name is as unique in a file as a global's: kept
// functions of two files that each define one of a name (copies of one
// static function, say) give theirs names unique in the merged file, as
// their statics get.
void Merger::renameNestedFunctions(const fundec* fd) {
  for (fundec* n : nestedFunctions(fd)) {
    varinfo* v = n->sfunvar;
    std::string fresh = Alpha::newAlphaName(ordinaryAlpha, nullptr, v->vname, currentLoc).first;
    if (fresh != v->vname) setVarName(v, fresh);
  }
}

void Merger::processFunction(const GFun* g) {
  fundec* fd = g->fd;
  const location loc = g->loc;
  fd->sfunvar = processVarinfo(fd->sfunvar);
  std::string cur = fd->sfunvar->vname;
  auto pn = priorNames.find(cur);
  std::string prior = pn == priorNames.end() ? cur : pn->second;
  RenameVisitor r(*this);
  globalList gs = visitZopGlobal(r, g);
  if (gs.size() != 1 || !isa<GFun>(gs[0])) {
    Zop::unimp("renameVisitor for GFun returned something else");
    throw Errormsg::Error();
  }
  auto g2 = cast<GFun>(gs[0]);
  fundec* fd2 = g2->fd;
  auto fnames = formalNames.find({currentFileIndex, prior});
  if (fnames == formalNames.end()) {
    Zop::warnOpt("Cannot find %s in formalNames", prior);
  } else {
    auto ft = dyn_cast<TFun>(unrollType(fd2->sfunvar->vtype));
    std::size_t nargs = ft ? argsToList(ft->args).size() : 0;
    if (fnames->second.size() != nargs || nargs != fd2->sformals.size()) {
      Zop::unimp("After merging the function has more arguments");
      throw Errormsg::Error();
    }
    for (std::size_t k = 0; k < nargs; ++k)
      if (!fnames->second[k].empty()) setVarName(fd2->sformals[k], fnames->second[k]);
    setFormals(fd2, fd2->sformals);
  }
  varinfo* fv = fd2->sfunvar;
  if (fv->vinline) {
    std::string printed;
    {
      NormalisedNames normal(fd2);
      printed = Pretty::sprint(80, d_global(g2));
    }
    eqNode<varinfo>* node = getNode(varEq, varSyn, currentFileIndex, prior, fv, std::make_pair(loc, currentDeclIndex));
    auto same = inlineBodies.find(printed);
    if (same != inlineBodies.end()) {
      // Uses of the dropped copy, and a prototype of it already emitted,
      // must name the kept one: the file is walked again.
      if (usedInFile.count(fv->vname) || emittedVarDecls.count(fv->vname)) repeat = true;
      join(same->second, node);
      fv->vreferenced = false;
      setVarName(fv, prior);
      return;
    }
    inlineBodies.emplace(std::move(printed), node);
    renameNestedFunctions(fd2);
    mergePushGlobal(g2);
    return;
  }
  if (fv->vstorage == Static) {
    renameNestedFunctions(fd2);
    mergePushGlobal(g2);
    return;
  }
  long long s = functionChecksum(fd2);
  auto d = emittedFunDefs.find(fv->vname);
  if (d == emittedFunDefs.end()) {
    renameNestedFunctions(fd2);
    mergePushGlobal(g2);
    emittedFunDefs.emplace(fv->vname, funDef{fd2, loc, s});
    return;
  }
  if (d->second.sum == s)
    Trace::trace("mergeGlob", Pretty::dprintf("dropping duplicate def'n of func %s at %a in favor of that at %a\n",
                                              fv->vname, d_loc(loc), d_loc(d->second.loc)));
  else
    Zop::warn("def'n of func %s at %a (sum %d) conflicts with the one at %a (sum %d); keeping the one at %a.",
              fv->vname, d_loc(loc), s, d_loc(d->second.loc), d->second.sum, d_loc(d->second.loc));
}

void Merger::processOneGlobal(const global* g) {
  switch (g->kind) {
    case global::GAsm:
    case global::GPragma:
    case global::GText: break;
    default: currentLoc = get_globalLoc(g);
  }
  switch (g->kind) {
    case global::GType:
    case global::GCompDef:
    case global::GEnumDef:
    case global::GVarDecl:
    case global::GVar:
    case global::GFun: currentDeclIndex++; break;
    default: break;
  }
  try {
    switch (g->kind) {
      case global::GType: {
        typeinfo* ti = cast<GType>(g)->ti;
        if (ti->treferenced || findReplacement(typedefEq, currentFileIndex, ti->tname)) return;
        // A nameless one stands for its struct or enum and keeps no name.
        if (!ti->tname.empty()) ti->tname = Alpha::newAlphaName(ordinaryAlpha, nullptr, ti->tname, currentLoc).first;
        ti->treferenced = true;
        visitAndPush(g);
        return;
      }
      case global::GCompDef: {
        compinfo* ci = cast<GCompDef>(g)->ci;
        if (ci->creferenced || findReplacement(compEq, currentFileIndex, ci->cname)) return;
        eqNode<compinfo>** n = compEq.find({currentFileIndex, ci->cname});
        if (!n) {
          Zop::bug("Setting creferenced for struct %s(%d) which is not in the sEq!\n", ci->cname, currentFileIndex);
          throw Errormsg::Error();
        }
        if ((*n)->nodeRep != *n) {
          Zop::bug("Setting creferenced for struct %s(%d) which is not root!\n", ci->cname, currentFileIndex);
          throw Errormsg::Error();
        }
        ci->cname = Alpha::newAlphaName(compAlpha, nullptr, ci->cname, currentLoc).first;
        ci->creferenced = true;
        // One fresh key per new full name: keys stay unique among all the
        // composites of the run.
        auto [key, fresh] = compKeys.emplace(compFullName(ci), 0);
        if (fresh) key->second = nextCompinfoKey++;
        ci->ckey = key->second;
        emittedCompDecls.insert(ci->cname);
        visitAndPush(g);
        return;
      }
      case global::GCompDecl: {
        compinfo* ci = cast<GCompDecl>(g)->ci;
        // A struct only declared here but defined in another file is
        // declared as that file's struct, which every use here now names:
        // two records of one name would be two different types.
        if (!ci->creferenced)
          if (auto r = findReplacement(compEq, currentFileIndex, ci->cname)) ci = r->first;
        if (!emittedCompDecls.insert(ci->cname).second) return;
        mergePushGlobal(ci == cast<GCompDecl>(g)->ci ? g : mk<GCompDecl>(ci, cast<GCompDecl>(g)->loc));
        return;
      }
      case global::GEnumDef: {
        enuminfo* ei = cast<GEnumDef>(g)->ei;
        if (ei->ereferenced || findReplacement(enumEq, currentFileIndex, ei->ename)) return;
        ei->ename = Alpha::newAlphaName(enumAlpha, nullptr, ei->ename, currentLoc).first;
        ei->ereferenced = true;
        std::vector<std::string>& prior = enumItemPriorNames[ei];
        for (enumitem& it : ei->eitems) {
          prior.push_back(it.name);
          it.name = Alpha::newAlphaName(ordinaryAlpha, nullptr, it.name, currentLoc).first;
        }
        visitAndPush(g);
        return;
      }
      case global::GEnumDecl: {
        // Like a struct's declaration: it names the enum its class kept,
        // once, or nothing where the enums became int.
        enuminfo* ei = cast<GEnumDecl>(g)->ei;
        if (!ei->ereferenced)
          if (auto r = findReplacement(enumEq, currentFileIndex, ei->ename)) {
            if (r->first == intEnumPlaceholder) return;
            ei = r->first;
          }
        if (!emittedEnumDecls.insert(ei).second) return;
        mergePushGlobal(ei == cast<GEnumDecl>(g)->ei ? g : mk<GEnumDecl>(ei, cast<GEnumDecl>(g)->loc));
        return;
      }
      case global::GVarDecl: {
        varinfo* v = cast<GVarDecl>(g)->v;
        varinfo* w = processVarinfo(v);
        if (w != v || !emittedVarDecls.insert(w->vname).second) return;
        visitAndPush(g);
        return;
      }
      case global::GVar: processVar(cast<GVar>(g)); return;
      case global::GFun: processFunction(cast<GFun>(g)); return;
      case global::GAsm:
      case global::GPragma:
      case global::GText: visitAndPush(g); return;
    }
  } catch (...) {
    std::string text = Pretty::sprint(1000, Pretty::dprintf("error when merging global %a: %s", Pretty::A(d_global, g),
                                                            Errormsg::exceptionText(std::current_exception())));
    Errormsg::log("%s", text);
    throw;
  }
}

void Merger::oneFilePass2(file* f) {
  if (Errormsg::opts.verboseFlag) Errormsg::log("Final merging phase (%d): %s\n", currentFileIndex, f->fileName);
  currentDeclIndex = 0;
  usedInFile.clear();
  priorNames.clear();
  repeat = false;
  const std::size_t marker = otherGlobals.size();
  for (const global* g : f->globals) processOneGlobal(g);
  if (!repeat) return;
  if (Errormsg::opts.verboseFlag) Errormsg::log("Repeat final merging phase (%d): %s\n", currentFileIndex, f->fileName);
  std::vector<const global*> again(otherGlobals.begin() + static_cast<std::ptrdiff_t>(marker), otherGlobals.end());
  otherGlobals.resize(marker);
  RenameInlineVisitor r(*this);
  for (const global* g : again) {
    globalList gs = visitZopGlobal(r, g);
    otherGlobals.insert(otherGlobals.end(), gs.begin(), gs.end());
  }
}

}  // namespace Mergezop
