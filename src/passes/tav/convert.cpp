// Stage "Cps conversion": every cps function becomes a step of a
// continuation. For each cps function f the converter makes the frame struct
// f_arglist, the static inline f_push that fills a frame and pushes f, and a
// new f that takes the continuation, pops its frame into its former formals
// and returns the continuation. Each chain of cps calls that the marking
// left (flagged statements ending at a flagged return) becomes pushes on the
// current continuation, the last call of the chain first; every spawn, in
// any function, becomes pushes on a fresh continuation handed to
// tav_prim_spawn.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errormsg.h"
#include "passes/tav/convert.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"
#include "zop/typesig.h"
#include "zop/typequery.h"

namespace Tav {

using namespace Zop;

namespace {

const exp* readVar(varinfo* v) { return mk<Lval>(var(v)); }

// A plain variable (no offset), or nullptr.
varinfo* plainVar(const exp* e) {
  auto l = dyn_cast<Lval>(e);
  if (!l) return nullptr;
  auto v = dyn_cast<Var>(l->lv->host);
  if (!v || l->lv->off->kind != offset::NoOffset) return nullptr;
  return v->v;
}

varinfo* plainVar(const lval* lv) {
  if (!lv) return nullptr;
  auto v = dyn_cast<Var>(lv->host);
  if (!v || lv->off->kind != offset::NoOffset) return nullptr;
  return v->v;
}

[[noreturn]] void bugStop(const Pretty::doc& d) {
  Errormsg::bug("%a", d);
  Errormsg::s();
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared builders

const exp* withoutCpsCast(const exp* e) {
  auto c = dyn_cast<CastE>(e);
  if (!c) return e;
  auto noCps = [](const attributes& a) { return dropAttribute("cps", a); };
  return equal(typeSigWithAttrs(noCps, c->t), typeSigWithAttrs(noCps, typeOf(c->e))) ? c->e : e;
}

const exp* addr_of(varinfo* v) {
  v->vaddrtaken = true;
  return mkAddrOrStartOf(var(v));
}

std::pair<std::vector<varinfo*>, varinfo*> cut_last(const std::vector<varinfo*>& l) {
  if (l.empty()) bugStop(Pretty::dprintf("cut_last of an empty list"));
  return {std::vector<varinfo*>(l.begin(), l.end() - 1), l.back()};
}

bool needsCont(const varinfo* v) {
  if (hasAttribute("tav_need_cont", v->vattr)) return true;
  const typ* t = unrollType(v->vtype);
  return isa<TFun>(t) && hasAttribute("tav_need_cont", t->attrs);
}

// ---------------------------------------------------------------------------
// The converter

cpsConverter::cpsConverter(file* f)
    : enclosingFunction(dummyFunDec),
      file_(f),
      contInfo_(findCompinfo("tav_continuation", f)),
      functionType_(findTypedef("tav_function", f)),
      alloc_(findFunction("tav_alloc", f)),
      dealloc_(findFunction("tav_dealloc", f)),
      push_(findFunction("tav_continuation_push", f)),
      primSpawn_(findFunction("tav_prim_spawn", f)) {
  current_continuation = makeVarinfo(false, "dummyVar", nullptr, voidType);
  if (Errormsg::opts.debugFlag) {
    const typ* pt = mk<TFun>(intType, std::vector<funarg>{{"format", constCharPtrType, {}}}, true);
    printf_ = findOrCreateFunc(f, "printf", pt);
  }
  // The globals as they stand, whose names are gathered when a name is
  // first made (a file without cps functions needs none).
  startGlobals_ = f->globals;
}

void cpsConverter::gatherTakenNames() {
  if (takenGathered_) return;
  takenGathered_ = true;
  // Every name the file gives a global or a tag, so that the names made
  // here never capture or shadow a user's declaration.
  for (const global* g : startGlobals_) {
    switch (g->kind) {
      case global::GVarDecl: takenNames_.insert(cast<GVarDecl>(g)->v->vname); break;
      case global::GVar: takenNames_.insert(cast<GVar>(g)->v->vname); break;
      case global::GFun: takenNames_.insert(cast<GFun>(g)->fd->sfunvar->vname); break;
      case global::GType: takenNames_.insert(cast<GType>(g)->ti->tname); break;
      case global::GCompDef: takenTags_.insert(cast<GCompDef>(g)->ci->cname); break;
      case global::GCompDecl: takenTags_.insert(cast<GCompDecl>(g)->ci->cname); break;
      default: break;
    }
  }
}

const typ* cpsConverter::contPtr() {
  if (!contPtr_) contPtr_ = mk<TPtr>(mk<TComp>(contInfo_()));
  return contPtr_;
}

std::vector<const instr*> cpsConverter::debugInstrs(const std::string& t) {
  if (!printf_) return {};
  const exp* s = mkString(Pretty::sprint(80, Pretty::dprintf("** %s\n", t)));
  return {mk<Call>(nullptr, readVar(printf_), std::vector<const exp*>{s}, unknownLoc)};
}

std::string cpsConverter::anonName() { return "anon" + std::to_string(++anonCounter_); }

std::string cpsConverter::freshName(std::set<std::string>& taken, const std::string& want) {
  std::string n = want;
  for (int i = 1; taken.count(n); ++i) n = want + "_" + std::to_string(i);
  taken.insert(n);
  return n;
}

const exp* cpsConverter::sizeAsInt(compinfo* ci) {
  return mk<CastE>(intType, mk<SizeOf>(mk<TComp>(ci)));
}

std::pair<fundec*, compinfo*> cpsConverter::make_arglist(const std::string& n, varinfo* g,
                                                         std::vector<funarg> args) {
  for (funarg& a : args)
    if (a.name.empty()) a.name = anonName();  // fix_name
  const typ* cont = contPtr();  // the continuation is the first run-time name needed

  // The frame: one field per argument; the last one aligned so that the
  // run-time library finds a patched value at the end of the frame.
  gatherTakenNames();
  std::string tag = freshName(takenTags_, n + "_arglist");
  attributes sattrs;
  if (!opts.alignArglist) sattrs.push_back(mk<Attr>("packed"));
  compinfo* ci = mkCompInfo(
      true, tag,
      [&](compinfo*) {
        std::vector<fieldDesc> fs;
        for (std::size_t i = 0; i < args.size(); ++i) {
          attributes fa;
          if (opts.alignArglist && i + 1 == args.size())
            fa.push_back(mk<Attr>("aligned", std::vector<const attrparam*>{mk<AInt>(opts.maxAlignment)}));
          // The push function assigns each field.
          fs.emplace_back(args[i].name, stripConstLocalType(args[i].type), std::nullopt, fa, unknownLoc);
        }
        return fs;
      },
      sattrs);

  fundec* push = emptyFunction(freshName(takenNames_, n + "_push"));
  push->sfunvar->vstorage = Static;
  push->sfunvar->vinline = true;
  std::string contName = "tav_cont_" + std::to_string(nextVID++);
  std::string fpName = "fun_ptr_" + std::to_string(nextVID++);
  const typ* fnPtr = mk<TPtr>(functionType_());

  std::vector<funarg> pargs;
  for (const funarg& a : args) pargs.push_back({a.name, a.type, {}});
  if (!g) pargs.push_back({fpName, fnPtr, {}});
  pargs.push_back({contName, cont, {}});
  setFunctionTypeMakeFormals(push, mk<TFun>(cont, std::move(pargs), false));

  auto [rest, contFormal] = cut_last(push->sformals);
  const exp* pushed;
  if (g) {
    const exp* a = addr_of(g);
    pushed = mkCastT(a, typeOf(a), fnPtr);
  } else {
    auto [fixed, fp] = cut_last(rest);
    rest = fixed;
    pushed = readVar(fp);
  }

  // A fresh push function holds only its formals, so the frame pointer is
  // "tav_arglist1" unless an argument already has that name.
  const typ* framePtr = mk<TPtr>(mk<TComp>(ci));
  bool clash = false;
  for (varinfo* v : push->sformals) clash = clash || v->vname == "tav_arglist1";
  varinfo* frame = clash ? makeTempVar(push, framePtr, true, "tav_arglist")
                         : makeLocalVar(push, "tav_arglist1", framePtr);

  std::vector<const instr*> body = debugInstrs("Entering " + push->sfunvar->vname);
  body.push_back(mk<Call>(args.empty() ? nullptr : var(frame), readVar(alloc_()),
                          std::vector<const exp*>{addr_of(contFormal), sizeAsInt(ci)}, unknownLoc));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const lval* field = mkMem(readVar(frame), mk<Field>(ci->cfields[i], noOffset()));
    body.push_back(mk<Assign>(field, readVar(rest[i]), unknownLoc));
  }
  body.push_back(mk<Call>(var(contFormal), readVar(push_()), std::vector<const exp*>{readVar(contFormal), pushed},
                          unknownLoc));
  push->sbody->bstmts = {mkStmt(mk<Instr>(std::move(body))), mkStmt(mk<Return>(readVar(contFormal), unknownLoc))};
  return {push, ci};
}

std::vector<const instr*> cpsConverter::patch(varinfo* c, const exp* e, fundec* fd) {
  const typ* t = typeOf(e);
  varinfo* tmp = makeTempVar(fd, stripConstLocalType(t), true, "patch");
  const exp* size = mkCastT(mk<SizeOf>(t), sizeofType, sizeofType);
  const exp* a = addr_of(tmp);
  std::vector<const instr*> r;
  r.push_back(mk<Assign>(var(tmp), e, unknownLoc));
  varinfo* p = findFunction("tav_continuation_patch", file_)();
  r.push_back(mk<Call>(nullptr, readVar(p),
                       std::vector<const exp*>{readVar(c), size, mkCastT(a, typeOf(a), voidPtrType)}, unknownLoc));
  return r;
}

const instr* cpsConverter::spawn(varinfo* k, const exp* x) {
  return mk<Call>(nullptr, readVar(primSpawn_()), std::vector<const exp*>{readVar(k), x}, unknownLoc);
}

// The call of a push function for one cps call, or for a spawned call when
// `spawned` is set (then on a fresh continuation, started afterwards).
std::vector<const instr*> cpsConverter::convert_instr(const instr* i, bool spawned, varinfo* patched) {
  varinfo* k = current_continuation;
  std::vector<const instr*> before, after;
  if (spawned) {
    k = makeTempVar(ef, contPtr(), true, "tav_apply_later");
    const exp* context = cps_function ? readVar(current_continuation)
                                      : mk<CastE>(contPtr(), mk<CastE>(voidPtrType, zeroExp));
    before.push_back(mk<Assign>(var(k), mk<CastE>(contPtr(), zeroExp), unknownLoc));
    after.push_back(spawn(k, context));
  }
  auto c = dyn_cast<Call>(i);
  if (!c) bugStop(Pretty::dprintf("Unexpected instruction in cps conversion: %a\n", Pretty::A(d_instr, i)));

  std::vector<const exp*> args = c->args;
  // The result of the call before is not there yet: the run-time puts it
  // into the frame when that call returns. What the variable holds now is
  // never read, and it may hold no valid value at all (an unset _Bool).
  if (patched && !opts.useEnvironments && !args.empty() && plainVar(args.back()) == patched &&
      isScalarType(patched->vtype))
    args.back() = mkCastT(zeroExp, intType, patched->vtype);
  const exp* pushFn;
  if (varinfo* g = plainVar(c->fn)) {
    auto it = newarglist_map.find(g);
    if (it == newarglist_map.end()) {
      Errormsg::bug("newarglist for function %s not found", g->vname);
      Errormsg::s();
    }
    pushFn = it->second;
  } else {
    const typ* ft = unrollType(typeOf(c->fn));
    auto tf = dyn_cast<TFun>(ft);
    if (!tf) bugStop(Pretty::dprintf("unexpected type for indirect function call: %a", Pretty::A(d_type, ft)));
    std::vector<funarg> fargs = argsToList(tf->args);
    if (opts.useEnvironments && !isVoidType(tf->ret))
      fargs.insert(fargs.begin(), funarg{"", mk<TPtr>(tf->ret), {}});
    auto [push, ci] = make_arglist(anonName(), nullptr, std::move(fargs));
    location at = ef ? ef->sfunvar->vloc : unknownLoc;
    anon_arglist.push_back(mk<GCompDef>(ci, at));
    anon_arglist.push_back(mk<GFun>(push, at));
    pushFn = readVar(push->sfunvar);
    // The push takes a pointer: the call's function is the pointer read
    // through, so the pointer itself is passed (as C would decay it).
    const exp* fp = nullptr;
    if (auto l = dyn_cast<Lval>(c->fn); l && l->lv->off->kind == offset::NoOffset)
      if (auto m = dyn_cast<Mem>(l->lv->host)) fp = m->e;
    args.push_back(fp ? fp : c->fn);
  }
  args.push_back(readVar(k));
  std::vector<const instr*> r = std::move(before);
  r.push_back(mk<Call>(var(k), pushFn, std::move(args), unknownLoc));
  for (const instr* d : debugInstrs("continuation_push")) r.push_back(d);
  r.insert(r.end(), after.begin(), after.end());
  return r;
}

// The pushes of the stacked chain: the last call first, so that the first
// call of the chain ends on top of the continuation and runs first.
std::vector<const instr*> cpsConverter::convert(const std::vector<stmt*>& stacked) {
  Trace::trace("tav_stats", Pretty::dprintf("tails:%d\n", static_cast<int>(stacked.size())));
  std::vector<const instr*> calls;
  for (stmt* s : stacked) {
    auto in = dyn_cast<Instr>(s->skind);
    if (!in) bugStop(Pretty::dprintf("Unexpected statement in cps conversion: %a\n", Pretty::A(d_stmt, s)));
    calls.insert(calls.end(), in->instrs.begin(), in->instrs.end());
  }
  std::vector<const instr*> r;
  for (std::size_t k = calls.size(); k-- > 0;) {
    varinfo* patched = nullptr;
    if (k > 0)
      if (auto before = dyn_cast<Call>(calls[k - 1]); before && before->result)
        if (auto h = dyn_cast<Var>(before->result->host); h && isa<NoOffset>(before->result->off)) patched = h->v;
    for (const instr* x : convert_instr(calls[k], false, patched)) r.push_back(x);
  }
  return r;
}

bool cpsConverter::is_last_var(varinfo* v) {
  if (stack.empty()) return false;
  auto in = dyn_cast<Instr>(stack.back()->skind);
  if (!in || in->instrs.empty()) bugStop(Pretty::dprintf("is_last_var: the last stacked statement holds no call"));
  auto c = dyn_cast<Call>(in->instrs.back());
  return c && plainVar(c->result) == v;
}

stmt* cpsConverter::do_convert(const exp* e) {
  std::vector<const instr*> patchPart;
  varinfo* v = e ? plainVar(withoutCpsCast(e)) : nullptr;
  if (e && !(v && is_last_var(v))) {
    if (!stack.empty()) bugStop(Pretty::dprintf("Stack must be empty in order to patch.\n"));
    patchPart = debugInstrs("patching before exiting " + ef->sfunvar->vname);
    for (const instr* x : patch(current_continuation, e, ef)) patchPart.push_back(x);
  }
  std::vector<const instr*> r = convert(stack);
  r.insert(r.end(), patchPart.begin(), patchPart.end());
  return mkStmt(mk<Instr>(std::move(r)));
}

void cpsConverter::checkNoLabelInChain(stmt* s) {
  if (!s->slabels.empty() && !stack.empty())
    bugStop(Pretty::dprintf("cps conversion: a statement inside a chain carries a label: %a", Pretty::A(d_stmt, s)));
}

visitAction<stmt*> cpsConverter::vstmt(stmt* s) {
  if (auto sp = dyn_cast<TavSpawn>(s->skind)) {
    const instr* call = mk<Call>(nullptr, sp->fn, sp->args, unknownLoc);
    s->skind = mk<Instr>(convert_instr(call, true));
    return SkipChildren;
  }
  if (s->scps && isa<Instr>(s->skind)) {
    checkNoLabelInChain(s);
    // The call moves into the chain; the statement stays, empty, with its
    // labels, and the gotos to it still land there.
    stmt* c = mkStmt(s->skind);
    c->scps = true;
    s->skind = mk<Instr>();
    s->scps = false;
    stack.push_back(c);
    return SkipChildren;
  }
  if (s->scps && isa<Return>(s->skind)) {
    checkNoLabelInChain(s);
    auto r = cast<Return>(s->skind);
    stmt* pushes = do_convert(r->e);
    stmt* ret = mkStmt(mk<Return>(readVar(current_continuation), r->loc));
    s->skind = mk<Block>(mkBlock({pushes, ret}));
    stack.clear();
    return SkipChildren;
  }
  return DoChildren;
}

visitAction<instrList> cpsConverter::vinst(const instr* i) {
  auto c = dyn_cast<Call>(i);
  varinfo* g = c ? plainVar(c->fn) : nullptr;
  if (!g || !needsCont(g)) return SkipChildren;
  // Outside cps functions there is no current thread to hand over: the
  // primitive gets the null continuation, as a spawn there gets for its
  // context.
  const exp* k = cps_function ? readVar(current_continuation) : mk<CastE>(contPtr(), zeroExp);
  std::vector<const exp*> args;
  args.push_back(k);
  args.insert(args.end(), c->args.begin(), c->args.end());
  return ChangeTo(instrList{mk<Call>(c->result, c->fn, std::move(args), c->loc)});
}

// The converted type of a cps function: it takes and answers the
// continuation; the vararg flag and the function's own attributes stay.
const typ* cpsConverter::convertedType(const typ* old) {
  auto tf = cast<TFun>(unrollType(old));
  return mk<TFun>(contPtr(), std::vector<funarg>{{"tav_cont", contPtr(), {}}}, tf->isva, tf->attrs);
}

std::vector<const global*> cpsConverter::convertDecl(const GVarDecl* d) {
  varinfo* v = d->v;
  if (struct_map.count(v)) return {};
  auto tf = cast<TFun>(v->vtype);
  auto [push, ci] = make_arglist(v->vname, v, argsToList(tf->args));
  struct_map.emplace(v, ci);
  newarglist_map.emplace(v, readVar(push->sfunvar));
  // A prototype without storage class declares an external function, as
  // one with "extern" does: its definition elsewhere is converted too.
  if (v->vstorage == Extern || v->vstorage == NoStorage) {
    set_cps(v, false);
    v->vtype = convertedType(v->vtype);
  }
  // The frame and the push point at the function's declaration, or at the
  // function itself when the declaration was made by the translation.
  location at = d->loc.line > 0 ? d->loc : v->vloc;
  return {d, mk<GCompDef>(ci, at), mk<GFun>(push, at)};
}

void cpsConverter::convertDefinition(fundec* fd) {
  varinfo* v = fd->sfunvar;
  auto known = struct_map.find(v);
  compinfo* ci = known == struct_map.end() ? nullptr : known->second;
  if (!ci) bugStop(Pretty::dprintf("cps function %s is defined before it is declared", v->vname));

  varinfo* args = makeLocalVar(fd, "tav_args", mk<TPtr>(mk<TComp>(ci)));
  std::vector<varinfo*> formals = fd->sformals;
  // The former formals are assigned from the frame, and every local may be
  // assigned from a frame or a patched result: none may stay const.
  for (varinfo* l : formals) l->vtype = stripConstLocalType(l->vtype);
  for (varinfo* l : fd->slocals) l->vtype = stripConstLocalType(l->vtype);
  std::vector<varinfo*> locals = formals;
  locals.insert(locals.end(), fd->slocals.begin(), fd->slocals.end());
  fd->slocals = std::move(locals);
  fd->sformals.clear();
  setFunctionTypeMakeFormals(fd, convertedType(v->vtype));
  if (fd->sformals.size() != 1) bugStop(Pretty::dprintf("converted cps function %s has not one formal", v->vname));
  current_continuation = fd->sformals[0];
  cps_function = true;

  std::vector<const instr*> entry = debugInstrs("Entering " + v->vname);
  entry.push_back(mk<Call>(formals.empty() ? nullptr : var(args), readVar(dealloc_()),
                           std::vector<const exp*>{readVar(current_continuation), sizeAsInt(ci)}, unknownLoc));
  for (std::size_t i = 0; i < formals.size() && i < ci->cfields.size(); ++i)
    entry.push_back(mk<Assign>(var(formals[i]), mk<Lval>(mkMem(readVar(args), mk<Field>(ci->cfields[i], noOffset()))),
                               unknownLoc));
  fd->sbody->bstmts.insert(fd->sbody->bstmts.begin(), mkStmt(mk<Instr>(std::move(entry))));
  set_cps(v, false);
  converted_.push_back(fd);
}

// A definition to convert: its type is cps, or its declaration was
// converted already (which took the mark off the shared varinfo).
bool cpsConverter::isCpsDefinition(varinfo* v) {
  if (struct_map.count(v)) return true;
  return isa<TFun>(v->vtype) && isCpsType(v->vtype);
}

visitAction<globalList> cpsConverter::vglob(const global* g) {
  if (auto d = dyn_cast<GVarDecl>(g)) {
    varinfo* v = d->v;
    auto tf = dyn_cast<TFun>(v->vtype);
    if (tf && tf->args && needsCont(v)) {
      // The shared varinfo gains the continuation once, however often the
      // function is declared.
      if (needContDone_.insert(v->vid).second) {
        std::vector<funarg> as = *tf->args;
        as.insert(as.begin(), funarg{"c", contPtr(), {}});
        v->vtype = mk<TFun>(tf->ret, std::move(as), tf->isva, tf->attrs);
      }
      return SkipChildren;
    }
    // A cps function declared again (the lifting puts a declaration before
    // every definition): the first declaration, converted, stands before.
    // Its type is no longer cps once converted, so the test below would
    // keep the copy.
    if (struct_map.count(v)) return ChangeTo(globalList{});
    if (tf && isCpsType(v->vtype)) return ChangeTo(convertDecl(d));
    return SkipChildren;
  }
  if (auto gf = dyn_cast<GFun>(g)) {
    fundec* fd = gf->fd;
    if (isCpsDefinition(fd->sfunvar)) {
      convertDefinition(fd);
      return ChangeVisitPost(globalList{g}, [this](globalList l) {
        if (!stack.empty()) {
          fundec* f = cast<GFun>(l.back())->fd;
          bugStop(Pretty::dprintf("a cps chain is still open at the end of %s", f->sfunvar->vname));
        }
        globalList r = std::move(anon_arglist);
        r.insert(r.end(), l.begin(), l.end());
        anon_arglist.clear();
        stack.clear();
        return r;
      });
    }
    cps_function = false;
    return DoChildren;
  }
  // Only function bodies hold spawns and calls (a table's initialiser is
  // not worth a walk).
  return SkipChildren;
}

namespace {

// Whether a label stands on s or on a statement inside it: a goto, a case
// or a default may lead there.
bool holdsLabel(stmt* s) {
  if (!s->slabels.empty()) return true;
  bool found = false;
  std::vector<block*> inner;
  childBlocks(s->skind, inner);
  forEachStmt(inner, [&](stmt* t) {
    found = found || !t->slabels.empty();
    return !found;
  });
  return found;
}

// Whether control never goes on after s: a return, or a block (what a
// converted chain becomes) that ends in one.
bool endsInReturn(const stmt* s) {
  for (;;) {
    if (isa<Return>(s->skind)) return true;
    auto b = dyn_cast<Block>(s->skind);
    if (!b || b->b->bstmts.empty()) return false;
    s = b->b->bstmts.back();
  }
}

// Drops the statements that no path reaches: those after a return in the
// same block, up to the first that holds a label. The marking leaves such a
// tail after most of its cuts (the call of the next piece once more), and
// each would be printed, with the locals it names, in every piece.
void dropUnreachable(fundec* fd) {
  std::vector<block*> blocks{fd->sbody};
  forEachStmt({fd->sbody}, [&](stmt* s) {
    childBlocks(s->skind, blocks);
    return true;
  });
  for (block* b : blocks) {
    auto& l = b->bstmts;
    std::size_t k = 0;
    while (k < l.size() && !endsInReturn(l[k])) ++k;
    if (k + 1 >= l.size()) continue;
    std::vector<stmt*> kept(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    bool dead = true;
    for (std::size_t i = k + 1; i < l.size(); ++i) {
      if (dead && holdsLabel(l[i])) dead = false;
      if (!dead) kept.push_back(l[i]);
      if (!dead && endsInReturn(l[i])) dead = true;
    }
    if (kept.size() != l.size()) l = std::move(kept);
  }
}

}  // namespace

void stageCpsConversion(file* f) {
  cpsConverter c(f);
  visitZopFile(c, f);
  for (fundec* fd : c.converted()) dropUnreachable(fd);
}

void stageCpsConversionIdle(file* f) { cpsConverter c(f); }

}  // namespace Tav
