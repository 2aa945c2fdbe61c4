// STUB, to be replaced by the expression file: a minimal expression
// elaboration that the declarations need for array lengths, enumerator
// values and bit-field widths (integer and character constants, names of
// variables and enumerators, unary minus and bitwise not, the arithmetic,
// bitwise, shift and comparison operators on integers, sizeof and casts),
// and stand-ins for the statement, function and file elaboration that say
// they are not built yet.

#include <cstdlib>

#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

static expResult finish(const resultAction& what, chunk c, const exp* e, const typ* t) {
  if (what.kind == resultAction::AStoreInto) {
    auto [t1, e1] = castTo(t, what.t, e);
    c = appendInstr(std::move(c), mk<Assign>(what.lv, e1, currentLoc));
    return {std::move(c), e1, t1};
  }
  return {std::move(c), e, t};
}

static binop convBinOp(Cabs::binary_operator op) {
  switch (op) {
    case Cabs::ADD: return PlusA;
    case Cabs::SUB: return MinusA;
    case Cabs::MUL: return Mult;
    case Cabs::DIV: return Div;
    case Cabs::MOD: return Mod;
    case Cabs::BAND: return BitAnd;
    case Cabs::BOR: return BitOr;
    case Cabs::BXOR: return BitXor;
    case Cabs::SHL: return ShiftLeft;
    case Cabs::SHR: return ShiftRight;
    case Cabs::EQUAL: return Eq;
    case Cabs::NOT_EQUAL: return Ne;
    case Cabs::LESS: return Lt;
    case Cabs::GREATER: return Gt;
    case Cabs::LESS_EQUAL: return Le;
    case Cabs::GREATER_EQUAL: return Ge;
    default: return Errormsg::s(Zop::error("convBinOp"));
  }
}

static expResult doExpInner(bool asconst, const Cabs::expression* e, const resultAction& what) {
  using Cabs::expression;
  using namespace Cabs;
  using Zop::mk;
  switch (e->kind) {
    case expression::PAREN: return doExpInner(asconst, Cabs::cast<PAREN>(e)->expr, what);
    case expression::CONSTANT: {
      const Cabs::constant* k = Cabs::cast<CONSTANT>(e)->cst;
      if (auto i = Cabs::dyn_cast<CONS_INT>(k)) {
        const exp* v = parseInt(i->text);
        return finish(what, emptyChunk(), v, typeOf(v));
      }
      if (auto str = Cabs::dyn_cast<CONS_STRING>(k)) {
        const exp* v = mkString(str->str);
        return finish(what, emptyChunk(), v, typeOf(v));
      }
      if (auto fl = Cabs::dyn_cast<CONS_FLOAT>(k)) {
        std::string txt(fl->text);
        char last = txt.empty() ? ' ' : static_cast<char>(txt.back() | 0x20);
        fkind fk = last == 'f' ? FFloat : last == 'l' ? FLongDouble : FDouble;
        const exp* v = mk<Const>(mk<CReal>(std::strtod(txt.c_str(), nullptr), fk, txt));
        return finish(what, emptyChunk(), v, mk<TFloat>(fk));
      }
      if (auto ch = Cabs::dyn_cast<CONS_CHAR>(k)) {
        auto [c, t] = interpret_character_constant(ch->chars);
        return finish(what, emptyChunk(), mk<Const>(c), t);
      }
      break;
    }
    case expression::VARIABLE: {
      const std::string& n = Cabs::cast<VARIABLE>(e)->name;
      const EnvTable::binding* b = cx().environment.find(n);
      if (b && b->entry.kind == envEntry::VarEntry)
        return finish(what, emptyChunk(), mk<Lval>(var(b->entry.vi)), b->entry.vi->vtype);
      if (b && b->entry.kind == envEntry::EnumEntry) return finish(what, emptyChunk(), b->entry.e, b->entry.t);
      return Errormsg::s(Zop::error("Cannot resolve variable %s.", n));
    }
    case expression::UNARY: {
      auto u = Cabs::cast<UNARY>(e);
      if (u->op != UMINUS && u->op != BNOT && u->op != UPLUS) break;
      expResult r = doExpInner(asconst, u->operand, resultAction::Value());
      const typ* t = integralPromotion(r.t);
      const exp* x = makeCastT(r.e, r.t, t);
      if (u->op == UPLUS) return finish(what, std::move(r.c), x, t);
      const exp* v = constFold(true, mk<UnOp>(u->op == UMINUS ? Neg : BitNot, x, t));
      return finish(what, std::move(r.c), v, t);
    }
    case expression::BINARY: {
      auto bn = Cabs::cast<BINARY>(e);
      binop op = convBinOp(bn->op);
      expResult a = doExpInner(asconst, bn->left, resultAction::Value());
      expResult b = doExpInner(asconst, bn->right, resultAction::Value());
      const typ* t = (op == ShiftLeft || op == ShiftRight) ? integralPromotion(a.t) : arithmeticConversion(a.t, b.t);
      const exp* x = makeCastT(a.e, a.t, t);
      const exp* y = makeCastT(b.e, b.t, op == ShiftLeft || op == ShiftRight ? integralPromotion(b.t) : t);
      const typ* rt = op >= Lt && op <= Ne ? intType : t;
      const exp* v = constFoldBinOp(true, op, x, y, rt);
      return finish(what, concat(std::move(a.c), std::move(b.c)), v, rt);
    }
    case expression::TYPE_SIZEOF: {
      auto s = Cabs::cast<TYPE_SIZEOF>(e);
      const typ* t = doOnlyType(s->spec, s->decl);
      return finish(what, emptyChunk(), constFold(true, mk<SizeOf>(t)), sizeofType);
    }
    case expression::TYPE_ALIGNOF: {
      auto s = Cabs::cast<TYPE_ALIGNOF>(e);
      const typ* t = doOnlyType(s->spec, s->decl);
      return finish(what, emptyChunk(), constFold(true, mk<AlignOf>(t)), sizeofType);
    }
    case expression::CAST: {
      auto c = Cabs::cast<CAST>(e);
      auto si = Cabs::dyn_cast<SINGLE_INIT>(c->init);
      if (!si) break;
      const typ* t = doOnlyType(c->spec, c->decl);
      expResult r = doExpInner(asconst, si->expr, resultAction::Value());
      auto [t1, e1] = castTo(true, r.t, t, r.e);
      return finish(what, std::move(r.c), constFold(true, e1), t1);
    }
    default: break;
  }
  return Errormsg::s(Zop::unimp("this expression is not elaborated yet"));
}

expResult doExp(bool asconst, const Cabs::expression* e, const resultAction& what) {
  try {
    return doExpInner(asconst, e, what);
  } catch (const Errormsg::Error&) {
    Errormsg::state.hadErrors = true;
    return {i2c(dInstr(Pretty::dprintf("booo_exp(%t)", d_thisloc()), currentLoc)), integer(0), intType};
  }
}

const exp* doPureExp(const Cabs::expression* e) {
  expResult r = doExp(false, e, resultAction::Value());
  if (isNotEmpty(r.c)) Errormsg::s(Zop::error("doPureExp: not pure"));
  return r.e;
}

std::optional<int64_t> isIntegerConstant(const Cabs::expression* e) {
  expResult r = doExp(true, e, resultAction::Value());
  if (isNotEmpty(r.c)) return std::nullopt;
  return isInteger(constFold(true, r.e));
}

const exp* getIntConstExp(const Cabs::expression* e) {
  expResult r = doExp(true, e, resultAction::Value());
  if (isNotEmpty(r.c)) Errormsg::s(Zop::error("Constant expression %a has effects", d_exp(r.e)));
  return r.e;
}

chunk doBody(const Cabs::block&) { return Errormsg::s(Zop::unimp("statements are not elaborated yet")); }

chunk doFunctionDef(const Cabs::FUNDEF*, bool) {
  return Errormsg::s(Zop::unimp("function definitions are not elaborated yet"));
}

stmt* setTopSched() { return mkEmptyStmt(); }

}  // namespace Cabs2zop

Zop::file* Cabs2zop::convFile(const Cabs::file& f) {
  // Until the file elaboration exists, saying so is the only honest answer:
  // the run must not look as if it had produced anything.
  Errormsg::error("Cannot convert %s to ZOP: elaboration into the intermediate language is not built yet "
                  "(only --cabsonly runs work)",
                  f.name);
  return Errormsg::s();
}
