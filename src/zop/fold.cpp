// Constant folding of expressions.
//
// A left-deep chain of binary operators (a + a + ... + a, as long as the
// source makes it) is folded in a loop along its left operands; the rest
// recurses over real nesting, which producers keep below Zop::maxExpDepth.
// A node is rebuilt only when one of its children changed; otherwise the
// very same node comes back.
#include <algorithm>
#include <string>
#include <vector>

#include "errormsg.h"
#include "pretty.h"
#include "zop/attrs.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/machdep.h"
#include "zop/print.h"
#include "zop/sizes.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Zop {

using namespace Zopint;

// Reduces expression trees to simpler equal ones and tells which expressions are compile-time
// constants. A full fold works from the operands up, while the shallow entry points and the
// visitor expect folded children and look at a single node; both end in foldExp, and binary
// operators in foldBinOpOf. The machdep flag lets in results that depend on the target machine,
// such as sizes, alignments, field offsets and shifts. Nodes are immutable, so a caller takes the
// returned pointer and compares it with the old one to see a change. The constancy tests only
// inspect the tree and build nothing.
bool isBoolValued(const exp* e) {
  if (auto b = dyn_cast<BinOp>(e)) {
    switch (b->op) {
      case Lt:
      case Gt:
      case Le:
      case Ge:
      case Eq:
      case Ne:
      case LogAnd:
      case LogOr: return true;
      default: return false;
    }
  }
  if (auto u = dyn_cast<UnOp>(e)) return u->op == LogNot;
  return false;
}

namespace {

// The kind in which a result of type t is computed, seen through typedefs; an enum counts as its
// underlying kind. No value, as for pointers and floating types, tells the operator folders to
// leave the operator standing.
std::optional<ikind> integralKind(const typ* t) {
  const typ* u = unrollType(t);
  if (auto ti = dyn_cast<TInt>(u)) return ti->ik;
  if (auto te = dyn_cast<TEnum>(u)) return te->ei->ekind;
  return std::nullopt;
}

const offset* constFoldOffset(bool machdep, const offset* o) {
  if (auto f = dyn_cast<Field>(o)) {
    const offset* r = constFoldOffset(machdep, f->rest);
    return r == f->rest ? o : mk<Field>(f->fi, r);
  }
  if (auto ix = dyn_cast<Index>(o)) {
    const offset* r = constFoldOffset(machdep, ix->rest);
    const exp* e = constFold(machdep, ix->index);
    // Pointer equality is the test for "unchanged": an untouched rest and index give back o, so an
    // unchanged path allocates nothing.
    return r == ix->rest && e == ix->index ? o : mk<Index>(e, r);
  }
  return o;
}

// The offsetof idiom &((T*)0)->path, cast to t. Null when e does not have
// that shape; e itself when the offset cannot be computed.
const exp* foldOffsetOf(bool machdep, const CastE* e) {
  const AddrOf* a = dyn_cast<AddrOf>(e->e);
  if (!a) return nullptr;
  const Mem* m = dyn_cast<Mem>(a->lv->host);
  if (!m) return nullptr;
  const CastE* inner = dyn_cast<CastE>(m->e);
  if (!inner) return nullptr;
  const TPtr* pt = dyn_cast<TPtr>(inner->t);
  // Only a null base makes the address equal to the offset. The cast's type is matched without
  // unrolling, so it must be a TPtr node itself.
  if (!pt || !isZero(inner->e)) return nullptr;
  try {
    // The offset comes in bits: a field at bit 64 gives 8 bytes, while one at bit 35 leaves a
    // remainder of 3 and has no byte address, hence the error.
    int64_t start = bitsOffset(pt->base, a->lv->off).first;
    if (start % 8 != 0) {
      error("Using offset of bitfield");
      Errormsg::s();
    }
    // Folding again applies the cast to t. It cannot loop, because the operand is now a constant
    // and no longer an AddrOf, so the idiom does not match a second time.
    return constFold(machdep, mk<CastE>(e->t, kinteger64(sizeofKind, start / 8)));
  } catch (const SizeOfError&) {
    // Not null: foldCast takes this as the final answer and leaves the whole cast as written.
    return e;
  }
}

const exp* foldCast(bool machdep, const CastE* ce, bool shallow) {
  if (machdep)
    if (const exp* r = foldOffsetOf(machdep, ce)) return r;
  // In shallow mode the operand is taken as it stands; otherwise it is folded first, so that
  // nested casts collapse from the inside out.
  const exp* x = shallow ? ce->e : constFold(machdep, ce->e);
  if (const CInt64* ci = intConstOf(x)) {
    const typ* u = unrollType(ce->t);
    if (auto ti = dyn_cast<TInt>(u)) {
      // A target type with attributes other than const keeps its cast.
      auto isConst = [](const attribute* a) { return a->name == "const"; };
      if (std::all_of(u->attrs.begin(), u->attrs.end(), isConst)) {
        // The value is first brought into the range of its own kind, then into that of the target:
        // 300 cast to an 8-bit unsigned char becomes 44, and -1 becomes 255. The new constant
        // carries no literal text, since the old spelling may no longer match the value.
        zopint v = truncateZopint(ci->ik, zopint_of_int64(ci->value)).first;
        v = truncateZopint(ti->ik, v).first;
        return mk<Const>(mk<CInt64>(int64_of_zopint(v), ti->ik));
      }
    }
  }
  // Casts to other types, pointers and enums among them, stay in place around the folded operand.
  return x == ce->e ? ce : mk<CastE>(ce->t, x);
}

const exp* foldUnOp(bool machdep, const UnOp* u, bool shallow) {
  std::optional<ikind> k = integralKind(u->t);
  // An operator whose result is not integral, such as the negation of a double, comes back before
  // its operand is even looked at.
  if (!k) return u;
  const exp* x = shallow ? u->e : constFold(machdep, u->e);
  const CInt64* ci = intConstOf(x);
  if (!ci) return x == u->e ? u : mk<UnOp>(u->op, x, u->t);
  zopint v = mkZopint(ci->ik, ci->value);
  switch (u->op) {
    case Neg: return kintegerZopint(*k, neg_zopint(v));
    case BitNot: return kintegerZopint(*k, lognot_zopint(v));
    // A logical not gives the shared 0 or 1 expression, not a constant of kind k: !7 is zeroExp
    // and !0 is oneExp.
    case LogNot: return is_zero_zopint(v) ? oneExp : zeroExp;
  }
  return u;
}

const exp* foldBinOp(bool machdep, binop op, const exp* e1, const exp* e2, const typ* t, const exp* orig,
                     bool shallow);
const exp* foldBinOpOf(bool machdep, binop op, const exp* e1, const exp* e2, const exp* a, const exp* b,
                       const typ* t, const exp* orig);

// The size of t in bytes as a constant of kind sizeofKind, 96 bits giving 12. When the size cannot
// be computed, e is the answer, so the caller chooses what remains in the tree.
const exp* foldSizeOf(const exp* e, const typ* t) {
  try {
    return kinteger64(sizeofKind, bitsSizeOf(t) / 8);
  } catch (const SizeOfError&) {
    return e;
  }
}

}  // namespace

// Folds the address under a Mem host and the indices along the offset; a Var host has nothing to
// fold. A new lval is made only when one of the two parts came back as another pointer.
const lval* constFoldLval(bool machdep, const lval* lv) {
  const lhost* h = lv->host;
  if (auto m = dyn_cast<Mem>(h)) {
    const exp* a = constFold(machdep, m->e);
    if (a != m->e) h = mk<Mem>(a);
  }
  const offset* o = constFoldOffset(machdep, lv->off);
  return h == lv->host && o == lv->off ? lv : mk<lval>(h, o);
}

namespace {

// shallow: the children of e are already folded (the folding visitor folds
// bottom up), so only e itself is looked at; the answer is the same as a
// full fold, without walking the subtree again at every level.
const exp* foldExp(bool machdep, const exp* e, bool shallow) {
  switch (e->kind) {
    case exp::Const: {
      const constant* c = cast<Const>(e)->c;
      if (auto cc = dyn_cast<CChr>(c)) return mk<Const>(charConstToInt(cc->c));
      // The enum item is replaced by its value, so its name is gone from the result. The value is
      // folded in full even in shallow mode.
      if (auto ce = dyn_cast<CEnum>(c)) return constFold(machdep, ce->value);
      return e;
    }
    case exp::Lval: {
      const lval* lv = cast<Lval>(e)->lv;
      const lval* f = shallow ? lv : constFoldLval(machdep, lv);
      return f == lv ? e : mk<Lval>(f);
    }
    case exp::AddrOf: {
      const lval* lv = cast<AddrOf>(e)->lv;
      const lval* f = shallow ? lv : constFoldLval(machdep, lv);
      return f == lv ? e : mk<AddrOf>(f);
    }
    case exp::StartOf: {
      const lval* lv = cast<StartOf>(e)->lv;
      const lval* f = shallow ? lv : constFoldLval(machdep, lv);
      return f == lv ? e : mk<StartOf>(f);
    }
    case exp::SizeOf: return machdep ? foldSizeOf(e, cast<SizeOf>(e)->t) : e;
    case exp::SizeOfE: {
      if (!machdep) return e;
      const typ* t = typeOf(cast<SizeOfE>(e)->e);
      // The operand is given up for its type: if the size is unknown, what comes back is a SizeOf
      // of that type, not the original SizeOfE.
      return foldSizeOf(mk<SizeOf>(t), t);
    }
    case exp::SizeOfStr:
      if (!machdep) return e;
      // One more than the stored bytes, for the terminating zero: "abc" gives 4.
      return kinteger64(sizeofKind, static_cast<int64_t>(cast<SizeOfStr>(e)->s.size()) + 1);
    case exp::AlignOf:
      if (!machdep) return e;
      return kinteger64(sizeofKind, alignOf_int(cast<AlignOf>(e)->t));
    case exp::AlignOfE: {
      if (!machdep) return e;
      const exp* x = cast<AlignOfE>(e)->e;
      // Outside MSVC mode a string literal has an alignment of its own in the machine description;
      // other operands are aligned as their type is.
      if (!opts.msvcMode)
        if (auto c = dyn_cast<Const>(x))
          if (isa<CStr>(c->c)) return kinteger64(sizeofKind, Machdep::currentMachine.alignof_string);
      return kinteger64(sizeofKind, alignOf_int(typeOf(x)));
    }
    case exp::UnOp: return foldUnOp(machdep, cast<UnOp>(e), shallow);
    case exp::BinOp: {
      // A full fold of an operator goes through the loop in constFold. That sends only nodes other
      // than BinOp back here, so the two cannot call each other forever on the same node.
      if (!shallow) return constFold(machdep, e);
      const BinOp* b = cast<BinOp>(e);
      // The operands are passed both as the originals and as the folded ones, so if no rule
      // applies they compare equal and e itself comes back.
      return foldBinOpOf(machdep, b->op, b->e1, b->e2, b->e1, b->e2, b->t, e);
    }
    case exp::CastE: return foldCast(machdep, cast<CastE>(e), shallow);
    // A conditional is not reduced here, even when its condition is a constant.
    case exp::Question:
    case exp::AddrOfLabel: return e;
  }
  return e;
}

}  // namespace

const exp* constFold(bool machdep, const exp* e) {
  if (!isa<BinOp>(e)) return foldExp(machdep, e, false);
  // Down the left operands, then back up folding each operator with its
  // right operand: the operands are folded left to right, as by recursion.
  std::vector<const BinOp*> spine;
  const exp* x = e;
  while (auto b = dyn_cast<BinOp>(x)) {
    spine.push_back(b);
    x = b->e1;
  }
  // The walk stopped at x because it is not a BinOp, so foldExp may be called on it directly.
  const exp* a = foldExp(machdep, x, false);
  // The spine lists the outermost operator first, so it is read backwards. For (1 + 2) + 3 the
  // inner sum gives 3, which is then the folded left operand of the outer one, giving 6.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const BinOp* b = *it;
    a = foldBinOpOf(machdep, b->op, b->e1, b->e2, a, constFold(machdep, b->e2), b->t, b);
  }
  return a;
}

namespace {

// orig, when given, is the BinOp being folded: it comes back itself when
// nothing folded, so that folding a tree allocates only for what changed.
const exp* foldBinOp(bool machdep, binop op, const exp* e1, const exp* e2, const typ* t, const exp* orig,
                     bool shallow) {
  if (shallow) return foldBinOpOf(machdep, op, e1, e2, e1, e2, t, orig);
  // A statement of its own, because C++ does not fix the order in which arguments are evaluated;
  // the left operand must be folded before the right.
  const exp* a = constFold(machdep, e1);
  return foldBinOpOf(machdep, op, e1, e2, a, constFold(machdep, e2), t, orig);
}

// e1 and e2 are the operands, a and b the same folded.
const exp* foldBinOpOf(bool machdep, binop op, const exp* e1, const exp* e2, const exp* a, const exp* b,
                       const typ* t, const exp* orig) {
  auto unfolded = [&]() -> const exp* {
    // Without orig there is no node to give back, so callers that pass null get a new BinOp when
    // no rule applies.
    if (orig && a == e1 && b == e2) return orig;
    return mk<BinOp>(op, a, b, t);
  };
  std::optional<ikind> tk = integralKind(t);
  // Operators with pointer or floating results stop here and keep their operator, though their
  // operands may have been folded.
  if (!tk) return unfolded();
  ikind k = *tk;
  std::optional<zopint> c1 = getInteger(a);
  std::optional<zopint> c2 = getInteger(b);
  auto fold = [&](const zopint& v) { return kintegerZopint(k, v); };
  auto zero = [&]() { return kintegerZopint(k, zero_zopint); };
  auto isZ = [](const std::optional<zopint>& c) { return c && is_zero_zopint(*c); };
  auto isOne = [](const std::optional<zopint>& c) { return c && compare_zopint(*c, one_zopint) == 0; };
  auto nonZero = [](const std::optional<zopint>& c) { return c && !is_zero_zopint(*c); };
  bool both = c1 && c2;
  switch (op) {
    case PlusA:
      if (both) return fold(add_zopint(*c1, *c2));
      // The operand is returned without a cast to t. This relies on conversions being explicit
      // CastE nodes, so that an operand of integer arithmetic already has the result type.
      if (isZ(c1)) return b;
      if (isZ(c2)) return a;
      return unfolded();
    case MinusA:
      if (both) return fold(sub_zopint(*c1, *c2));
      // Only a zero on the right can be dropped, since 0 - x is not x.
      if (isZ(c2)) return a;
      return unfolded();
    case Mult:
      if (both) return fold(mul_zopint(*c1, *c2));
      // The other operand may be thrown away because expressions have no side effects.
      if (isZ(c1) || isZ(c2)) return zero();
      if (isOne(c1)) return b;
      if (isOne(c2)) return a;
      return unfolded();
    case Div:
      if (both) {
        // A division by a constant zero stays in the tree as written; the test must come before
        // the division is computed. Mod does the same.
        if (is_zero_zopint(*c2)) return unfolded();
        return fold(div0_zopint(*c1, *c2));
      }
      if (isOne(c2)) return a;
      return unfolded();
    case Mod:
      if (both) {
        if (is_zero_zopint(*c2)) return unfolded();
        return fold(rem_zopint(*c1, *c2));
      }
      if (isOne(c2)) return zero();
      return unfolded();
    case ShiftLeft:
    case ShiftRight: {
      // Needs machdep because the limit is the target's width of the left operand. With a 32-bit
      // operand, 1 << 31 is folded and 1 << 32 is left alone, as is a negative count.
      if (both && machdep && !negative_zopint(*c2)) {
        bool inBounds = false;
        try {
          int64_t width = bitsSizeOf(typeOf(a));
          inBounds = compare_zopint(*c2, zopint_of_int64(width)) < 0;
        } catch (const SizeOfError&) {
          inBounds = false;
        }
        if (inBounds) {
          // The count fits an int, being neither negative nor as large as the width.
          int n = static_cast<int>(int64_of_zopint(*c2));
          return fold(op == ShiftLeft ? shift_left_zopint(*c1, n) : shift_right_zopint(*c1, n));
        }
      }
      // These two rules need no width, so they apply without machdep as well.
      if (isZ(c1)) return zero();
      if (isZ(c2)) return a;
      return unfolded();
    }
    case Lt:
    case Gt:
    case Le:
    case Ge:
    case Eq:
    case Ne: {
      // Comparisons need both values. The answer is the shared 0 or 1 expression, whatever the
      // kind of t.
      if (!both) return unfolded();
      int c = compare_zopint(*c1, *c2);
      bool r = false;
      switch (op) {
        case Lt: r = c < 0; break;
        case Gt: r = c > 0; break;
        case Le: r = c <= 0; break;
        case Ge: r = c >= 0; break;
        case Eq: r = c == 0; break;
        default: r = c != 0; break;
      }
      return r ? oneExp : zeroExp;
    }
    case BitAnd:
      if (both) return fold(logand_zopint(*c1, *c2));
      if (isZ(c1) || isZ(c2)) return zero();
      return unfolded();
    case BitXor:
      if (both) return fold(logxor_zopint(*c1, *c2));
      if (isZ(c1)) return b;
      if (isZ(c2)) return a;
      return unfolded();
    case BitOr:
      if (both) return fold(logor_zopint(*c1, *c2));
      if (isZ(c1)) return b;
      if (isZ(c2)) return a;
      return unfolded();
    // && and || give 0 or 1 in C, never an operand's own value: an operand
    // stands for the result only when it is itself 0/1-valued.
    case LogAnd:
      // A zero on either side decides, the right one too, as skipping the left operand loses no
      // effect. Testing this first means that two constants reaching the next line are both
      // non-zero.
      if (isZ(c1) || isZ(c2)) return zero();
      if (both) return fold(one_zopint);
      // So 5 && (x < y) becomes x < y, while 5 && x stays, because x might be 7 where the result
      // must be 1.
      if (nonZero(c1) && isBoolValued(b)) return b;
      if (nonZero(c2) && isBoolValued(a)) return a;
      return unfolded();
    case LogOr:
      // The mirror of LogAnd: any non-zero constant decides, so two constants that get past this
      // line are both zero.
      if (nonZero(c1) || nonZero(c2)) return oneExp;
      if (both) return zero();
      if (isZ(c1) && isBoolValued(b)) return b;
      if (isZ(c2) && isBoolValued(a)) return a;
      return unfolded();
    // Pointer arithmetic counts in elements of the pointed-to type, a scaling that is not worked
    // out here.
    case PlusPI:
    case IndexPI:
    case MinusPI:
    case MinusPP: return unfolded();
  }
  return unfolded();
}

}  // namespace

const exp* constFoldBinOp(bool machdep, binop op, const exp* e1, const exp* e2, const typ* t) {
  return foldBinOp(machdep, op, e1, e2, t, nullptr, false);
}

// For callers whose operands are already folded: e1 and e2 are not walked again, only the operator
// is tried.
const exp* constFoldBinOpNode(bool machdep, binop op, const exp* e1, const exp* e2, const typ* t) {
  return foldBinOp(machdep, op, e1, e2, t, nullptr, true);
}

const exp* constFoldNode(bool machdep, const exp* e) { return foldExp(machdep, e, true); }

namespace {

class constFoldVisitorClass : public nopZopVisitor {
 public:
  explicit constFoldVisitorClass(bool machdep) : machdep_(machdep) {}

  visitAction<const exp*> vexpr(const exp* e) override {
    bool m = machdep_;
    // The fold runs after the children have been visited, which is what shallow mode requires. The
    // flag is copied into the lambda, so the lambda does not depend on the visitor object.
    return ChangeVisitPost(e, [m](const exp* x) { return foldExp(m, x, true); });
  }

  // The arguments of these two builtins are types in disguise (or must stay
  // as written); folding them would change what they mean.
  visitAction<instrList> vinst(const instr* i) override {
    if (auto c = dyn_cast<Call>(i))
      if (auto l = dyn_cast<Lval>(c->fn))
        if (auto v = dyn_cast<Var>(l->lv->host); v && isa<NoOffset>(l->lv->off))
          if (v->v->vname == "__builtin_va_arg" || v->v->vname == "__builtin_types_compatible_p")
            return SkipChildren;
    return DoChildren;
  }

 private:
  bool machdep_;
};

}  // namespace

std::unique_ptr<nopZopVisitor> constFoldVisitor(bool machdep) {
  return std::make_unique<constFoldVisitorClass>(machdep);
}

// Field steps never spoil constancy, only indices can: [3].f is constant, [i].f with a variable i
// is not.
bool isConstantOffset(const offset* o) {
  while (!isa<NoOffset>(o)) {
    if (auto f = dyn_cast<Field>(o)) {
      o = f->rest;
      continue;
    }
    const Index* ix = cast<Index>(o);
    if (!isConstant(ix->index)) return false;
    o = ix->rest;
  }
  return true;
}

namespace {
bool isConstantAddress(const lval* lv) {
  // A global's address is fixed for the whole run, while a local's changes with each call. The
  // offset must be constant as well.
  if (auto v = dyn_cast<Var>(lv->host)) return v->v->vglob && isConstantOffset(lv->off);
  return isConstant(cast<Mem>(lv->host)->e) && isConstantOffset(lv->off);
}
}  // namespace

bool isConstant(const exp* e) {
  // Operands in tail position are followed in the loop: a chain of
  // operators costs no stack.
  for (;;) {
    switch (e->kind) {
      case exp::Const:
      case exp::AddrOfLabel:
      // Sizes and alignments count as constant whatever their operand, which is not inspected.
      case exp::SizeOf:
      case exp::SizeOfE:
      case exp::SizeOfStr:
      case exp::AlignOf:
      case exp::AlignOfE: return true;
      case exp::UnOp:
        e = cast<UnOp>(e)->e;
        continue;
      case exp::CastE:
        e = cast<CastE>(e)->e;
        continue;
      case exp::BinOp:
        if (!isConstant(cast<BinOp>(e)->e2)) return false;
        e = cast<BinOp>(e)->e1;
        continue;
      case exp::Question: {
        const Question* q = cast<Question>(e);
        if (!isConstant(q->cond) || !isConstant(q->e1)) return false;
        e = q->e2;
        continue;
      }
      case exp::Lval: {
        const lval* lv = cast<Lval>(e)->lv;
        auto v = dyn_cast<Var>(lv->host);
        if (!v || !isa<NoOffset>(lv->off)) return false;
        const typ* t = unrollType(v->v->vtype);
        // Reading a variable is not constant. A function or a global array is the exception, since
        // its name stands for an address.
        return isa<TFun>(t) || (v->v->vglob && isa<TArray>(t));
      }
      case exp::AddrOf: return isConstantAddress(cast<AddrOf>(e)->lv);
      case exp::StartOf: return isConstantAddress(cast<StartOf>(e)->lv);
    }
    return false;
  }
}

// For a pointer, n counts elements and the PlusPI node remains; for an integer constant the sum is
// folded, 4 and 1 giving 5. The result keeps the type of e.
const exp* increm(const exp* e, int n) {
  const typ* t = typeOf(e);
  binop op = isa<TPtr>(unrollType(t)) ? PlusPI : PlusA;
  return constFoldBinOp(false, op, e, integer(n), t);
}

// Folds with machdep on, so that a length written with sizeof is resolved. A missing, non-constant
// or negative length throws LenOfArray; zero is accepted.
int lenOfArray(const exp* len) {
  if (!len) throw LenOfArray();
  const exp* f = constFold(true, len);
  const CInt64* ci = intConstOf(f);
  if (!ci || ci->value < 0) throw LenOfArray();
  return i64_to_int(ci->value);
}

}  // namespace Zop
