// Three-address simplification: the feature record, its options, and the
// rewriting of expressions, lvalues and instructions of function bodies.
#include "passes/simplify.h"

#include <algorithm>
#include <vector>

#include "errormsg.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/sizes.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Simplify {

using namespace Zop;

Options opts;
Zop::feature feature;

namespace {

template <class T>
[[noreturn]] void fatal(const T&) {
  Errormsg::s();
}

// e1 + e2 in the pointer-sized unsigned type; e1 alone when e2 is zero.
const exp* add(const exp* e1, const exp* e2) {
  if (isZero(e2)) return e1;
  return mk<BinOp>(PlusA, e1, e2, pointerSizedUIntType);
}

// The byte offset of a path as an expression (not yet basic) and the offset
// left over: NoOffset, or the one bit-field the path ends in. A bit-field
// keeps its Field even when it starts on a byte boundary, since an access of
// its declared type at that byte would also touch the bits around it.
struct byteOffset {
  const exp* k;
  const offset* rest;
};

byteOffset offsetToInt(const typ* t, const offset* off) {
  std::vector<const exp*> terms;
  const offset* rest = noOffset();
  const typ* cur = t;
  for (const offset* o = off; o->kind != offset::NoOffset;) {
    if (auto ix = dyn_cast<Index>(o)) {
      auto arr = dyn_cast<TArray>(unrollType(cur));
      if (!arr) fatal(Zop::bug("Simplify: simplifyLval: index on a non-array"));
      // The arithmetic is done in the pointer-sized unsigned type throughout,
      // so that every operator's operands have its result type.
      terms.push_back(mk<BinOp>(Mult, mkCastT(ix->index, typeOf(ix->index), pointerSizedUIntType),
                                mk<SizeOf>(arr->base), pointerSizedUIntType));
      cur = arr->base;
      o = ix->rest;
      continue;
    }
    auto f = cast<Field>(o);
    int64_t start = 0;
    try {
      start = bitsOffset(cur, mk<Field>(f->fi, noOffset())).first;
    } catch (const SizeOfError& e) {
      fatal(Errormsg::bug("%a: Cannot compute sizeof: %s: %a", Pretty::A(d_loc, currentLoc), e.reason,
                          Pretty::A(d_type, e.type)));
    }
    if (f->fi->fwidth || start % 8 != 0) {
      assert(f->rest->kind == offset::NoOffset && "a bit-field ends the path");
      rest = mk<Field>(f->fi, noOffset());
      break;
    }
    terms.push_back(kinteger64(cast<TInt>(unrollType(pointerSizedUIntType))->ik, start / 8));
    cur = f->fi->ftype;
    o = f->rest;
  }
  const exp* k = zeroExp;
  for (std::size_t i = terms.size(); i-- > 0;) k = add(terms[i], k);
  return {k, rest};
}

// The pointer type a simplified memory access is cast to: a pointer to the
// accessed type, or to the struct holding the residual bit-field.
const typ* typeForCast(const lval* whole, const offset* rest) {
  if (rest->kind == offset::NoOffset) return tempType(mk<TPtr>(typeOfLval(whole)));
  auto f = cast<Field>(rest);
  if (f->rest->kind == offset::Field) fatal(Zop::bug("bug in offsetToInt"));
  if (f->rest->kind == offset::Index) fatal(Zop::bug("index in restOff"));
  return mk<TPtr>(mk<TComp>(f->fi->fhost));
}

const lval* memAccess(const lval* whole, const exp* b, const offset* rest) {
  return mk<lval>(mk<Mem>(mkCastT(b, typeOf(b), typeForCast(whole, rest))), rest);
}

// The alignment of a variable (or function) declared with an "aligned" of
// its own: the model knows the alignment of types only, the compiler that
// builds the output that of the declaration.
bool alignedByDeclaration(const exp* e) {
  auto a = dyn_cast<AlignOfE>(e);
  auto l = a ? dyn_cast<Lval>(a->e) : nullptr;
  auto v = l && l->lv->off->kind == offset::NoOffset ? dyn_cast<Var>(l->lv->host) : nullptr;
  return v && hasAttribute("aligned", v->v->vattr);
}

// The second half of makeBasic: e is already three-address.
const exp* basicOf(const setTempFn& setTemp, const exp* e) {
  // A struct with a const member cannot be assigned to a temporary: the
  // value (a read, converted at most) is passed on as it is, which C allows.
  if (hasConstMember(typeOf(e))) return e;
  if (auto l = dyn_cast<Lval>(e)) {
    if (l->lv->host->kind == lhost::Var) return e;
    if (l->lv->off->kind == offset::NoOffset && isFunctionType(typeOf(e))) {
      const exp* a = cast<Mem>(l->lv->host)->e;
      const exp* a2 = makeBasic(setTemp, a);
      return a2 == a ? e : mk<Lval>(mk<lval>(mk<Mem>(a2), noOffset()));
    }
    return setTemp(e);
  }
  if (e->kind == exp::Const) return e;
  if (auto a = dyn_cast<AddrOf>(e); a && a->lv->host->kind == lhost::Var && a->lv->off->kind == offset::NoOffset)
    return e;
  if (auto s = dyn_cast<StartOf>(e); s && s->lv->host->kind == lhost::Var && s->lv->off->kind == offset::NoOffset)
    return e;
  // A size or alignment left here is one the machine model has none for
  // (__alignof__(void), a declaration's own alignment); the compiler
  // building the output has, so it goes to a temporary like any other value.
  return setTemp(e);
}

// makeThreeAddress of everything but the operators.
const exp* threeAddressLeaf(const setTempFn& setTemp, const exp* e) {
  switch (e->kind) {
    case exp::Const:
    case exp::AddrOfLabel:
      return e;
    case exp::Lval: {
      const lval* lv = cast<Lval>(e)->lv;
      const lval* lv2 = simplifyLval(setTemp, lv);
      return lv2 == lv ? e : mk<Lval>(lv2);
    }
    case exp::SizeOf:
    case exp::SizeOfE:
    case exp::SizeOfStr:
    case exp::AlignOf:
    case exp::AlignOfE:
      if (alignedByDeclaration(e)) return e;
      try {
        return constFold(true, e);
      } catch (const SizeOfError&) {
        // The model has no size for it; it stays for the compiler to fold.
        return e;
      }
    case exp::Question: {
      // Only a ?: whose branches are plain is left by the lowering: it
      // stays, over basic operands.
      auto q = cast<Question>(e);
      const exp* e2 = makeBasic(setTemp, q->e2);
      const exp* e1 = makeBasic(setTemp, q->e1);
      const exp* c = makeBasic(setTemp, q->cond);
      if (c == q->cond && e1 == q->e1 && e2 == q->e2) return e;
      return mk<Question>(c, e1, e2, q->t);
    }
    case exp::AddrOf: {
      const lval* lv = cast<AddrOf>(e)->lv;
      if (lv->host->kind == lhost::Var && lv->off->kind == offset::NoOffset) return e;
      const lval* lv2 = simplifyLval(setTemp, lv);
      if (auto m = dyn_cast<Mem>(lv2->host); m && lv2->off->kind == offset::NoOffset) return m->e;
      if (opts.convertFieldOffsets)
        fatal(Zop::bug("Simplify: makeThreeAddress for AddrOf(LV=%a, LVT=%a)", Pretty::A(d_lval, lv),
                       Pretty::A(d_type, typeOfLval(lv))));
      return lv2 == lv ? e : mk<AddrOf>(lv2);
    }
    case exp::StartOf: {
      const lval* lv = cast<StartOf>(e)->lv;
      return makeThreeAddress(setTemp,
                              mk<AddrOf>(addOffsetLval(mk<Index>(zeroExp, noOffset()), lv)));
    }
    default:
      return e;  // the operators are handled by makeThreeAddress
  }
}

}  // namespace

bool hasConstMember(const typ* t) {
  auto c = dyn_cast<TComp>(unrollType(t));
  if (!c) return false;
  // Recurses over the nesting of members held by value, which is finite.
  for (const fieldinfo* f : c->ci->cfields) {
    const typ* ft = f->ftype;
    if (hasAttribute("const", typeAttrs(ft))) return true;
    while (auto a = dyn_cast<TArray>(unrollType(ft))) {
      ft = a->base;
      if (hasAttribute("const", typeAttrs(ft))) return true;
    }
    if (hasConstMember(ft)) return true;
  }
  return false;
}

// Operators are taken along the chain of their first operands without
// recursion, so a long left-deep chain (a + b + c + ...) costs no stack;
// only the second operands and the lvalues recurse, over real nesting.
const exp* makeThreeAddress(const setTempFn& setTemp, const exp* e) {
  std::vector<const exp*> spine;    // the operators, outermost first
  std::vector<const exp*> seconds;  // their second operands made basic (binary only)
  const exp* cur = e;
  for (;;) {
    if (auto b = dyn_cast<BinOp>(cur)) {
      spine.push_back(cur);
      seconds.push_back(makeBasic(setTemp, b->e2));
      cur = b->e1;
    } else if (auto u = dyn_cast<UnOp>(cur)) {
      spine.push_back(cur);
      seconds.push_back(nullptr);
      cur = u->e;
    } else if (auto c = dyn_cast<CastE>(cur)) {
      spine.push_back(cur);
      seconds.push_back(nullptr);
      cur = c->e;
    } else {
      break;
    }
  }
  if (spine.empty()) return threeAddressLeaf(setTemp, e);
  const exp* acc = basicOf(setTemp, threeAddressLeaf(setTemp, cur));
  for (std::size_t i = spine.size(); i-- > 0;) {
    const exp* node = spine[i];
    const exp* built = node;
    if (auto b = dyn_cast<BinOp>(node)) {
      if (acc != b->e1 || seconds[i] != b->e2) built = mk<BinOp>(b->op, acc, seconds[i], b->t);
    } else if (auto u = dyn_cast<UnOp>(node)) {
      if (acc != u->e) built = mk<UnOp>(u->op, acc, u->t);
    } else {
      auto c = cast<CastE>(node);
      if (acc != c->e) built = mk<CastE>(c->t, acc);
    }
    if (i == 0) return built;
    acc = basicOf(setTemp, built);
  }
  return e;  // not reached
}

const exp* makeBasic(const setTempFn& setTemp, const exp* e) {
  return basicOf(setTemp, makeThreeAddress(setTemp, e));
}

const offset* simplifyOffset(const setTempFn& setTemp, const offset* off) {
  if (auto f = dyn_cast<Field>(off)) {
    const offset* r = simplifyOffset(setTemp, f->rest);
    return r == f->rest ? off : mk<Field>(f->fi, r);
  }
  if (auto ix = dyn_cast<Index>(off)) {
    const exp* i = makeBasic(setTemp, ix->index);
    const offset* r = simplifyOffset(setTemp, ix->rest);
    return i == ix->index && r == ix->rest ? off : mk<Index>(i, r);
  }
  return off;
}

const lval* simplifyLval(const setTempFn& setTemp, const lval* lv) {
  if (auto m = dyn_cast<Mem>(lv->host)) {
    if (!opts.convertFieldOffsets) {
      const exp* a = makeBasic(setTemp, m->e);
      return a == m->e ? lv : mk<lval>(mk<Mem>(a), lv->off);
    }
    const typ* pointed = typeOfLval(mk<lval>(lv->host, noOffset()));
    byteOffset bo = offsetToInt(pointed, lv->off);
    const exp* a1 = m->e;
    if (!isZero(bo.k)) a1 = add(mkCastT(m->e, typeOf(m->e), pointerSizedUIntType), bo.k);
    const exp* b = makeBasic(setTemp, a1);
    const lval* r = memAccess(lv, b, bo.rest);
    // Already simplified: keep the node.
    return equal(r, lv) ? lv : r;
  }
  varinfo* v = cast<Var>(lv->host)->v;
  bool directCall = !opts.convertDirectCalls && isFunctionType(typeOfLval(lv));
  if (v->vaddrtaken && !directCall) {
    if (!opts.convertFieldOffsets) return lv;
    byteOffset bo = offsetToInt(v->vtype, lv->off);
    const exp* a = mkAddrOrStartOf(mk<lval>(lv->host, noOffset()));
    const exp* a1 = a;
    if (!isZero(bo.k)) {
      const exp* start = mkCastT(a, typeOf(a), pointerSizedUIntType);
      a1 = add(start, makeBasic(setTemp, bo.k));
    }
    const exp* b = setTemp(a1);
    return memAccess(lv, b, bo.rest);
  }
  const offset* o = simplifyOffset(setTemp, lv->off);
  return o == lv->off ? lv : mk<lval>(lv->host, o);
}

// lv, already simplified, followed by a path of fields: the path becomes
// byte arithmetic on lv's pointer like any other, without first copying the
// cast pointer into a temporary of its own.
const lval* simplifyLvalPath(const setTempFn& setTemp, const lval* lv, const offset* path) {
  const lval* whole = addOffsetLval(path, lv);
  auto m = dyn_cast<Mem>(lv->host);
  if (!m) return whole;
  assert(lv->off->kind == offset::NoOffset && "a simplified access with a field path is a bit-field");
  const typ* pointed = typeOfLval(lv);
  const exp* b = m->e;
  if (auto c = dyn_cast<CastE>(b)) b = c->e;
  byteOffset bo = offsetToInt(pointed, path);
  if (!isZero(bo.k)) b = makeBasic(setTemp, add(mkCastT(b, typeOf(b), pointerSizedUIntType), bo.k));
  return memAccess(whole, b, bo.rest);
}

namespace {

// Rewrites one function body; temporaries become locals of fd, also those
// made for a nested cps function's body.
// The builtins that take a type, written as a sizeof argument: folding it
// to a number would lose the type they need.
bool takesTypes(const exp* fn) {
  auto l = dyn_cast<Lval>(fn);
  auto v = l && l->lv->off->kind == offset::NoOffset ? dyn_cast<Var>(l->lv->host) : nullptr;
  return v && (v->v->vname == "__builtin_va_arg" || v->v->vname == "__builtin_types_compatible_p");
}

// __builtin_va_arg_pack() comes as the size of the builtin, which the
// printer writes back as the call: folded, it would pass a number where gcc
// wants the caller's variable arguments, and it cannot go to a temporary
// either (it stands only as the last argument of a call).
bool isVaArgPack(const exp* e) {
  auto s = dyn_cast<SizeOfE>(e);
  auto l = s ? dyn_cast<Lval>(s->e) : nullptr;
  auto v = l && l->lv->off->kind == offset::NoOffset ? dyn_cast<Var>(l->lv->host) : nullptr;
  return v && v->v->vname == "__builtin_va_arg_pack";
}

// The last argument of __builtin_va_arg is the address of the lvalue the
// value goes to, which the printer writes as the left side of an
// assignment: it stays an address, of the lvalue simplified as a call's
// result is, under its own conversion.
const exp* vaArgDestinationOf(const setTempFn& setTemp, const Call* c, std::size_t k) {
  auto l = dyn_cast<Lval>(c->fn);
  auto v = l && l->lv->off->kind == offset::NoOffset ? dyn_cast<Var>(l->lv->host) : nullptr;
  if (!v || v->v->vname != "__builtin_va_arg" || c->result || c->args.size() != 3 || k != 2) return nullptr;
  auto cast = dyn_cast<CastE>(c->args[k]);
  auto ao = dyn_cast<AddrOf>(cast ? cast->e : c->args[k]);
  if (!ao) return nullptr;
  if (ao->lv->host->kind == lhost::Var && ao->lv->off->kind == offset::NoOffset) return c->args[k];
  const lval* lv = simplifyLval(setTemp, ao->lv);
  if (lv == ao->lv) return c->args[k];
  const exp* addr = mk<AddrOf>(lv);
  return cast ? mk<CastE>(cast->t, addr) : addr;
}

// The variable-argument builtins work on the list object itself (starting
// or ending a copy would leave the list untouched): an argument that reads
// a list stays that read, of the simplified lvalue.
const exp* vaListArgumentOf(const setTempFn& setTemp, const exp* a) {
  auto l = dyn_cast<Lval>(a);
  if (!l || !isa<TBuiltin_va_list>(unrollType(typeOf(a)))) return nullptr;
  const lval* lv = simplifyLval(setTemp, l->lv);
  return lv == l->lv ? a : mk<Lval>(lv);
}

class threeAddressVisitor : public nopZopVisitor {
 public:
  explicit threeAddressVisitor(fundec* f) : fd(f), setTemp([this](const exp* e) { return makeTemp(e); }) {}

  visitAction<const exp*> vexpr(const exp* e) override { return ChangeTo(makeThreeAddress(setTemp, e)); }

  visitAction<const lval*> vlval(const lval* lv) override { return ChangeTo(simplifyLval(setTemp, lv)); }

  // The engine wants the queue empty right after a spawn's expressions, so
  // they are rewritten here and their temporaries go before the statement.
  visitAction<stmt*> vstmt(stmt* s) override {
    auto sp = dyn_cast<TavSpawn>(s->skind);
    if (!sp) return DoChildren;
    const exp* f = makeThreeAddress(setTemp, sp->fn);
    std::vector<const exp*> args;
    bool changed = f != sp->fn;
    for (const exp* a : sp->args) {
      args.push_back(makeThreeAddress(setTemp, a));
      changed |= args.back() != a;
    }
    if (changed) s->skind = mk<TavSpawn>(f, std::move(args), sp->loc);
    return SkipChildren;
  }

  visitAction<instrList> vinst(const instr* i) override {
    auto c = dyn_cast<Call>(i);
    if (!c) return DoChildren;
    const lval* r = c->result ? simplifyLval(setTemp, c->result) : nullptr;
    bool keepTypes = takesTypes(c->fn);
    const exp* f = makeBasic(setTemp, c->fn);
    std::vector<const exp*> args;
    args.reserve(c->args.size());
    bool changed = r != c->result || f != c->fn;
    for (std::size_t k = 0; k < c->args.size(); ++k) {
      const exp* a = c->args[k];
      if ((keepTypes && a->kind == exp::SizeOf) || isVaArgPack(a))
        args.push_back(a);
      else if (const exp* d = vaArgDestination(c, k))
        args.push_back(d);
      else if (const exp* l = vaListArgument(a))
        args.push_back(l);
      else
        args.push_back(makeBasic(setTemp, a));
      changed |= args.back() != a;
    }
    if (!changed) return SkipChildren;
    return ChangeTo(instrList{mk<Call>(r, f, std::move(args), c->loc)});
  }

 private:
  fundec* fd;
  setTempFn setTemp;

  const exp* vaArgDestination(const Call* c, std::size_t k) { return vaArgDestinationOf(setTemp, c, k); }
  const exp* vaListArgument(const exp* a) { return vaListArgumentOf(setTemp, a); }

  const exp* makeTemp(const exp* e) {
    varinfo* t = makeTempVar(fd, tempType(typeOf(e)));
    queueInstr({mk<Assign>(var(t), e, currentLoc)});
    return mk<Lval>(var(t));
  }
};

}  // namespace

const typ* tempType(const typ* t) {
  // Recurses over the pointers and arrays of one declarator, which are as
  // deep as the type's own nesting.
  if (auto p = dyn_cast<TPtr>(t)) {
    const typ* b = tempType(p->base);
    return b == p->base ? t : mk<TPtr>(b, t->attrs);
  }
  auto a = dyn_cast<TArray>(t);
  if (!a) return t;
  static const std::vector<std::string> qualifiers = {"const", "volatile", "restrict"};
  attributes moved;
  for (const attribute* at : t->attrs)
    if (std::find(qualifiers.begin(), qualifiers.end(), at->name) != qualifiers.end()) moved.push_back(at);
  const typ* b = tempType(a->base);
  if (moved.empty() && b == a->base) return t;
  return mk<TArray>(typeAddAttributes(moved, b), a->len, dropAttributes(qualifiers, t->attrs));
}

namespace {

// An operand that three-address form takes as it is: evaluating it early
// neither traps nor costs anything.
bool plainOperand(const exp* e) {
  switch (e->kind) {
    case exp::Const:
    case exp::SizeOf:
    case exp::SizeOfStr:
    case exp::AlignOf: return true;
    case exp::Lval: {
      const lval* lv = cast<Lval>(e)->lv;
      return lv->host->kind == lhost::Var && lv->off->kind == offset::NoOffset;
    }
    case exp::AddrOf:
    case exp::StartOf: {
      const lval* lv = e->kind == exp::AddrOf ? cast<AddrOf>(e)->lv : cast<StartOf>(e)->lv;
      return lv->host->kind == lhost::Var && lv->off->kind == offset::NoOffset;
    }
    default: return false;
  }
}

// Elaboration keeps &&, || and ?: where asked to. Their later operands are
// evaluated only when the first says so, so what they need cannot go to
// temporaries before the statement: an operator whose later operands are
// not plain becomes a temporary that if-statements set, placed before the
// statement that used it.
class logicLowering : public nopZopVisitor {
 public:
  explicit logicLowering(fundec* f) : fd(f) {}
  std::vector<stmt*> prelude;

  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto b = dyn_cast<BinOp>(e); b && (b->op == LogAnd || b->op == LogOr) && !plainOperand(b->e2)) {
      varinfo* t = makeTempVar(fd, b->t);
      const exp* yes = kinteger(IInt, 1);
      const exp* no = kinteger(IInt, 0);
      // t = the value when the first operand decides; the second is read only
      // when it does not.
      bool isAnd = b->op == LogAnd;
      block* second = mkBlock({mkStmt(mk<If>(b->e2, mkBlock({setStmt(t, yes)}), mkBlock({setStmt(t, no)}), currentLoc))});
      prelude.push_back(setStmt(t, isAnd ? no : yes));
      prelude.push_back(mkStmt(mk<If>(b->e1, isAnd ? second : mkBlock({}), isAnd ? mkBlock({}) : second, currentLoc)));
      return ChangeTo(static_cast<const exp*>(mk<Lval>(var(t))));
    }
    if (auto q = dyn_cast<Question>(e); q && !(plainOperand(q->e1) && plainOperand(q->e2)) && !isVoidType(q->t)) {
      varinfo* t = makeTempVar(fd, tempType(q->t));
      prelude.push_back(mkStmt(mk<If>(q->cond, mkBlock({setStmt(t, q->e1)}), mkBlock({setStmt(t, q->e2)}), currentLoc)));
      return ChangeTo(static_cast<const exp*>(mk<Lval>(var(t))));
    }
    return DoChildren;
  }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }

 private:
  fundec* fd;
  stmt* setStmt(varinfo* t, const exp* e) { return mkStmtOneInstr(mk<Assign>(var(t), e, currentLoc)); }
};

// Whether a visit of the expressions reaches an operator to lower.
class logicFinder : public nopZopVisitor {
 public:
  bool found = false;
  visitAction<const exp*> vexpr(const exp* e) override {
    if (found) return SkipChildren;
    if (auto b = dyn_cast<BinOp>(e); b && (b->op == LogAnd || b->op == LogOr) && !plainOperand(b->e2)) found = true;
    if (auto q = dyn_cast<Question>(e); q && !(plainOperand(q->e1) && plainOperand(q->e2)) && !isVoidType(q->t))
      found = true;
    if (found) return SkipChildren;
    return DoChildren;
  }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }
};

bool instrHasLogic(const instr* i) {
  logicFinder f;
  visitZopInstr(f, i);
  return f.found;
}

bool hasLogic(const exp* e) {
  logicFinder f;
  visitZopExpr(f, e);
  return f.found;
}

// The expressions of one statement's own (not its blocks'), rewritten.
const stmtkind* lowerOwnExpressions(logicLowering& low, const stmtkind* k) {
  switch (k->kind) {
    case stmtkind::Return: {
      auto r = cast<Return>(k);
      return r->e && hasLogic(r->e) ? mk<Return>(visitZopExpr(low, r->e), r->loc) : nullptr;
    }
    case stmtkind::If: {
      auto x = cast<If>(k);
      return hasLogic(x->cond) ? mk<If>(visitZopExpr(low, x->cond), x->thenBlock, x->elseBlock, x->loc) : nullptr;
    }
    case stmtkind::Switch: {
      auto x = cast<Switch>(k);
      return hasLogic(x->e) ? mk<Switch>(visitZopExpr(low, x->e), x->body, x->cases, x->loc) : nullptr;
    }
    case stmtkind::ComputedGoto: {
      auto x = cast<ComputedGoto>(k);
      return hasLogic(x->e) ? mk<ComputedGoto>(visitZopExpr(low, x->e), x->loc) : nullptr;
    }
    case stmtkind::TavSpawn: {
      auto x = cast<TavSpawn>(k);
      bool any = hasLogic(x->fn);
      for (const exp* a : x->args) any = any || hasLogic(a);
      if (!any) return nullptr;
      std::vector<const exp*> args;
      for (const exp* a : x->args) args.push_back(visitZopExpr(low, a));
      return mk<TavSpawn>(visitZopExpr(low, x->fn), std::move(args), x->loc);
    }
    default: return nullptr;
  }
}

// Lowers the operators of every statement of fd (nested functions too).
// A statement that needs a prelude becomes a block, so that its labels and
// the gotos to them still come before the prelude; the prelude's own
// statements are lowered in turn.
void lowerLogic(fundec* fd) {
  std::vector<block*> work{fd->sbody};
  while (!work.empty()) {
    block* b = work.back();
    work.pop_back();
    for (stmt* s : b->bstmts) {
      const stmtkind* k = s->skind;
      currentLoc = get_stmtLoc(k);
      logicLowering low(fd);
      if (auto in = dyn_cast<Instr>(k)) {
        const auto& is = in->instrs;
        std::size_t at = 0;
        while (at < is.size() && !instrHasLogic(is[at])) at++;
        if (at < is.size()) {
          currentLoc = get_instrLoc(is[at]);
          instrList lowered = visitZopInstr(low, is[at]);
          std::vector<const instr*> before(is.begin(), is.begin() + static_cast<std::ptrdiff_t>(at));
          std::vector<const instr*> after(lowered.begin(), lowered.end());
          after.insert(after.end(), is.begin() + static_cast<std::ptrdiff_t>(at) + 1, is.end());
          std::vector<stmt*> parts;
          if (!before.empty()) parts.push_back(mkStmt(mk<Instr>(std::move(before))));
          parts.insert(parts.end(), low.prelude.begin(), low.prelude.end());
          parts.push_back(mkStmt(mk<Instr>(std::move(after))));
          block* nb = mkBlock(std::move(parts));
          s->skind = mk<Block>(nb);
          work.push_back(nb);
        }
      } else if (const stmtkind* nk = lowerOwnExpressions(low, k)) {
        std::vector<stmt*> parts = low.prelude;
        parts.push_back(mkStmt(nk));
        block* nb = mkBlock(std::move(parts));
        s->skind = mk<Block>(nb);
        work.push_back(nb);
        continue;  // the blocks of the statement are reached through nb
      }
      switch (s->skind->kind) {
        case stmtkind::If:
          work.push_back(cast<If>(s->skind)->thenBlock);
          work.push_back(cast<If>(s->skind)->elseBlock);
          break;
        case stmtkind::Switch: work.push_back(cast<Switch>(s->skind)->body); break;
        case stmtkind::Loop: work.push_back(cast<Loop>(s->skind)->body); break;
        case stmtkind::Block:
          if (s->skind == k) work.push_back(cast<Block>(k)->b);
          break;
        case stmtkind::TryFinally:
          work.push_back(cast<TryFinally>(s->skind)->body);
          work.push_back(cast<TryFinally>(s->skind)->finally);
          break;
        case stmtkind::TryExcept:
          work.push_back(cast<TryExcept>(s->skind)->body);
          work.push_back(cast<TryExcept>(s->skind)->handler);
          break;
        case stmtkind::TavFun: work.push_back(cast<TavFun>(s->skind)->fd->sbody); break;
        default: break;
      }
    }
  }
}

}  // namespace

void threeAddressFunction(fundec* fd) {
  lowerLogic(fd);
  threeAddressVisitor vis(fd);
  fd->sbody = visitZopBlock(vis, fd->sbody);
}

void doGlobal(const fileContext& ctx, const global* g) {
  if (auto gf = dyn_cast<GFun>(g)) {
    threeAddressFunction(gf->fd);
    if (opts.splitStructs) splitFunction(ctx, gf->fd);
  } else if (auto gv = dyn_cast<GVarDecl>(g)) {
    if (opts.splitStructs && isFunctionType(gv->v->vtype) && ctx.splittableFunctions.count(gv->v))
      splitPrototype(ctx, gv->v);
  }
}

void init() {
  opts = {};

  feature = Zop::feature{};
  feature.ft_enabled = &opts.enabled;
  feature.ft_name = "simplify";
  feature.ft_description = "compiles ZOP to 3-address code";
  feature.ft_options = {
      {"--no-split-structs", Zop::optClear{&opts.splitStructs}, " do not split structured variables"},
      {"--no-convert-direct-calls", Zop::optClear{&opts.convertDirectCalls},
       " do not convert direct function calls to function pointer calls if the address of the function was taken"},
      {"--no-convert-field-offsets", std::function<void()>([] {
         opts.convertFieldOffsets = false;
         opts.splitStructs = false;
       }),
       " do not convert field offsets to offsets by integer.    Implies --no-split-structs.  To be used by static "
       "code verification tools."},
  };
  feature.ft_run = [](Zop::file* f) {
    fileContext ctx = makeFileContext(f);
    iterGlobals(f, [&](const global* g) { doGlobal(ctx, g); });
  };
  feature.ft_postcheck = true;
}

}  // namespace Simplify
