// Elaboration of expressions: the doExp entry with its recovery, finishing
// a value for the caller's action, decay, constants, names, sizes, unary
// operators, binary operators, assignments, lvalues, casts, compound
// literals, conditionals, commas and statement expressions. Calls are in
// calls.cpp, conditions in conditions.cpp.
//
// Chains are walked iteratively: a left-deep chain of binary operators and
// a right-deep chain of conditionals are taken apart into a list of their
// links first, and each link is elaborated in the order the recursive
// definition would use, under a recovery of its own. Only real nesting
// (an operand that is itself a different kind of expression) recurses, and
// that is bounded by Zop::maxExpDepth.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "frontend/cabs2zop/code.h"
#include "zop/stmtwalk.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

// Whether the values that one outermost expression made nest no deeper than
// the limit (a left-deep chain of operators counts as one level): its value
// and the expressions of the code in its chunk. The C levels that
// ExpNesting counts do not bound it, since one C level may take several (an
// index is an expression, an lvalue and an offset). Inner doExp calls leave
// their values in the outer one's result, so each value is measured once.
bool madeWithinDepth(const expResult& r) {
  using namespace Zop;
  bool within = !r.e || nestingDepthBesideChainsAtMost(r.e, maxExpDepth);
  auto exp = [&](const Zop::exp* e) {
    if (e && within) within = nestingDepthBesideChainsAtMost(e, maxExpDepth);
  };
  auto lv = [&](const lval* l) {
    if (l && within) within = nestingDepthBesideChainsAtMost(l, maxExpDepth);
  };
  auto instrs = [&](const std::vector<const instr*>& is) {
    for (const instr* i : is) {
      if (auto a = dyn_cast<Assign>(i)) {
        lv(a->lv);
        exp(a->e);
      } else if (auto c = dyn_cast<Call>(i)) {
        lv(c->result);
        exp(c->fn);
        for (const Zop::exp* x : c->args) exp(x);
      } else if (auto as = dyn_cast<Asm>(i)) {
        for (const asmoutput& o : as->outputs) lv(o.lv);
        for (const asminput& in : as->inputs) exp(in.e);
      }
    }
  };
  auto one = [&](const stmt* s) {
    const stmtkind* k = s->skind;
    if (auto in = dyn_cast<Instr>(k)) instrs(in->instrs);
    else if (auto i = dyn_cast<If>(k)) exp(i->cond);
    else if (auto ret = dyn_cast<Return>(k)) exp(ret->e);
    else if (auto sw = dyn_cast<Switch>(k)) exp(sw->e);
    else if (auto cg = dyn_cast<ComputedGoto>(k)) exp(cg->e);
    return true;
  };
  instrs(r.c.postins);
  std::vector<block*> inner;
  for (const stmt* s : r.c.stmts) {
    one(s);
    inner.clear();
    childBlocks(s->skind, inner);
    forEachStmt(inner, one);
  }
  return within;
}

}  // namespace

ExpNesting::ExpNesting() {
  if (cx().expDepth >= Zop::maxExpDepth)
    Errormsg::s(Zop::error("Expression nested more than %d levels deep", Zop::maxExpDepth));
  ++cx().expDepth;
}

// The context is looked up again rather than kept: one pointer more in
// every frame of a nesting that goes down to the limit counts.
ExpNesting::~ExpNesting() { --cx().expDepth; }

namespace {

bool isLvalOrCastLval(const Zop::exp* e, const Zop::lval** lv) {
  if (auto l = Zop::dyn_cast<Zop::Lval>(e)) {
    *lv = l->lv;
    return true;
  }
  if (auto c = Zop::dyn_cast<Zop::CastE>(e))
    if (auto l = Zop::dyn_cast<Zop::Lval>(c->e)) {
      *lv = l->lv;
      return true;
    }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Results

expResult placeholderResult() {
  chunk c = i2c(Zop::dInstr(Pretty::dprintf("booo_exp(%t)", Zop::d_thisloc()), Zop::currentLoc));
  return {std::move(c), Zop::zeroExp, Zop::intType};
}

std::pair<const Zop::exp*, const Zop::typ*> processArrayFun(const Zop::exp* e, const Zop::typ* t) {
  // Only arrays and functions decay, and a typedef may name one.
  if (t->kind != Zop::typ::TNamed && t->kind != Zop::typ::TArray && t->kind != Zop::typ::TFun) return {e, t};
  const Zop::typ* ut = Zop::unrollType(t);
  const Zop::lval* lv = nullptr;
  if (isLvalOrCastLval(e, &lv)) {
    if (auto a = Zop::dyn_cast<Zop::TArray>(ut))
      return {mkStartOfAndMark(lv), Zop::decayedArrayType(a->base, a->attrs)};
    if (Zop::isa<Zop::TFun>(ut)) return {mkAddrOfAndMark(lv), mk<Zop::TPtr>(t)};
    return {e, t};
  }
  if (Zop::isa<Zop::TArray>(ut) || Zop::isa<Zop::TFun>(ut))
    Errormsg::s(Zop::error("Array or function expression is not lval: %a@!", Pretty::A(Zop::d_plainexp, e)));
  return {e, t};
}

expResult finishExp(const resultAction& what, expResult r) {
  switch (what.kind) {
    case resultAction::ADrop:
    case resultAction::ATypeOnly:
    case resultAction::AUndecayed: return r;
    case resultAction::AValue: {
      auto [e, t] = processArrayFun(r.e, r.t);
      return {std::move(r.c), e, t};
    }
    case resultAction::AStoreInto: {
      if (auto l = Zop::dyn_cast<Zop::Lval>(r.e))
        if (l->lv == what.lv) return r;
      auto [e1, t1] = processArrayFun(r.e, r.t);
      auto [t2, e2] = castTo(false, t1, what.t, e1);
      chunk c = appendInstr(std::move(r.c), mk<Zop::Assign>(what.lv, e2, Zop::currentLoc));
      return {std::move(c), e2, t2};
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Small helpers: casts dropped, name suffixes, the binary operators

const Zop::exp* dropCasts(const Zop::exp* e) {
  while (auto c = Zop::dyn_cast<Zop::CastE>(e)) e = c->e;
  return e;
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

Zop::binop convBinOp(Cabs::binary_operator op) {
  switch (op) {
    case Cabs::ADD: return Zop::PlusA;
    case Cabs::SUB: return Zop::MinusA;
    case Cabs::MUL: return Zop::Mult;
    case Cabs::DIV: return Zop::Div;
    case Cabs::MOD: return Zop::Mod;
    case Cabs::BAND: return Zop::BitAnd;
    case Cabs::BOR: return Zop::BitOr;
    case Cabs::BXOR: return Zop::BitXor;
    case Cabs::SHL: return Zop::ShiftLeft;
    case Cabs::SHR: return Zop::ShiftRight;
    case Cabs::EQUAL: return Zop::Eq;
    case Cabs::NOT_EQUAL: return Zop::Ne;
    case Cabs::LESS: return Zop::Lt;
    case Cabs::GREATER: return Zop::Gt;
    case Cabs::LESS_EQUAL: return Zop::Le;
    case Cabs::GREATER_EQUAL: return Zop::Ge;
    default: break;
  }
  return Errormsg::s(Zop::error("convBinOp"));
}

namespace {

bool isPlainBinary(Cabs::binary_operator op) {
  switch (op) {
    case Cabs::ADD:
    case Cabs::SUB:
    case Cabs::MUL:
    case Cabs::DIV:
    case Cabs::MOD:
    case Cabs::BAND:
    case Cabs::BOR:
    case Cabs::BXOR:
    case Cabs::SHL:
    case Cabs::SHR:
    case Cabs::EQUAL:
    case Cabs::NOT_EQUAL:
    case Cabs::LESS:
    case Cabs::GREATER:
    case Cabs::LESS_EQUAL:
    case Cabs::GREATER_EQUAL: return true;
    default: return false;
  }
}

bool isCompoundAssign(Cabs::binary_operator op) { return op >= Cabs::ADD_ASSIGN && op <= Cabs::SHR_ASSIGN; }

Zop::binop compoundBase(Cabs::binary_operator op) {
  switch (op) {
    case Cabs::ADD_ASSIGN: return Zop::PlusA;
    case Cabs::SUB_ASSIGN: return Zop::MinusA;
    case Cabs::MUL_ASSIGN: return Zop::Mult;
    case Cabs::DIV_ASSIGN: return Zop::Div;
    case Cabs::MOD_ASSIGN: return Zop::Mod;
    case Cabs::BAND_ASSIGN: return Zop::BitAnd;
    case Cabs::BOR_ASSIGN: return Zop::BitOr;
    case Cabs::BXOR_ASSIGN: return Zop::BitXor;
    case Cabs::SHL_ASSIGN: return Zop::ShiftLeft;
    case Cabs::SHR_ASSIGN: return Zop::ShiftRight;
    default: break;
  }
  return Errormsg::s(Zop::error("binary +="));
}

}  // namespace

// ---------------------------------------------------------------------------
// Binary-operator typing

const Zop::exp* optConstFoldBinOp(bool machdep, Zop::binop op, const Zop::exp* e1, const Zop::exp* e2,
                                  const Zop::typ* t) {
  // The operands were folded when they were elaborated, so only this node
  // is looked at: a long chain folds in linear time.
  if (Zop::opts.lowerConstants) return Zop::constFoldBinOpNode(machdep, op, e1, e2, t);
  return mk<Zop::BinOp>(op, e1, e2, t);
}

namespace {

// The bit-field an operand reads, or null.
const Zop::fieldinfo* bitFieldRead(const Zop::exp* e) {
  auto l = Zop::dyn_cast<Zop::Lval>(e);
  if (!l) return nullptr;
  const Zop::fieldinfo* last = nullptr;
  for (const Zop::offset* o = l->lv->off; !Zop::isa<Zop::NoOffset>(o);) {
    if (auto f = Zop::dyn_cast<Zop::Field>(o)) {
      last = f->fi;
      o = f->rest;
    } else {
      last = nullptr;
      o = Zop::cast<Zop::Index>(o)->rest;
    }
  }
  return last && last->fwidth && Zop::isa<Zop::TInt>(Zop::unrollType(last->ftype)) ? last : nullptr;
}

// The type in which a bit-field operand takes part in arithmetic: all
// values of a bit-field narrower than int fit in an int, so it is promoted
// to int whatever its declared type (at int's width an unsigned one goes to
// unsigned int). The operand gets the cast that says so; other operands
// and wider bit-fields stay as they are.
std::pair<const Zop::exp*, const Zop::typ*> promoteBitField(const Zop::exp* e, const Zop::typ* t) {
  const Zop::fieldinfo* f = bitFieldRead(e);
  if (!f) return {e, t};
  int intBits = Zop::bitsSizeOf(Zop::intType);
  bool isSigned = Zop::isSigned(Zop::cast<Zop::TInt>(Zop::unrollType(f->ftype))->ik);
  const Zop::typ* p = nullptr;
  if (*f->fwidth < intBits)
    p = Zop::intType;
  else if (*f->fwidth == intBits)
    p = isSigned ? Zop::intType : Zop::uintType;
  else
    return {e, t};
  return {makeCastT(e, t, p), p};
}

// The same for the operand of a unary operator, kept out of line: the
// unary operators recurse as deep as the nesting, so their frames stay small.
[[gnu::noinline]] void promoteBitFieldOperand(expResult& r) {
  if (!bitFieldRead(r.e)) return;
  auto [e, t] = promoteBitField(r.e, r.t);
  r.e = e;
  r.t = t;
}

// An unsigned bit-field wider than int computes in its own width: gcc
// wraps the result of +, - and * on it (with an operand narrower than its
// declared type) to that many bits. The result is masked to say so, for a
// bit-field read as a direct operand.
const Zop::exp* wrapWideBitField(Zop::binop op, const Zop::exp* e1, const Zop::exp* e2, const Zop::typ* tr,
                                 const Zop::exp* result) {
  using namespace Zop;
  if (op != PlusA && op != MinusA && op != Mult) return result;
  auto ti = dyn_cast<TInt>(unrollType(tr));
  if (!ti || isSigned(ti->ik)) return result;
  int bits = bitsSizeOf(tr);
  int width = 0;
  for (const exp* e : {e1, e2}) {
    const fieldinfo* f = bitFieldRead(e);
    if (f) {
      if (*f->fwidth > bitsSizeOf(intType) && *f->fwidth < bits && bitsSizeOf(f->ftype) == bits)
        width = std::max(width, *f->fwidth);
      else
        return result;  // a full-width operand decides
    } else if (bitsSizeOf(typeOf(e)) >= bits || !isIntegralType(typeOf(e))) {
      return result;
    }
  }
  if (width == 0) return result;
  Zopint::zopint mask = Zopint::sub_zopint(Zopint::shift_left_zopint(Zopint::one_zopint, width), Zopint::one_zopint);
  return mk<BinOp>(BitAnd, result, kintegerZopint(ti->ik, mask), tr);
}

// (x & m) & m is x & m: a masked bit-field result read again (the printed
// output elaborated once more) is not masked twice.
const Zop::exp* sameMaskTwice(Zop::binop op, const Zop::exp* e1, const Zop::exp* e2) {
  using namespace Zop;
  if (op != BitAnd) return nullptr;
  auto inner = dyn_cast<BinOp>(e1);
  auto m = intConstOf(e2);
  if (!inner || inner->op != BitAnd || !m) return nullptr;
  auto m2 = intConstOf(inner->e2);
  if (!m2 || m2->value != m->value || !equal(typeOf(e1), typeOf(e2))) return nullptr;
  return e1;
}

std::pair<const Zop::typ*, const Zop::exp*> doBinOpPromoted(Zop::binop op, const Zop::exp* e1, const Zop::typ* t1,
                                                            const Zop::exp* e2, const Zop::typ* t2);

}  // namespace

std::pair<const Zop::typ*, const Zop::exp*> doBinOp(Zop::binop op, const Zop::exp* e1in, const Zop::typ* t1in,
                                                    const Zop::exp* e2in, const Zop::typ* t2in) {
  using namespace Zop;
  auto [e1, t1] = promoteBitField(e1in, t1in);
  auto [e2, t2] = promoteBitField(e2in, t2in);
  auto r = doBinOpPromoted(op, e1, t1, e2, t2);
  if (auto b = dyn_cast<BinOp>(r.second))
    if (const exp* once = sameMaskTwice(b->op, b->e1, b->e2)) return {r.first, once};
  return {r.first, wrapWideBitField(op, e1in, e2in, r.first, r.second)};
}

namespace {

std::pair<const Zop::typ*, const Zop::exp*> doBinOpPromoted(Zop::binop op, const Zop::exp* e1, const Zop::typ* t1,
                                                            const Zop::exp* e2, const Zop::typ* t2) {
  using namespace Zop;
  auto invalid = [&]() -> std::pair<const typ*, const exp*> {
    return Errormsg::s(error("Invalid operands to binary operator: %a",
                             Pretty::A(d_plainexp, static_cast<const exp*>(mk<BinOp>(op, e1, e2, intType)))));
  };
  auto arithmetic = [&]() -> std::pair<const typ*, const exp*> {
    const typ* tr = arithmeticConversion(t1, t2);
    return {tr, optConstFoldBinOp(false, op, makeCastT(e1, t1, tr), makeCastT(e2, t2, tr), tr)};
  };
  auto arithmeticComp = [&]() -> std::pair<const typ*, const exp*> {
    const typ* tr = arithmeticConversion(t1, t2);
    return {intType, optConstFoldBinOp(false, op, makeCastT(e1, t1, tr), makeCastT(e2, t2, tr), intType)};
  };
  auto integral = [&]() -> std::pair<const typ*, const exp*> {
    const typ* tr = unrollType(arithmeticConversion(t1, t2));
    if (!isa<TInt>(tr)) return Errormsg::s(error("%a operator on a non-integer type", d_binop(op)));
    return {tr, optConstFoldBinOp(false, op, makeCastT(e1, t1, tr), makeCastT(e2, t2, tr), tr)};
  };
  auto pointerComparison = [&](const exp* a, const typ* ta, const exp* b,
                               const typ* tb) -> std::pair<const typ*, const exp*> {
    return {intType, optConstFoldBinOp(false, op, makeCastT(a, ta, pointerSizedUIntType),
                                       makeCastT(b, tb, pointerSizedUIntType), intType)};
  };
  auto isPtr = [](const typ* t) { return isa<TPtr>(unrollType(t)); };
  switch (op) {
    case Mult:
    case Div: return arithmetic();
    case Mod:
    case BitAnd:
    case BitXor:
    case BitOr: return integral();
    case ShiftLeft:
    case ShiftRight: {
      if (Zop::opts.msvcMode) return integral();
      const typ* p1 = integralPromotion(t1);
      const typ* p2 = integralPromotion(t2);
      return {p1, optConstFoldBinOp(false, op, makeCastT(e1, t1, p1), makeCastT(e2, t2, p2), p1)};
    }
    case PlusA:
    case MinusA: {
      if (isArithmeticType(t1) && isArithmeticType(t2)) return arithmetic();
      if (op == PlusA && isPtr(t1) && isIntegralType(t2))
        return {t1, optConstFoldBinOp(false, PlusPI, e1, makeCastT(e2, t2, integralPromotion(t2)), t1)};
      if (op == PlusA && isIntegralType(t1) && isPtr(t2))
        return {t2, optConstFoldBinOp(false, PlusPI, e2, makeCastT(e1, t1, integralPromotion(t1)), t2)};
      if (op == MinusA && isPtr(t1) && isIntegralType(t2))
        return {t1, optConstFoldBinOp(false, MinusPI, e1, makeCastT(e2, t2, integralPromotion(t2)), t1)};
      if (op == MinusA && isPtr(t1) && isPtr(t2))
        return {pointerSizedIntType, optConstFoldBinOp(false, MinusPP, makeCastT(e1, t1, t1),
                                                       makeCastT(e2, t2, t1), pointerSizedIntType)};
      return invalid();
    }
    case Lt:
    case Gt:
    case Le:
    case Ge:
    case Eq:
    case Ne: {
      if (isArithmeticType(t1) && isArithmeticType(t2)) return arithmeticComp();
      if (isPtr(t1) && isPtr(t2)) return pointerComparison(e1, t1, e2, t2);
      bool eqne = op == Eq || op == Ne;
      if (eqne && isPtr(t1) && isZero(e2))
        return pointerComparison(e1, t1, makeCastT(zeroExp, pointerSizedUIntType, t1), t1);
      if (eqne && isPtr(t2) && isZero(e1))
        return pointerComparison(makeCastT(zeroExp, pointerSizedUIntType, t2), t2, e2, t2);
      if (eqne && isa<TBuiltin_va_list>(unrollType(t1)) && isZero(e2)) {
        warnOpt("Comparison of va_list and zero");
        return pointerComparison(e1, t1, makeCastT(zeroExp, pointerSizedUIntType, t1), t1);
      }
      if (eqne && isa<TBuiltin_va_list>(unrollType(t2)) && isZero(e1)) {
        warnOpt("Comparison of zero and va_list");
        return pointerComparison(makeCastT(zeroExp, pointerSizedUIntType, t2), t2, e2, t2);
      }
      if ((isPtr(t1) && isArithmeticType(t2)) || (isArithmeticType(t1) && isPtr(t2))) {
        warnOpt("Comparison of pointer and non-pointer");
        return doBinOp(op, makeCastT(e1, t1, pointerSizedUIntType), pointerSizedUIntType,
                       makeCastT(e2, t2, pointerSizedUIntType), pointerSizedUIntType);
      }
      return invalid();
    }
    default: return invalid();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The expression kinds

namespace {

const Zop::exp* cstr(std::string s) { return mk<Zop::Const>(mk<Zop::CStr>(std::move(s))); }

expResult doConstant(const Cabs::CONSTANT* k) {
  using namespace Zop;
  const Cabs::constant* c = k->cst;
  switch (c->kind) {
    case Cabs::constant::CONS_INT: {
      const exp* e = parseInt(Cabs::cast<Cabs::CONS_INT>(c)->text());
      return {chunk{}, e, typeOf(e)};
    }
    case Cabs::constant::CONS_FLOAT: {
      std::string text(Cabs::cast<Cabs::CONS_FLOAT>(c)->text);
      fkind fk = FDouble;
      std::string base = text;
      if (hasSuffix(text, "L")) {
        fk = FLongDouble;
        base.pop_back();
      } else if (hasSuffix(text, "F")) {
        fk = FFloat;
        base.pop_back();
      } else if (hasSuffix(text, "D")) {
        base.pop_back();
      }
      if (fk == FLongDouble)
        Errormsg::log("treating long double constant %s as double constant at %a.\n", text,
                      Pretty::A(d_loc, currentLoc));
      errno = 0;
      char* end = nullptr;
      double v = std::strtod(base.c_str(), &end);
      if (base.empty() || end != base.c_str() + base.size()) {
        Errormsg::log("float_of_string %s (%s)\n", text, std::string("float_of_string"));
        Errormsg::state.hadErrors = true;
        const exp* e = cstr("booo CONS_FLOAT");
        return {chunk{}, e, typeOf(e)};
      }
      return {chunk{}, mk<Const>(mk<CReal>(v, fk, text)), mk<TFloat>(fk)};
    }
    case Cabs::constant::CONS_CHAR: {
      auto [cst, t] = interpret_character_constant(Cabs::cast<Cabs::CONS_CHAR>(c)->chars);
      return {chunk{}, mk<Const>(cst), t};
    }
    case Cabs::constant::CONS_WCHAR: {
      int64_t v = reduce_multichar(wcharType)(Cabs::cast<Cabs::CONS_WCHAR>(c)->chars);
      const exp* e = kintegerZopint(wcharKind, Zopint::zopint_of_int64(v));
      return {chunk{}, e, typeOf(e)};
    }
    case Cabs::constant::CONS_STRING: {
      std::string s = Cabs::cast<Cabs::CONS_STRING>(c)->str;
      std::size_t nul = s.find('\0');
      static const std::string marker = std::string(1, '\0') + "__FUNCTION__";
      if (nul != std::string::npos && s.compare(nul, marker.size(), marker) == 0)
        s.replace(nul, marker.size(), cx().fn.currentFunction->sfunvar->vname);
      const exp* e = cstr(std::move(s));
      return {chunk{}, e, typeOf(e)};
    }
    case Cabs::constant::CONS_WSTRING: {
      const exp* e = mk<Const>(mk<CWStr>(Cabs::cast<Cabs::CONS_WSTRING>(c)->chars));
      return {chunk{}, e, typeOf(e)};
    }
  }
  return {chunk{}, zeroExp, intType};
}

expResult doVariable(Util::Name n) {
  using namespace Zop;
  const EnvTable::binding* b = cx().environment.find(n);
  if (b) {
    const envEntry* entry = &b->entry;
    if (entry->kind == envEntry::VarEntry) {
      varinfo* v = entry->vi;
      return {chunk{}, mk<Lval>(var(v)), v->vtype};
    }
    if (entry->kind == envEntry::EnumEntry) {
      const exp* ev = entry->e;
      if (Zop::opts.lowerConstants) return {chunk{}, ev, typeOf(ev)};
      const TEnum* te = dyn_cast<TEnum>(unrollType(entry->t));
      assert(te && "an enumerator's type is an enumeration");
      return {chunk{}, mk<Const>(mk<CEnum>(ev, entry->label, te->ei)), typeOf(ev)};
    }
  }
  // __func__ is a static array of the function: a string literal of the
  // same text is another object ("main" == __func__ is false).
  if (n == "__func__" && cx().fn.currentFunction != dummyFunDec) {
    varinfo* v = functionNameVar();
    return {chunk{}, mk<Lval>(var(v)), v->vtype};
  }
  if (isOldStyleVarArgName(n))
    Errormsg::s(error("Cannot resolve variable %s. This could be a ZOP bug due to the handling of old-style "
                      "variable argument functions.",
                      n));
  return Errormsg::s(error("Cannot resolve variable %s.", n));
}

expResult doSizeOf(bool asconst, const Cabs::expression* x, bool align) {
  using namespace Zop;
  if (!align) {
    if (auto k = Cabs::dyn_cast<Cabs::CONSTANT>(x); k && k->cst->kind == Cabs::constant::CONS_STRING) {
      expResult r = doExp(asconst, x, resultAction::Value());
      const Const* c = dyn_cast<Const>(r.e);
      const CStr* s = c ? dyn_cast<CStr>(c->c) : nullptr;
      if (!s) Errormsg::s(bug("cabs2zop: sizeOfStr"));
      return {chunk{}, mk<SizeOfStr>(s->s), sizeofType};
    }
  }
  // The operand is never evaluated: its chunk is dropped.
  expResult r;
  {
    Util::ScopedValue unevaluated(cx().unevaluated, cx().unevaluated + 1);
    r = doExp(false, x, resultAction::Undecayed());
  }
  // Outside a function the code could only have set temporaries that
  // exist nowhere: the type is what is measured.
  if (isNotEmpty(r.c) && cx().fn.currentFunction == dummyFunDec)
    return {chunk{}, align ? static_cast<const exp*>(mk<AlignOf>(r.t)) : mk<SizeOf>(r.t), sizeofType};
  if (align) {
    const exp* e = r.e;
    if (auto so = dyn_cast<StartOf>(e)) e = mk<Lval>(so->lv);
    return {chunk{}, mk<AlignOfE>(e), sizeofType};
  }
  if (auto so = dyn_cast<StartOf>(r.e)) return {chunk{}, mk<SizeOfE>(mk<Lval>(so->lv)), sizeofType};
  if (auto c = dyn_cast<Const>(r.e); c && isa<CStr>(c->c)) return {chunk{}, mk<SizeOf>(charPtrType), sizeofType};
  if (auto l = dyn_cast<Lval>(r.e))
    if (auto v = dyn_cast<Var>(l->lv->host); v && isa<NoOffset>(l->lv->off))
      if (auto it = cx().fn.varSizeArrays.find(v->v->vid); it != cx().fn.varSizeArrays.end())
        return {chunk{}, it->second, sizeofType};
  return {chunk{}, mk<SizeOfE>(r.e), sizeofType};
}

// The negation of an integer constant, folded; apart so that the big
// numbers it works with stay out of the frame that nested operands recurse
// through.
[[gnu::noinline]] const Zop::exp* negatedConstant(Zop::ikind ik, std::int64_t value) {
  return Zop::kintegerZopint(ik, Zopint::neg_zopint(Zopint::zopint_of_int64(value)));
}

// One result, made once and finished once: each finished temporary would
// take its own room in this frame, and nested unary operators recurse
// through it down to the nesting limit.
expResult doUnaryArith(bool asconst, const Cabs::UNARY* u, const resultAction& what) {
  using namespace Zop;
  expResult r = doExp(asconst, u->operand, resultAction::Value());
  promoteBitFieldOperand(r);
  const typ* t = r.t;
  if (u->op == Cabs::UMINUS) {
    if (isIntegralType(t)) {
      const typ* tr = integralPromotion(t);
      auto ci = intConstOf(r.e);
      auto ti = dyn_cast<TInt>(tr);
      r.e = ci && ti ? negatedConstant(ti->ik, ci->value) : mk<UnOp>(Neg, makeCastT(r.e, t, tr), tr);
      r.t = tr;
    } else if (isArithmeticType(t)) {
      r.e = mk<UnOp>(Neg, r.e, t);
    } else {
      return Errormsg::s(error("Unary - on a non-arithmetic type"));
    }
  } else {  // BNOT
    if (!isIntegralType(t)) return Errormsg::s(error("Unary ~ on a non-integral type"));
    const typ* tr = integralPromotion(t);
    r.e = mk<UnOp>(BitNot, makeCastT(r.e, t, tr), tr);
    r.t = tr;
  }
  return finishExp(what, std::move(r));
}

expResult doLabelAddr(const Cabs::LABELADDR* l) {
  using namespace Zop;
  std::string name = lookupLabel(l->label);
  if (Zop::opts.useComputedGoto) {
    stmtcell* cell = newStmtCell(dummyStmt);
    addGoto(name, cell);
    return {chunk{}, mk<AddrOfLabel>(cell), voidPtrType};
  }
  FunState* owner = &cx().fn;
  for (FunState* s = owner; s; s = s->enclosing)
    if (s->localLabels.count(name)) {
      owner = s;
      break;
    }
  FunState& fn = *owner;
  int n = 0;
  if (const int* known = fn.labelAddressIds.find(name)) {
    n = *known;
  } else {
    n = fn.nextLabelAddressId++;
    fn.labelAddressIds[name] = n;
  }
  return {chunk{}, makeCast(integer(n), voidPtrType), voidPtrType};
}

// COMMA l with its last element replaced by f(last).
template <class F>
const Cabs::expression* replaceLastInList(const Cabs::COMMA* c, F&& f) {
  std::vector<const Cabs::expression*> l = c->exprs;
  if (!l.empty()) l.back() = f(l.back());
  return Cabs::mk<Cabs::COMMA>(std::move(l));
}

expResult doComma(bool asconst, const Cabs::COMMA* c, const resultAction& what) {
  if (asconst) Zop::warn("COMMA in constant");
  if (c->exprs.empty()) return Errormsg::s(Zop::error("empty COMMA expression"));
  chunk acc;
  for (std::size_t i = 0; i + 1 < c->exprs.size(); ++i)
    acc = concat(std::move(acc), doExp(false, c->exprs[i], resultAction::Drop()).c);
  expResult r = doExp(false, c->exprs.back(), what);
  return {concat(std::move(acc), std::move(r.c)), r.e, r.t};
}

// The statement whose value a statement expression has, or null.
const Cabs::statement* findLastComputation(const std::vector<const Cabs::statement*>& stmts) {
  if (stmts.empty()) return nullptr;
  const Cabs::statement* s = stmts.back();
  for (;;) {
    switch (s->kind) {
      case Cabs::statement::COMPUTATION: return s;
      case Cabs::statement::SEQUENCE_STMT: s = Cabs::cast<Cabs::SEQUENCE_STMT>(s)->second; break;
      case Cabs::statement::CASE_STMT: s = Cabs::cast<Cabs::CASE_STMT>(s)->stmt; break;
      case Cabs::statement::CASE_RANGE_STMT: s = Cabs::cast<Cabs::CASE_RANGE_STMT>(s)->stmt; break;
      case Cabs::statement::LABEL_STMT: s = Cabs::cast<Cabs::LABEL_STMT>(s)->stmt; break;
      default: return nullptr;
    }
  }
}

expResult doGnuBody(const Cabs::GNU_BODY* g, const resultAction& what) {
  const Cabs::statement* last = nullptr;
  bool isVoid = false;
  if (what.kind == resultAction::ADrop) {
    last = Cabs::mk<Cabs::EMPTY_STMT>(dummyCabsLoc());
    isVoid = true;
  } else {
    last = findLastComputation(g->blk.stmts);
    if (!last) return Errormsg::s(Zop::error("Cannot find COMPUTATION in GNU.body"));
  }
  std::optional<std::pair<const Zop::exp*, const Zop::typ*>> slot;
  chunk c;
  {
    FunState& fn = cx().fn;
    Util::ScopedValue keepStmt(fn.stmtExprStmt, last);
    Util::ScopedValue keepValue(fn.stmtExprValue, &slot);
    c = doBody(g->blk);
  }
  if (slot) return finishExp(what, {std::move(c), slot->first, slot->second});
  if (isVoid) return finishExp(what, {std::move(c), Zop::zeroExp, Zop::voidType});
  return Errormsg::s(Zop::bug("Cannot find COMPUTATION in GNU.body"));
}

// --- Assignments and side-effect operators ---------------------------------

bool isConstantLval(const Zop::lval* lv) {
  if (!Zop::isConstantOffset(lv->off)) return false;
  if (Zop::isa<Zop::Var>(lv->host)) return true;
  return Zop::isConstant(Zop::cast<Zop::Mem>(lv->host)->e);
}

bool needsValueTemp(const resultAction& what, const Zop::lval* lv) {
  return what.kind != resultAction::ADrop && what.kind != resultAction::ATypeOnly && !isConstantLval(lv);
}

// What to do with a target operand of an assignment or ++/--: elaborate it
// as it is, or elaborate a rewritten expression instead.
enum class TargetUse { Elaborate, Rewrite, Reject };

TargetUse targetUse(const Cabs::expression* t, bool simpleAssign) {
  switch (t->kind) {
    case Cabs::expression::UNARY:
      return Cabs::cast<Cabs::UNARY>(t)->op == Cabs::MEMOF ? TargetUse::Elaborate : TargetUse::Reject;
    case Cabs::expression::VARIABLE:
    case Cabs::expression::INDEX:
    case Cabs::expression::MEMBEROF:
    case Cabs::expression::MEMBEROFPTR: return TargetUse::Elaborate;
    case Cabs::expression::CAST:
      if (!simpleAssign) return TargetUse::Elaborate;
      return Cabs::cast<Cabs::CAST>(t)->init->kind == Cabs::init_expression::SINGLE_INIT ? TargetUse::Rewrite
                                                                                          : TargetUse::Reject;
    case Cabs::expression::QUESTION:
    case Cabs::expression::COMMA:
    case Cabs::expression::PAREN: return TargetUse::Rewrite;
    default: return TargetUse::Reject;
  }
}

// The target rewritten: op applied to each place that can be assigned.
template <class F>
const Cabs::expression* rewriteTarget(const Cabs::expression* t, F&& op) {
  if (auto q = Cabs::dyn_cast<Cabs::QUESTION>(t))
    return Cabs::mk<Cabs::QUESTION>(q->cond, op(q->thenE), op(q->elseE));
  if (auto c = Cabs::dyn_cast<Cabs::COMMA>(t)) return replaceLastInList(c, op);
  return op(Cabs::cast<Cabs::PAREN>(t)->expr);
}

expResult doIncDec(bool asconst, const Cabs::UNARY* u, const resultAction& what) {
  using namespace Zop;
  bool prefix = u->op == Cabs::PREINCR || u->op == Cabs::PREDECR;
  bool incr = u->op == Cabs::PREINCR || u->op == Cabs::POSTINCR;
  switch (targetUse(u->operand, false)) {
    case TargetUse::Reject:
      return Errormsg::s(error(prefix ? "Unexpected operand for prefix -- or ++" : "Unexpected operand for suffix ++ or --"));
    case TargetUse::Rewrite:
      return doExp(asconst, rewriteTarget(u->operand, [&](const Cabs::expression* x) -> const Cabs::expression* {
                     return Cabs::mk<Cabs::UNARY>(u->op, x);
                   }),
                   what);
    case TargetUse::Elaborate: break;
  }
  if (asconst) warn(prefix ? "PREINCR or PREDECR in constant" : "POSTINCR or POSTDECR in constant");
  expResult r = doExp(false, u->operand, resultAction::Value());
  const lval* lv = nullptr;
  if (!isLvalOrCastLval(r.e, &lv)) return Errormsg::s(error("Expected lval for ++ or --"));
  auto [tr, er] = doBinOp(incr ? PlusA : MinusA, r.e, r.t, integer(1), intType);
  if (prefix) {
    chunk c = appendInstr(std::move(r.c), mk<Assign>(lv, makeCastT(er, tr, r.t), currentLoc));
    return finishExp(what, {std::move(c), r.e, r.t});
  }
  chunk c = std::move(r.c);
  const exp* value = r.e;
  if (what.kind != resultAction::ADrop && what.kind != resultAction::ATypeOnly) {
    varinfo* tmp = newTempVar(dd_exp(r.e) + Pretty::text(incr ? "++" : "--"), true, r.t);
    c = appendInstr(std::move(c), mk<Assign>(var(tmp), r.e, currentLoc));
    value = mk<Lval>(var(tmp));
  }
  c = appendInstr(std::move(c), mk<Assign>(lv, makeCastT(er, tr, typeOfLval(lv)), currentLoc));
  return finishExp(what, {std::move(c), value, r.t});
}

expResult doCompoundAssign(bool asconst, const Cabs::BINARY* b, const resultAction& what) {
  using namespace Zop;
  switch (targetUse(b->left, false)) {
    case TargetUse::Reject: return Errormsg::s(error("Unexpected left operand for assignment with arith"));
    case TargetUse::Rewrite:
      return doExp(asconst, rewriteTarget(b->left, [&](const Cabs::expression* x) -> const Cabs::expression* {
                     return Cabs::mk<Cabs::BINARY>(b->op, x, b->right);
                   }),
                   what);
    case TargetUse::Elaborate: break;
  }
  if (asconst) warn("op_ASSIGN in constant");
  binop op = compoundBase(b->op);
  expResult r1 = doExp(false, b->left, resultAction::Value());
  const lval* lv = nullptr;
  if (!isLvalOrCastLval(r1.e, &lv)) return Errormsg::s(error("Expected lval for assignment with arith"));
  expResult r2 = doExp(false, b->right, resultAction::Value());
  auto [tr, er] = doBinOp(op, r1.e, r1.t, r2.e, r2.t);
  auto [tc, ec] = castTo(false, tr, typeOfLval(lv), er);
  if (!needsValueTemp(what, lv)) {
    chunk c = concat(std::move(r1.c), appendInstr(std::move(r2.c), mk<Assign>(lv, ec, currentLoc)));
    return finishExp(what, {std::move(c), r1.e, r1.t});
  }
  varinfo* tmp = newTempVar(dd_lval(lv), true, tc);
  chunk c2 = appendInstr(std::move(r2.c), mk<Assign>(var(tmp), ec, currentLoc));
  c2 = appendInstr(std::move(c2), mk<Assign>(lv, mk<Lval>(var(tmp)), currentLoc));
  return finishExp(what, {concat(std::move(r1.c), std::move(c2)), mk<Lval>(var(tmp)), r1.t});
}

expResult doAssign(bool asconst, const Cabs::BINARY* b, const resultAction& what) {
  using namespace Zop;
  switch (targetUse(b->left, true)) {
    case TargetUse::Reject: return Errormsg::s(error("Invalid left operand for ASSIGN"));
    case TargetUse::Rewrite: {
      if (auto c = Cabs::dyn_cast<Cabs::CAST>(b->left)) {
        // (T) e = r is (T) (e = (T) r).
        const Cabs::expression* e = Cabs::cast<Cabs::SINGLE_INIT>(c->init)->expr;
        const Cabs::expression* r =
            Cabs::mk<Cabs::CAST>(c->spec, c->decl, Cabs::mk<Cabs::SINGLE_INIT>(b->right));
        const Cabs::expression* inner = Cabs::mk<Cabs::BINARY>(Cabs::ASSIGN, e, r);
        return doExp(asconst, Cabs::mk<Cabs::CAST>(c->spec, c->decl, Cabs::mk<Cabs::SINGLE_INIT>(inner)), what);
      }
      return doExp(asconst, rewriteTarget(b->left, [&](const Cabs::expression* x) -> const Cabs::expression* {
                     return Cabs::mk<Cabs::BINARY>(Cabs::ASSIGN, x, b->right);
                   }),
                   what);
    }
    case TargetUse::Elaborate: break;
  }
  if (asconst) warn("ASSIGN in constant");
  expResult r1 = doExp(false, b->left, resultAction::Value());
  const Lval* l = dyn_cast<Lval>(r1.e);
  if (!l) return Errormsg::s(error("Expected lval for assignment. Got %a", Pretty::A(d_plainexp, r1.e)));
  const lval* lv = l->lv;
  const lval* target = lv;
  chunk trailing;
  if (needsValueTemp(what, lv)) {
    varinfo* tmp = newTempVar(dd_lval(lv), true, r1.t);
    target = var(tmp);
    trailing = i2c(mk<Assign>(lv, mk<Lval>(target), currentLoc));
  }
  expResult r2 = doExp(false, b->right, resultAction::StoreInto(target, r1.t));
  chunk c = concat(std::move(r1.c), concat(std::move(r2.c), std::move(trailing)));
  return finishExp(what, {std::move(c), mk<Lval>(target), r1.t});
}

// --- Dereference, address-of, indexing, members ------------------------------

expResult doMemOf(bool asconst, const Cabs::expression* x, const resultAction& what) {
  using namespace Zop;
  if (asconst) warn("MEMOF in constant");
  expResult r = doExp(false, x, resultAction::Value());
  const TPtr* p = dyn_cast<TPtr>(unrollType(r.t));
  if (!p) return Errormsg::s(error("Expecting a pointer type in *. Got %a@!", Pretty::A(d_plaintype, r.t)));
  return finishExp(what, {std::move(r.c), mk<Lval>(mkMem(r.e, noOffset())), p->base});
}

expResult doAddrOf(const Cabs::expression* x, const resultAction& what) {
  using namespace Zop;
  switch (x->kind) {
    case Cabs::expression::QUESTION: {
      auto q = Cabs::cast<Cabs::QUESTION>(x);
      return doExp(false,
                   Cabs::mk<Cabs::QUESTION>(q->cond, Cabs::mk<Cabs::UNARY>(Cabs::ADDROF, q->thenE),
                                            Cabs::mk<Cabs::UNARY>(Cabs::ADDROF, q->elseE)),
                   what);
    }
    case Cabs::expression::COMMA:
      return doExp(false, replaceLastInList(Cabs::cast<Cabs::COMMA>(x), [](const Cabs::expression* y) -> const Cabs::expression* {
                     return Cabs::mk<Cabs::UNARY>(Cabs::ADDROF, y);
                   }),
                   what);
    case Cabs::expression::PAREN:
      return doExp(false, Cabs::mk<Cabs::UNARY>(Cabs::ADDROF, Cabs::cast<Cabs::PAREN>(x)->expr), what);
    case Cabs::expression::VARIABLE: {
      const std::string& n = Cabs::cast<Cabs::VARIABLE>(x)->name;
      const TFun* ft = dyn_cast<TFun>(unrollType(cx().fn.currentFunction->sfunvar->vtype));
      if (isOldStyleVarArgName(n) && ft && ft->isva) {
        if (Zop::opts.msvcMode) {
          // The parameter after the last real one lies at the last one's
          // address plus its size rounded up to whole 4-byte words. The
          // address is computed in the pointer-sized unsigned type: a
          // narrower one would cut a wide pointer.
          if (cx().fn.currentFunction->sformals.empty())
            Errormsg::s(unimp("old-style variable argument function without real arguments"));
          varinfo* last = cx().fn.currentFunction->sformals.back();
          const exp* a = mkAddrOfAndMark(var(last));
          auto [t, e] = castTo(false, typeOf(a), pointerSizedUIntType, a);
          int64_t words = (bitsSizeOf(last->vtype) + 31) / 32;
          const TInt* ti = cast<TInt>(unrollType(t));
          return finishExp(what, {chunk{}, mk<BinOp>(PlusA, e, kinteger64(ti->ik, 4 * words), t), t});
        }
        const Cabs::expression* call = Cabs::mk<Cabs::CALL>(
            Cabs::mk<Cabs::VARIABLE>("__builtin_next_arg"),
            std::vector<const Cabs::expression*>{Cabs::mk<Cabs::CONSTANT>(Cabs::mk<Cabs::CONS_INT>("0"))});
        return doExp(false, call, what);
      }
      break;
    }
    case Cabs::expression::UNARY:
      if (Cabs::cast<Cabs::UNARY>(x)->op != Cabs::MEMOF) return Errormsg::s(error("Unexpected operand for addrof"));
      break;
    case Cabs::expression::INDEX:
    case Cabs::expression::MEMBEROF:
    case Cabs::expression::MEMBEROFPTR: break;
    case Cabs::expression::CAST:
      if (Cabs::cast<Cabs::CAST>(x)->init->kind != Cabs::init_expression::COMPOUND_INIT)
        return Errormsg::s(error("Unexpected operand for addrof"));
      break;
    case Cabs::expression::CONSTANT: {
      auto k = Cabs::cast<Cabs::CONSTANT>(x)->cst->kind;
      if (k != Cabs::constant::CONS_STRING && k != Cabs::constant::CONS_WSTRING)
        return Errormsg::s(error("Unexpected operand for addrof"));
      break;
    }
    default: return Errormsg::s(error("Unexpected operand for addrof"));
  }
  expResult r = doExp(false, x, resultAction::Value());
  const exp* e = r.e;
  if (auto l = dyn_cast<Lval>(e)) return finishExp(what, {std::move(r.c), mkAddrOfAndMark(l->lv), mk<TPtr>(r.t)});
  if (auto c = dyn_cast<CastE>(e))
    if (auto l = dyn_cast<Lval>(c->e)) return finishExp(what, {std::move(r.c), mkAddrOfAndMark(l->lv), mk<TPtr>(r.t)});
  if (auto s = dyn_cast<StartOf>(e))
    return finishExp(what, {std::move(r.c), mkAddrOfAndMark(s->lv), mk<TPtr>(typeOfLval(s->lv))});
  if (auto a = dyn_cast<AddrOf>(e))
    if (auto v = dyn_cast<Var>(a->lv->host); v && isa<NoOffset>(a->lv->off) && isa<TFun>(unrollType(v->v->vtype)))
      return finishExp(what, std::move(r));
  if (auto c = dyn_cast<Const>(e); c && (isa<CStr>(c->c) || isa<CWStr>(c->c)))
    return finishExp(what, {std::move(r.c), e, mk<TPtr>(r.t)});
  return Errormsg::s(error("Expected lval for ADDROF. Got %a@!", Pretty::A(d_plainexp, e)));
}

expResult doIndex(const Cabs::INDEX* ix, const resultAction& what) {
  using namespace Zop;
  expResult r1 = doExp(false, ix->array, resultAction::Value());
  expResult r2 = doExp(false, ix->index, resultAction::Value());
  chunk c = concat(std::move(r1.c), std::move(r2.c));
  const typ* u1 = unrollType(r1.t);
  const typ* u2 = unrollType(r2.t);
  auto isIntOrEnum = [](const typ* t) { return isa<TInt>(t) || isa<TEnum>(t); };
  const exp* ptr = nullptr;
  const exp* idx = nullptr;
  const typ* pt = nullptr;
  const typ* elem = nullptr;
  if (isa<TPtr>(u1) && isIntOrEnum(u2)) {
    ptr = r1.e, idx = r2.e, pt = r1.t, elem = cast<TPtr>(u1)->base;
  } else if (isIntOrEnum(u1) && isa<TPtr>(u2)) {
    ptr = r2.e, idx = r1.e, pt = r2.t, elem = cast<TPtr>(u2)->base;
  } else {
    return Errormsg::s(error("Expecting a pointer type in index:@! t1=%a@!t2=%a@!", Pretty::A(d_plaintype, r1.t),
                             Pretty::A(d_plaintype, r2.t)));
  }
  const lval* res = nullptr;
  if (auto so = dyn_cast<StartOf>(ptr))
    res = addOffsetLval(mk<Index>(idx, noOffset()), so->lv);
  else
    res = mkMem(mk<BinOp>(IndexPI, ptr, idx, pt), noOffset());
  return finishExp(what, {std::move(c), mk<Lval>(res), elem});
}

expResult doMemberOf(const Cabs::MEMBEROF* m, const resultAction& what) {
  using namespace Zop;
  expResult r = doExp(false, m->object, resultAction::Value());
  const lval* lv = nullptr;
  if (!isLvalOrCastLval(r.e, &lv)) return Errormsg::s(error("Expected an lval in MEMBEROF (field %s)", m->field));
  const TComp* tc = dyn_cast<TComp>(unrollType(r.t));
  if (!tc) return Errormsg::s(error("expecting a struct with field %s", m->field));
  const lval* lv2 = addOffsetLval(findField(m->field, tc->ci->cfields), lv);
  const exp* e = mk<Lval>(lv2);
  return finishExp(what, {std::move(r.c), e, typeOf(e)});
}

expResult doMemberOfPtr(bool asconst, const Cabs::MEMBEROFPTR* m, const resultAction& what) {
  using namespace Zop;
  if (asconst) warn("MEMBEROFPTR in constant");
  expResult r = doExp(false, m->object, resultAction::Value());
  const typ* u = unrollType(r.t);
  const typ* pt = nullptr;
  if (auto p = dyn_cast<TPtr>(u))
    pt = p->base;
  else if (auto a = dyn_cast<TArray>(u))
    pt = a->base;
  else
    return Errormsg::s(error("expecting a pointer to a struct"));
  const TComp* tc = dyn_cast<TComp>(unrollType(pt));
  if (!tc)
    return Errormsg::s(error("expecting a struct with field %s. Found %a. t1 is %a", m->field, Pretty::A(d_type, pt),
                             Pretty::A(d_type, r.t)));
  const lval* lv = mkMem(r.e, findField(m->field, tc->ci->cfields));
  const exp* e = mk<Lval>(lv);
  return finishExp(what, {std::move(r.c), e, typeOf(e)});
}

// --- Casts and compound literals --------------------------------------------

}  // namespace

preparedCast preprocessCast(const Cabs::specifier& spec, const Cabs::decl_type* dt, const Cabs::init_expression* ie) {
  using namespace Zop;
  bool shared = false;
  const typ* t = doOnlyType(spec, dt, &shared);
  preparedCast p{t, std::nullopt, ie, shared};
  if (auto tc = dyn_cast<TComp>(unrollType(p.t)); tc && !tc->ci->cisstruct)
    if (auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(ie))
      p.init = Cabs::mk<Cabs::COMPOUND_INIT>(std::vector<Cabs::init_element>{
          {Cabs::mk<Cabs::FIELD_INIT>("___matching_field", Cabs::nextInit()), Cabs::mk<Cabs::SINGLE_INIT>(si->expr)}});
  if (auto tc = dyn_cast<TComp>(p.t)) {
    // Elaborating the specifier again must not define a second unnamed
    // struct: it now names the one the first elaboration made.
    for (std::size_t i = 0; i < spec.size(); ++i) {
      auto st = Cabs::dyn_cast<Cabs::SpecType>(spec[i]);
      if (!st) continue;
      const Cabs::spec_elem* named = nullptr;
      if (auto s = Cabs::dyn_cast<Cabs::Tstruct>(st->ts); s && s->tag.empty() && s->attrs.empty())
        named = Cabs::mk<Cabs::SpecType>(Cabs::mk<Cabs::Tstruct>(tc->ci->cname, std::nullopt, Cabs::attributes{}));
      else if (auto u = Cabs::dyn_cast<Cabs::Tunion>(st->ts); u && u->tag.empty() && u->attrs.empty())
        named = Cabs::mk<Cabs::SpecType>(Cabs::mk<Cabs::Tunion>(tc->ci->cname, std::nullopt, Cabs::attributes{}));
      if (!named) continue;
      if (!p.respelled) p.respelled = spec;
      (*p.respelled)[i] = named;
    }
  }
  return p;
}

namespace {

expResult doCast(bool asconst, const Cabs::CAST* k, const resultAction& what) {
  using namespace Zop;
  preparedCast p = preprocessCast(k->spec, k->decl, k->init);
  const Cabs::specifier& spec = p.respelled ? *p.respelled : k->spec;
  const Cabs::decl_type* decl = k->decl;
  const Cabs::init_expression* init = p.init;
  // The type name is elaborated a second time, as the operand's context
  // sees it; a plain one would only find the type the first time shared.
  const typ* T = !p.respelled && p.shared ? p.t : doOnlyType(spec, decl);
  resultAction opAction = what;
  if (what.kind == resultAction::AStoreInto)
    opAction = resultAction::Value();
  else if (what.kind == resultAction::AValue && what.t)
    opAction = resultAction::Value(T);
  expResult r;
  bool conversion = true;
  switch (init->kind) {
    case Cabs::init_expression::NO_INIT: return Errormsg::s(error("missing expression in cast"));
    case Cabs::init_expression::SINGLE_INIT:
      r = doExp(asconst, Cabs::cast<Cabs::SINGLE_INIT>(init)->expr, opAction);
      break;
    case Cabs::init_expression::COMPOUND_INIT: {
      conversion = false;
      std::string name = "__constr_expr_" + std::to_string(cx().fn.compoundLiteralCounter++);
      specResult sr = doSpecList("", spec);
      Cabs::init_name in{Cabs::name{name, decl, {}, dummyCabsLoc()}, init};
      chunk declChunk;
      if (isAtTopLevel()) {
        sr.sto = Static;
        createGlobal(sr, in);
      } else {
        declChunk = createLocal(sr, in);
      }
      r = doExp(asconst, Cabs::mk<Cabs::VARIABLE>(name), opAction);
      if (isa<TArray>(unrollType(T)))
        if (auto so = dyn_cast<StartOf>(r.e)) r = {std::move(r.c), mk<Lval>(so->lv), T};
      r.c = concat(std::move(declChunk), std::move(r.c));
      break;
    }
  }
  if (isa<TVoid>(T) && opAction.kind == resultAction::ADrop) return finishExp(what, std::move(r));
  if (conversion) {
    auto [t2, e2] = castTo(true, r.t, T, r.e);
    // A bit-field cast to its own type is no longer promoted as a
    // bit-field: the cast stays to say so.
    if (e2 == r.e && bitFieldRead(e2) && isIntegralType(T)) e2 = mk<CastE>(T, e2);
    // A value cast to void is void: a use of it is refused where it is used.
    if (isa<TVoid>(unrollType(T))) t2 = T;
    return finishExp(what, {std::move(r.c), e2, t2});
  }
  return finishExp(what, std::move(r));
}

// --- Binary operator chains ---------------------------------------------------

expResult doBinaryChain(bool asconst, const Cabs::BINARY* top, const resultAction& what) {
  // The left spine a op b op c ... is taken apart first; each link is then
  // elaborated as its own doExp call would: left before right, a failed
  // link replaced by the placeholder.
  // The links below the top, top first (most operators have none).
  std::vector<const Cabs::BINARY*> spine;
  const Cabs::expression* x = top->left;
  while (auto b = Cabs::dyn_cast<Cabs::BINARY>(x)) {
    if (!isPlainBinary(b->op)) break;
    spine.push_back(b);
    x = b->left;
  }
  expResult acc = doExp(asconst, x, resultAction::Value());
  for (std::size_t i = spine.size(); i-- > 0;) {
    const Cabs::BINARY* b = spine[i];
    try {
      Zop::binop op = convBinOp(b->op);
      expResult r2 = doExp(asconst, b->right, resultAction::Value());
      auto [t, e] = doBinOp(op, acc.e, acc.t, r2.e, r2.t);
      acc = finishExp(resultAction::Value(), {concat(std::move(acc.c), std::move(r2.c)), e, t});
    } catch (...) {
      Errormsg::state.hadErrors = true;
      acc = placeholderResult();
    }
  }
  Zop::binop op = convBinOp(top->op);
  expResult r2 = doExp(asconst, top->right, resultAction::Value());
  auto [t, e] = doBinOp(op, acc.e, acc.t, r2.e, r2.t);
  return finishExp(what, {concat(std::move(acc.c), std::move(r2.c)), e, t});
}

// --- Conditional expressions --------------------------------------------------

// One link of a chain c1 ? a1 : c2 ? a2 : ... : last.
struct QuestionLink {
  const Cabs::QUESTION* q;
  resultAction what;
  bool asconst;
  // Filled by the first half (non-dropped form).
  condExp* cond = nullptr;
  expResult middle;
  bool hasMiddle = false;
};

// The part of a conditional elaborated before its last operand.
void questionBefore(QuestionLink& l) {
  if (l.what.kind == resultAction::ADrop) {
    if (l.asconst) Zop::warn("QUESTION with ADrop in constant");
    return;
  }
  l.cond = doCondExp(l.asconst, l.q->cond);
  l.hasMiddle = l.q->thenE->kind != Cabs::expression::NOTHING;
  if (l.hasMiddle) {
    l.middle = doExp(l.asconst, l.q->thenE, resultAction::Value());
  } else {
    const Zop::typ* t = Zop::intType;
    if (l.cond->kind == condExp::CondLeaf) t = Zop::typeOf(l.cond->leafExp);
    l.middle = {chunk{}, nullptr, t};
  }
}

// The rest, given the elaborated last operand.
expResult questionAfter(QuestionLink& l, expResult last) {
  using namespace Zop;
  const Cabs::QUESTION* q = l.q;
  const resultAction& what = l.what;
  if (what.kind == resultAction::ADrop) {
    chunk c2 = q->thenE->kind == Cabs::expression::NOTHING ? chunk{} : doExp(false, q->thenE, resultAction::Drop()).c;
    chunk c = doCondition(l.asconst, q->cond, std::move(c2), std::move(last.c));
    return finishExp(what, {std::move(c), zeroExp, intType});
  }
  condExp& c = *l.cond;
  expResult& m = l.middle;
  const exp* middleValue = l.hasMiddle ? m.e : (c.kind == condExp::CondLeaf ? c.leafExp : nullptr);
  const typ* tr = conditionalConversion(m.t, last.t, middleValue, last.e);
  auto convert = [&](const exp* e, const typ* t) { return castTo(false, t, tr, e).second; };
  if (c.kind == condExp::CondLeaf) {
    const exp* v = c.leafExp;
    if (isConstFalse(v) && canDrop(m.c))
      return finishExp(what, {concat(std::move(c.leafChunk), std::move(last.c)), convert(last.e, last.t), tr});
    if (isConstTrue(v) && canDrop(last.c))
      return finishExp(what, {concat(std::move(c.leafChunk), std::move(m.c)), convert(middleValue, m.t), tr});
    if (Zop::opts.useLogicalOperators && !isNotEmpty(m.c) && !isNotEmpty(last.c))
      return finishExp(what, {std::move(c.leafChunk),
                              mk<Question>(v, convert(middleValue, m.t), convert(last.e, last.t), tr), tr});
  }
  // The condition was elaborated once, in the first half, and its form is
  // compiled around the branches here: elaborated again, a conditional in
  // the condition of a conditional would be elaborated twice per level.
  if (!l.hasMiddle) {
    varinfo* x = newTempVar(Pretty::nil, true, tr);
    const lval* xl = var(x);
    chunk k;
    if (c.kind == condExp::CondLeaf)
      k = appendInstr(std::move(c.leafChunk),
                      mk<Assign>(xl, convert(c.leafExp, typeOf(c.leafExp)), currentLoc));
    else
      k = compileCondExp(&c, i2c(mk<Assign>(xl, convert(integer(1), intType), currentLoc)),
                         i2c(mk<Assign>(xl, convert(integer(0), intType), currentLoc)));
    chunk c3 = finishExp(resultAction::StoreInto(xl, tr), std::move(last)).c;
    chunk res = concat(std::move(k), ifChunk(mk<Lval>(xl), currentLoc, chunk{}, std::move(c3)));
    return finishExp(what, {std::move(res), mk<Lval>(xl), tr});
  }
  const lval* lv = nullptr;
  const typ* lt = nullptr;
  if (what.kind == resultAction::AStoreInto) {
    lv = what.lv, lt = what.t;
  } else {
    lv = var(newTempVar(Pretty::nil, true, tr));
    lt = tr;
  }
  chunk c2 = finishExp(resultAction::StoreInto(lv, lt), std::move(m)).c;
  chunk c3 = finishExp(resultAction::StoreInto(lv, lt), std::move(last)).c;
  chunk res;
  if (!isNotEmpty(c2) && !isNotEmpty(c3) && c.kind == condExp::CondLeaf)
    res = std::move(c.leafChunk);
  else
    res = compileCondExp(&c, std::move(c2), std::move(c3));
  return finishExp(what, {std::move(res), mk<Lval>(lv), tr});
}

expResult doQuestionChain(bool asconst, const Cabs::QUESTION* top, const resultAction& what) {
  // c1 ? a1 : c2 ? a2 : ... nests in its last operand; the links are kept
  // on a list, their first halves done on the way down and the rest on
  // the way back, each under a recovery of its own.
  std::vector<QuestionLink> links;
  links.push_back({top, what, asconst, nullptr, {}, false});
  questionBefore(links.back());
  const Cabs::expression* last = top->elseE;
  std::optional<expResult> below;
  for (;;) {
    auto q = Cabs::dyn_cast<Cabs::QUESTION>(last);
    if (!q) break;
    const QuestionLink& up = links.back();
    bool drop = up.what.kind == resultAction::ADrop;
    QuestionLink l{q, drop ? resultAction::Drop() : resultAction::Value(), drop ? false : up.asconst,
                   nullptr, {}, false};
    try {
      questionBefore(l);
    } catch (...) {
      Errormsg::state.hadErrors = true;
      below = placeholderResult();
      break;
    }
    links.push_back(std::move(l));
    last = q->elseE;
    // A kept value nests each link's branches in the else branch of the
    // link above (its result is converted there), so the chain is as deep
    // as it is long: refused past the limit statements have. Dropped, the
    // links form an else-if spine, which nests nothing.
    if (!drop && links.size() + statementDepth() > Zop::maxExpDepth) {
      try {
        Errormsg::s(Zop::error("Conditional expression nested more than %d levels deep", Zop::maxExpDepth));
      } catch (...) {
        Errormsg::state.hadErrors = true;
        below = placeholderResult();
        break;
      }
    }
  }
  if (!below) {
    const QuestionLink& up = links.back();
    bool drop = up.what.kind == resultAction::ADrop;
    below = doExp(drop ? false : up.asconst, last, drop ? resultAction::Drop() : resultAction::Value());
  }
  for (std::size_t i = links.size(); i-- > 1;) {
    try {
      below = questionAfter(links[i], std::move(*below));
    } catch (...) {
      Errormsg::state.hadErrors = true;
      below = placeholderResult();
    }
  }
  return questionAfter(links[0], std::move(*below));
}

// The expressions that nest nothing, and the faults: apart from
// doExpInner, whose frame every level of a nested expression takes, so that
// their finished temporaries do not make it larger.
[[gnu::noinline]] expResult doLeafExp(bool asconst, const Cabs::expression* e, const resultAction& what) {
  using namespace Zop;
  switch (e->kind) {
    case Cabs::expression::NOTHING: {
      if (what.kind == resultAction::ADrop) return {chunk{}, zeroExp, intType};
      const exp* s = cstr("exp_nothing");
      return {chunk{}, s, typeOf(s)};
    }
    case Cabs::expression::PAREN: return Errormsg::s(bug("stripParen"));
    case Cabs::expression::EXPR_PATTERN: return Errormsg::s(Errormsg::bug("EXPR_PATTERN in cabs2zop input"));
    case Cabs::expression::VARIABLE: return finishExp(what, doVariable(Cabs::cast<Cabs::VARIABLE>(e)->name));
    case Cabs::expression::CONSTANT: return finishExp(what, doConstant(Cabs::cast<Cabs::CONSTANT>(e)));
    case Cabs::expression::LABELADDR: return finishExp(what, doLabelAddr(Cabs::cast<Cabs::LABELADDR>(e)));
    case Cabs::expression::EXPR_SIZEOF:
      return finishExp(what, doSizeOf(asconst, Cabs::cast<Cabs::EXPR_SIZEOF>(e)->expr, false));
    case Cabs::expression::EXPR_ALIGNOF:
      return finishExp(what, doSizeOf(asconst, Cabs::cast<Cabs::EXPR_ALIGNOF>(e)->expr, true));
    case Cabs::expression::TYPE_SIZEOF: {
      auto s = Cabs::cast<Cabs::TYPE_SIZEOF>(e);
      return finishExp(what, {chunk{}, mk<SizeOf>(doOnlyType(s->spec, s->decl)), sizeofType});
    }
    case Cabs::expression::TYPE_ALIGNOF: {
      auto s = Cabs::cast<Cabs::TYPE_ALIGNOF>(e);
      return finishExp(what, {chunk{}, mk<AlignOf>(doOnlyType(s->spec, s->decl)), sizeofType});
    }
    default: break;
  }
  return Errormsg::s(bug("doExp: unknown expression kind"));
}

expResult doExpInner(bool asconst, const Cabs::expression* e, const resultAction& what) {
  switch (e->kind) {
    case Cabs::expression::UNARY: {
      auto u = Cabs::cast<Cabs::UNARY>(e);
      switch (u->op) {
        case Cabs::UPLUS: return doExp(asconst, u->operand, what);
        case Cabs::UMINUS:
        case Cabs::BNOT: return doUnaryArith(asconst, u, what);
        case Cabs::NOT: return doLogicalValue(asconst, e, what);
        case Cabs::MEMOF: return doMemOf(asconst, u->operand, what);
        case Cabs::ADDROF: return doAddrOf(u->operand, what);
        case Cabs::PREINCR:
        case Cabs::PREDECR:
        case Cabs::POSTINCR:
        case Cabs::POSTDECR: return doIncDec(asconst, u, what);
      }
      break;
    }
    case Cabs::expression::BINARY: {
      auto b = Cabs::cast<Cabs::BINARY>(e);
      if (b->op == Cabs::LAND || b->op == Cabs::LOR) return doLogicalValue(asconst, e, what);
      if (b->op == Cabs::ASSIGN) return doAssign(asconst, b, what);
      if (isCompoundAssign(b->op)) return doCompoundAssign(asconst, b, what);
      return doBinaryChain(asconst, b, what);
    }
    case Cabs::expression::QUESTION: return doQuestionChain(asconst, Cabs::cast<Cabs::QUESTION>(e), what);
    case Cabs::expression::CAST: return doCast(asconst, Cabs::cast<Cabs::CAST>(e), what);
    case Cabs::expression::CALL: return doCall(asconst, Cabs::cast<Cabs::CALL>(e), what);
    case Cabs::expression::COMMA: return doComma(asconst, Cabs::cast<Cabs::COMMA>(e), what);
    case Cabs::expression::INDEX: return doIndex(Cabs::cast<Cabs::INDEX>(e), what);
    case Cabs::expression::MEMBEROF: return doMemberOf(Cabs::cast<Cabs::MEMBEROF>(e), what);
    case Cabs::expression::MEMBEROFPTR: return doMemberOfPtr(asconst, Cabs::cast<Cabs::MEMBEROFPTR>(e), what);
    case Cabs::expression::GNU_BODY: return doGnuBody(Cabs::cast<Cabs::GNU_BODY>(e), what);
    default: break;
  }
  return doLeafExp(asconst, e, what);
}

}  // namespace

const Zop::offset* findField(const std::string& name, const std::vector<Zop::fieldinfo*>& fields) {
  auto unnamed = [](const Zop::fieldinfo* f) { return f->fname.starts_with(anonFieldPrefix); };
  // Most members are found among the struct's own before any unnamed one:
  // that takes no work list.
  for (Zop::fieldinfo* f : fields) {
    if (f->fname == name) return mk<Zop::Field>(f, Zop::noOffset());
    if (unnamed(f)) break;
  }
  // Depth first through unnamed members; the work list holds (fields,
  // position, the member that led there).
  struct Level {
    const std::vector<Zop::fieldinfo*>* fields;
    std::size_t pos;
    Zop::fieldinfo* via;
  };
  std::vector<Level> stack{{&fields, 0, nullptr}};
  while (!stack.empty()) {
    Level& l = stack.back();
    if (l.pos == l.fields->size()) {
      stack.pop_back();
      continue;
    }
    Zop::fieldinfo* f = (*l.fields)[l.pos++];
    if (f->fname == name) {
      const Zop::offset* o = mk<Zop::Field>(f, Zop::noOffset());
      for (std::size_t i = stack.size(); i-- > 1;) o = mk<Zop::Field>(stack[i].via, o);
      return o;
    }
    if (unnamed(f)) {
      const Zop::TComp* tc = Zop::dyn_cast<Zop::TComp>(Zop::unrollType(f->ftype));
      if (!tc) Errormsg::s(Zop::bug("unnamed field type is not a struct/union"));
      stack.push_back({&tc->ci->cfields, 0, f});
    }
  }
  return Errormsg::s(Zop::error("Cannot find field %s", name));
}

namespace {

// Apart from doExp, so that the frames of nested expressions stay as small
// as they were: they take the stack down to the nesting limit.
[[gnu::noinline]] expResult doOutermostExp(bool asconst, const Cabs::expression* e, const resultAction& what) {
  Util::ScopedValue inside(cx().insideExp, true);
  expResult r = doExp(asconst, e, what);
  try {
    if (!madeWithinDepth(r))
      Errormsg::s(Zop::error("Expression nested more than %d levels deep", Zop::maxExpDepth));
  } catch (...) {
    Errormsg::state.hadErrors = true;
    return placeholderResult();
  }
  return r;
}

}  // namespace

namespace {

// An integer literal, most of a table's elements: what the general road of
// doExp gives it (no code, its own value, a nesting of one level), without
// the road. Apart from doExp, whose frames take the stack down to the
// nesting limit.
bool plainIntLiteral(const Cabs::expression* e, const resultAction& what) {
  return e->kind == Cabs::expression::CONSTANT && what.kind != resultAction::AStoreInto &&
         Cabs::isa<Cabs::CONS_INT>(Cabs::cast<Cabs::CONSTANT>(e)->cst) && cx().expDepth < Zop::maxExpDepth;
}

[[gnu::noinline]] expResult doIntLiteral(const Cabs::expression* e) {
  try {
    const Zop::exp* v = Zop::parseInt(Cabs::cast<Cabs::CONS_INT>(Cabs::cast<Cabs::CONSTANT>(e)->cst)->text());
    return {chunk{}, v, Zop::typeOf(v)};
  } catch (...) {
    Errormsg::state.hadErrors = true;
    return placeholderResult();
  }
}

// A variable, the commonest operand: found, it makes no code and nests two
// levels, so it takes neither the general road nor the depth checks; only
// what the caller does with it may fail.
Zop::varinfo* plainVariable(const Cabs::expression* e) {
  if (e->kind != Cabs::expression::VARIABLE || cx().expDepth >= Zop::maxExpDepth) return nullptr;
  const EnvTable::binding* b = cx().environment.find(Cabs::cast<Cabs::VARIABLE>(e)->name);
  return b && b->entry.kind == envEntry::VarEntry ? b->entry.vi : nullptr;
}

[[gnu::noinline]] expResult doPlainVariable(Zop::varinfo* v, const resultAction& what) {
  try {
    return finishExp(what, {chunk{}, mk<Zop::Lval>(Zop::var(v)), v->vtype});
  } catch (...) {
    Errormsg::state.hadErrors = true;
    return placeholderResult();
  }
}

}  // namespace

expResult doExp(bool asconst, const Cabs::expression* e, const resultAction& what) {
  if (plainIntLiteral(e, what)) return doIntLiteral(e);
  if (Zop::varinfo* v = plainVariable(e)) return doPlainVariable(v, what);
  if (!cx().insideExp) return doOutermostExp(asconst, e, what);
  try {
    ExpNesting depth;
    return doExpInner(asconst, e, what);
  } catch (...) {
    // One bad expression gives its own report and a placeholder; the
    // enclosing construct goes on, and the run fails after elaboration.
    Errormsg::state.hadErrors = true;
    return placeholderResult();
  }
}

// ---------------------------------------------------------------------------
// Constant and pure expressions

const Zop::exp* doPureExp(const Cabs::expression* e) {
  expResult r = doExp(true, e, resultAction::Value());
  if (isNotEmpty(r.c)) {
    if (Zop::opts.useLogicalOperators) Errormsg::s(Zop::error("doPureExp: not pure"));
    Errormsg::s(Zop::error("doPureExp: could not compute array length, try --useLogicalOperators"));
  }
  return r.e;
}

std::optional<int64_t> isIntegerConstant(const Cabs::expression* e) {
  expResult r = doExp(true, e, resultAction::Value());
  if (isNotEmpty(r.c)) return std::nullopt;
  auto v = Zop::getInteger(foldWhole(true, r.e));
  if (!v) return std::nullopt;
  return Zopint::int64_of_zopint(*v);
}

const Zop::exp* getIntConstExp(const Cabs::expression* e) {
  using namespace Zop;
  expResult r = doExp(true, e, resultAction::Value());
  if (isNotEmpty(r.c)) Errormsg::s(error("Constant expression %a has effects", Pretty::A(d_exp, r.e)));
  if (auto c = dyn_cast<Const>(r.e)) {
    switch (c->c->kind) {
      case constant::CInt64:
      case constant::CEnum: return r.e;
      case constant::CChr: return mk<Const>(charConstToInt(cast<CChr>(c->c)->c));
      case constant::CStr:
      case constant::CWStr:
      case constant::CReal: return Errormsg::s(error("Expected integer constant and got %a", Pretty::A(d_exp, r.e)));
    }
  }
  return r.e;
}

// ---------------------------------------------------------------------------
// Folding a whole expression

const Zop::exp* foldWhole(bool machdep, const Zop::exp* e) {
  using namespace Zop;
  // Post-order over the operator nodes with an explicit stack, each node
  // folded once with its children already folded; everything else (lvalues
  // with their index expressions, sizes) goes to the ordinary fold, whose
  // nesting the depth limit bounds.
  // A value without operators (most conditions are one) is folded as it is.
  if (e->kind != exp::BinOp && e->kind != exp::UnOp && e->kind != exp::CastE) return constFold(machdep, e);
  struct Frame {
    const exp* e;
    bool expanded;
  };
  std::vector<Frame> work{{e, false}};
  std::vector<const exp*> done;
  while (!work.empty()) {
    Frame f = work.back();
    work.pop_back();
    const exp* x = f.e;
    if (!f.expanded) {
      switch (x->kind) {
        case exp::BinOp:
          work.push_back({x, true});
          work.push_back({cast<BinOp>(x)->e2, false});
          work.push_back({cast<BinOp>(x)->e1, false});
          continue;
        case exp::UnOp:
          work.push_back({x, true});
          work.push_back({cast<UnOp>(x)->e, false});
          continue;
        case exp::CastE:
          work.push_back({x, true});
          work.push_back({cast<CastE>(x)->e, false});
          continue;
        default: done.push_back(constFold(machdep, x)); continue;
      }
    }
    switch (x->kind) {
      case exp::BinOp: {
        const BinOp* b = cast<BinOp>(x);
        const exp* r2 = done.back();
        done.pop_back();
        const exp* r1 = done.back();
        done.pop_back();
        done.push_back(constFoldNode(machdep, r1 == b->e1 && r2 == b->e2 ? x : mk<BinOp>(b->op, r1, r2, b->t)));
        break;
      }
      case exp::UnOp: {
        const UnOp* u = cast<UnOp>(x);
        const exp* r = done.back();
        done.pop_back();
        done.push_back(constFoldNode(machdep, r == u->e ? x : mk<UnOp>(u->op, r, u->t)));
        break;
      }
      default: {
        const CastE* c = cast<CastE>(x);
        const exp* r = done.back();
        done.pop_back();
        done.push_back(constFoldNode(machdep, r == c->e ? x : mk<CastE>(c->t, r)));
        break;
      }
    }
  }
  return done.back();
}

Zop::varinfo* functionNameVar() {
  using namespace Zop;
  FunState& fn = cx().fn;
  if (fn.functionName) return fn.functionName;
  const std::string& name = fn.currentFunction->sfunvar->vname;
  const typ* elem = mk<TInt>(IChar, attributes{mk<Attr>("const")});
  const typ* t = mk<TArray>(elem, integer(static_cast<int>(name.size()) + 1));
  varinfo* v = makeGlobalVar(newAlphaName(true, "", "__func___" + name).first, t);
  v->vstorage = Static;
  v->vloc = currentLoc;
  v->vinit = mk<initinfo>();
  // Initialised as `static const char __func__[] = "name";` would be.
  initResult ir = doInitializer(v, Cabs::mk<Cabs::SINGLE_INIT>(Cabs::mk<Cabs::CONSTANT>(Cabs::mk<Cabs::CONS_STRING>(name))));
  v->vinit->init = ir.i;
  cabsPushGlobal(mk<GVar>(v, v->vinit, currentLoc));
  fn.functionName = v;
  return v;
}

}  // namespace Cabs2zop
