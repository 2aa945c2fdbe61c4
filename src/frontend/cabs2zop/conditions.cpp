// Conditions: the condition tree of &&, || and !, its compilation into
// branches around two continuations, and the value of a logical operator
// used as an expression.
//
// A left-deep chain a && b && c ... is built and compiled with a loop along
// its first operands; only the second operands, and the operand of !,
// recurse (real nesting, bounded like every expression).

#include <algorithm>

#include "frontend/cabs2zop/code.h"
#include "zop/limits.h"

namespace Cabs2zop {

using Zop::mk;

bool checkBool(const Zop::typ* t) {
  switch (Zop::unrollType(t)->kind) {
    case Zop::typ::TInt:
    case Zop::typ::TFloat:
    case Zop::typ::TPtr:
    case Zop::typ::TEnum: return true;
    default: break;
  }
  return Errormsg::s(Zop::error("castToBool %a", Pretty::A(Zop::d_type, t)));
}

namespace {

const Zop::constant* constOf(const Zop::exp* e) {
  e = dropCasts(e);
  if (auto c = Zop::dyn_cast<Zop::Const>(e)) return c->c;
  return nullptr;
}

}  // namespace

bool isConstTrue(const Zop::exp* e) {
  const Zop::constant* c = constOf(e);
  if (!c) return false;
  switch (c->kind) {
    case Zop::constant::CInt64: return Zop::cast<Zop::CInt64>(c)->value != 0;
    case Zop::constant::CStr:
    case Zop::constant::CWStr: return true;
    case Zop::constant::CChr: return Zop::cast<Zop::CChr>(c)->c != '\0';
    case Zop::constant::CReal: return !(Zop::cast<Zop::CReal>(c)->value == 0.0);
    case Zop::constant::CEnum: return false;
  }
  return false;
}

bool isConstFalse(const Zop::exp* e) {
  const Zop::constant* c = constOf(e);
  if (!c) return false;
  switch (c->kind) {
    case Zop::constant::CInt64: return Zop::cast<Zop::CInt64>(c)->value == 0;
    case Zop::constant::CStr:
    case Zop::constant::CWStr: return false;
    case Zop::constant::CChr: return Zop::cast<Zop::CChr>(c)->c == '\0';
    case Zop::constant::CReal: return Zop::cast<Zop::CReal>(c)->value == 0.0;
    case Zop::constant::CEnum: return false;
  }
  return false;
}

namespace {

// A constant whose truth is known. An enumeration constant (kept as such
// under --noLowerConstants) is neither true nor false, so it must not be
// taken for one or the other: it counts as not constant.
bool isDecidedConst(const Zop::exp* e) {
  return Zop::isa<Zop::Const>(e) && (isConstTrue(e) || isConstFalse(e));
}

bool isIntConst(const Zop::exp* e) {
  auto c = Zop::dyn_cast<Zop::Const>(e);
  return c && Zop::isa<Zop::CInt64>(c->c);
}

condExp* leaf(chunk c, const Zop::exp* e) {
  condExp* n = mk<condExp>();
  n->kind = condExp::CondLeaf;
  n->leafChunk = std::move(c);
  n->leafExp = e;
  return n;
}

condExp* node(condExp::Kind k, condExp* a, condExp* b) {
  condExp* n = mk<condExp>();
  n->kind = k;
  n->a = a;
  n->b = b;
  return n;
}

condExp* doCondAtom(bool asconst, const Cabs::expression* e) {
  if (auto u = Cabs::dyn_cast<Cabs::UNARY>(e); u && u->op == Cabs::NOT) {
    condExp* cn = doCondExp(asconst, u->operand);
    if (cn->kind == condExp::CondLeaf) {
      const Zop::exp* v = cn->leafExp;
      if (isDecidedConst(v))
        return leaf(std::move(cn->leafChunk), isConstFalse(v) ? Zop::oneExp : Zop::zeroExp);
      if (!isNotEmpty(cn->leafChunk)) {
        const Zop::typ* t = Zop::unrollType(Zop::typeOf(v));
        if (!Zop::isa<Zop::TPtr>(t) && !Zop::isArithmeticType(t)) Errormsg::s(Zop::error("Bad operand to !"));
        return leaf(chunk{}, mk<Zop::UnOp>(Zop::LogNot, v, Zop::intType));
      }
    }
    return node(condExp::CondNot, cn, nullptr);
  }
  expResult r = doExp(asconst, e, resultAction::Value());
  checkBool(r.t);
  const Zop::exp* v = Zop::opts.lowerConstants ? foldWhole(asconst, r.e) : r.e;
  return leaf(std::move(r.c), v);
}

condExp* combine(Cabs::binary_operator op, condExp* c1, condExp* c2) {
  bool isAnd = op == Cabs::LAND;
  if (c1->kind == condExp::CondLeaf) {
    const Zop::exp* va = c1->leafExp;
    bool constant = isAnd ? isDecidedConst(va) : isIntConst(va);
    if (constant) {
      if (isAnd ? isConstTrue(va) : isConstFalse(va)) return addChunkBeforeCE(std::move(c1->leafChunk), c2);
      if (canDropCE(c2)) return c1;
      return node(isAnd ? condExp::CondAnd : condExp::CondOr, c1, c2);
    }
    if (c2->kind == condExp::CondLeaf && !isNotEmpty(c2->leafChunk) && Zop::opts.useLogicalOperators) {
      c1->leafExp = mk<Zop::BinOp>(isAnd ? Zop::LogAnd : Zop::LogOr, va, c2->leafExp, Zop::intType);
      return c1;
    }
  }
  return node(isAnd ? condExp::CondAnd : condExp::CondOr, c1, c2);
}

bool isLogical(const Cabs::expression* e) {
  auto b = Cabs::dyn_cast<Cabs::BINARY>(e);
  return b && (b->op == Cabs::LAND || b->op == Cabs::LOR);
}

}  // namespace

condExp* addChunkBeforeCE(chunk c, condExp* ce) {
  condExp* n = ce;
  while (n->kind != condExp::CondLeaf) n = n->a;
  n->leafChunk = concat(std::move(c), std::move(n->leafChunk));
  return ce;
}

bool canDropCE(const condExp* ce) {
  std::vector<const condExp*> work{ce};
  while (!work.empty()) {
    const condExp* n = work.back();
    work.pop_back();
    if (n->kind == condExp::CondLeaf) {
      if (!canDrop(n->leafChunk)) return false;
      continue;
    }
    work.push_back(n->a);
    if (n->b) work.push_back(n->b);
  }
  return true;
}

condExp* doCondExp(bool asconst, const Cabs::expression* e) {
  ExpNesting depth;
  std::vector<const Cabs::BINARY*> spine;
  while (isLogical(e)) {
    spine.push_back(Cabs::cast<Cabs::BINARY>(e));
    e = spine.back()->left;
  }
  condExp* c = doCondAtom(asconst, e);
  for (std::size_t i = spine.size(); i-- > 0;) {
    condExp* c2 = doCondExp(asconst, spine[i]->right);
    c = combine(spine[i]->op, c, c2);
  }
  return c;
}

namespace {

// A continuation needed twice: itself and a copy, or, when it may not be
// copied, a jump to it and the continuation under a fresh label.
std::pair<chunk, chunk> shareTwice(chunk k) {
  try {
    chunk copy = duplicateChunk(k);
    return {std::move(k), std::move(copy)};
  } catch (const Errormsg::Failure&) {
    std::string l = newAlphaName(false, "label", "_L").first;
    return {gotoChunk(l, Zop::currentLoc), consLabel(l, std::move(k), Zop::currentLoc, false)};
  }
}

}  // namespace

namespace {

// A chunk and how deeply the condition that made it nests statements on the
// side of its true branches: each && puts the rest of the test inside the
// then-branch of an if. The false branches form else-if chains, which every
// walker takes link by link.
struct nestedChunk {
  chunk k;
  int depth;
};

nestedChunk compileNested(condExp* c, nestedChunk st, nestedChunk sf) {
  for (;;) {
    switch (c->kind) {
      case condExp::CondLeaf: {
        const Zop::exp* v = c->leafExp;
        if (auto ci = Zop::dyn_cast<Zop::Const>(v))
          if (auto i = Zop::dyn_cast<Zop::CInt64>(ci->c)) {
            if (i->value != 0 && canDrop(sf.k)) return {concat(std::move(c->leafChunk), std::move(st.k)), st.depth};
            if (i->value == 0 && canDrop(st.k)) return {concat(std::move(c->leafChunk), std::move(sf.k)), sf.depth};
          }
        int depth = std::max(st.depth + 1, sf.depth);
        return {concat(std::move(c->leafChunk), ifChunk(v, Zop::currentLoc, std::move(st.k), std::move(sf.k))),
                depth};
      }
      case condExp::CondNot:
        std::swap(st, sf);
        c = c->a;
        continue;
      case condExp::CondAnd: {
        auto [first, second] = shareTwice(std::move(sf.k));
        st = compileNested(c->b, std::move(st), {std::move(first), sf.depth});
        sf.k = std::move(second);
        c = c->a;
        continue;
      }
      case condExp::CondOr: {
        auto [first, second] = shareTwice(std::move(st.k));
        sf = compileNested(c->b, {std::move(second), st.depth}, std::move(sf));
        st.k = std::move(first);
        c = c->a;
        continue;
      }
    }
  }
}

}  // namespace

// The statements nest as deeply as the condition's chain of && is long: past
// the limit every walker of the intermediate language honours, the
// condition is refused where it stands.
chunk compileCondExp(condExp* c, chunk st, chunk sf) {
  nestedChunk r = compileNested(c, {std::move(st), 0}, {std::move(sf), 0});
  if (r.depth + statementDepth() > Zop::maxExpDepth)
    Errormsg::s(Zop::error("Expression nested more than %d levels deep", Zop::maxExpDepth));
  return std::move(r.k);
}

chunk doCondition(bool asconst, const Cabs::expression* e, chunk st, chunk sf) {
  if (!isNotEmpty(st) && !isNotEmpty(sf)) return doExp(asconst, e, resultAction::Drop()).c;
  return compileCondExp(doCondExp(asconst, e), std::move(st), std::move(sf));
}

expResult doLogicalValue(bool asconst, const Cabs::expression* e, const resultAction& what) {
  using namespace Zop;
  condExp* c = doCondExp(asconst, e);
  if (c->kind != condExp::CondLeaf) {
    varinfo* tmp = newTempVar(Pretty::text("<boolean expression>"), true, intType);
    chunk k = compileCondExp(c, i2c(mk<Assign>(var(tmp), integer(1), currentLoc)),
                             i2c(mk<Assign>(var(tmp), integer(0), currentLoc)));
    return finishExp(what, {std::move(k), mk<Lval>(var(tmp)), intType});
  }
  const exp* v = c->leafExp;
  const exp* value = nullptr;
  if (isDecidedConst(v)) {
    value = isConstTrue(v) ? integer(1) : integer(0);
  } else if (isBoolValued(v)) {
    value = v;
  } else {
    const typ* t = typeOf(v);
    const exp* z = castTo(false, intType, t, zeroExp).second;
    value = mk<BinOp>(Ne, v, z, t);
  }
  return finishExp(what, {std::move(c->leafChunk), value, intType});
}

}  // namespace Cabs2zop
