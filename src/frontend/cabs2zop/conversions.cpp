// The implicit conversions of C made explicit: promotions, the usual
// arithmetic conversions, the conversion of assignments and casts, and the
// small helpers about the representation of values.

#include <cstdio>

#include "frontend/cabs2zop/elab.h"
#include "frontend/whitetrack.h"
#include "scoped.h"

namespace Cabs2zop {

using namespace Zop;

// The kind is read from the unrolled type, an enumeration standing for its underlying kind.
// Anything but an integer or enumeration is an error, so callers test with isIntegralType first.
const typ* integralPromotion(const typ* t) {
  const typ* u = unrollType(t);
  ikind k;
  if (auto e = dyn_cast<TEnum>(u))
    k = e->ei->ekind;
  else if (auto i = dyn_cast<TInt>(u))
    k = i->ik;
  else
    return Errormsg::s(Zop::error("integralPromotion: not expecting %a", d_type(u)));
  switch (k) {
    case IChar:
    case ISChar:
    case IUChar:
    case IShort:
    case IUShort: {
      // A signed kind always fits int. An unsigned one fits only when it has fewer bits: with a
      // 16-bit short, unsigned short becomes int where int has 32 bits, but unsigned int where int
      // has 16.
      bool narrower = bitsSizeOf(mk<TInt>(k)) < bitsSizeOf(intType);
      return mk<TInt>(narrower || isSigned(k) ? IInt : IUInt, u->attrs);
    }
    case IBool: return mk<TInt>(IInt, u->attrs);
    default:
      // An enumeration of a wide kind is promoted to that kind.
      return isa<TEnum>(u) ? mk<TInt>(k, u->attrs) : t;
  }
}

// The promotion of an argument that no parameter type governs: float goes to double, small
// integers go through integralPromotion, and everything else, pointers and structures included,
// comes back as it was.
const typ* defaultArgumentPromotion(const typ* t) {
  const typ* u = unrollType(t);
  if (auto f = dyn_cast<TFloat>(u); f && f->fk == FFloat) return mk<TFloat>(FDouble, u->attrs);
  if (isIntegralType(t)) return integralPromotion(t);
  return t;
}

static bool isFloatKind(const typ* u, fkind k) {
  auto f = dyn_cast<TFloat>(u);
  return f && f->fk == k;
}

// Finds the common type of two arithmetic operands. The tests run from the highest rank down, so
// each one may assume that neither side has a kind already tested; moving one changes the result.
const typ* arithmeticConversion(const typ* t1, const typ* t2) {
  const typ* u1 = unrollType(t1);
  const typ* u2 = unrollType(t2);
  // A floating operand decides alone and the other is not promoted: float with unsigned long long
  // gives float. The winner's own type is returned, so its typedef name and attributes survive.
  for (fkind k : {FLongDouble, FDouble, FFloat}) {
    if (isFloatKind(u1, k)) return t1;
    if (isFloatKind(u2, k)) return t2;
  }
  if (!isIntegralType(u1) || !isIntegralType(u2)) return Errormsg::s(Zop::error("arithmeticConversion"));
  const typ* p1 = integralPromotion(t1);
  const typ* p2 = integralPromotion(t2);
  // The cast relies on both sides having been promoted, which turns an enumeration into a TInt.
  auto kindOf = [](const typ* p) { return cast<TInt>(unrollType(p))->ik; };
  ikind k1 = kindOf(p1), k2 = kindOf(p2);
  auto bits = [](ikind k) { return bitsSizeOf(mk<TInt>(k)); };
  if (k1 == IULongLong) return p1;
  if (k2 == IULongLong) return p2;
  // long long against unsigned long: long long wins only when it can hold
  // every unsigned long (not under an LP64 model, where both are 64 bits).
  if ((k1 == ILongLong && k2 == IULong) || (k1 == IULong && k2 == ILongLong)) {
    // With 64-bit long long and 32-bit unsigned long the signed type wins. With 64 bits on both
    // sides 64 > 64 fails, and the result is unsigned long long, a type neither operand had.
    if (bits(ILongLong) > bits(IULong)) return k1 == ILongLong ? p1 : p2;
    return mk<TInt>(IULongLong);
  }
  if (k1 == ILongLong) return p1;
  if (k2 == ILongLong) return p2;
  if (k1 == IULong) return p1;
  if (k2 == IULong) return p2;
  if ((k1 == ILong && k2 == IUInt) || (k1 == IUInt && k2 == ILong)) {
    // The same question one rank lower: a 64-bit long holds every 32-bit unsigned int and wins,
    // while with 32 bits on both sides the result is unsigned long.
    if (bits(ILong) > bits(IUInt)) return k1 == ILong ? p1 : p2;
    return mk<TInt>(IULong);
  }
  if (k1 == ILong) return p1;
  if (k2 == ILong) return p2;
  if (k1 == IUInt) return p1;
  if (k2 == IUInt) return p2;
  if (k1 == IInt && k2 == IInt) return p1;
  return Errormsg::s(Zop::error("arithmeticConversion"));
}

const exp* makeCastT(const exp* e, const typ* t, const typ* nt) { return mkCastT(e, t, nt); }

const exp* makeCast(const exp* e, const typ* nt) { return makeCastT(e, typeOf(e), nt); }

// Only builds the message; the caller passes it to Errormsg::s. Without withAttrs the outermost
// attributes are stripped from both types before they are printed.
static Pretty::doc illegalCast(const typ* ot, const typ* nt, bool withAttrs) {
  auto noAttrs = [](const typ* t) { return t->attrs.empty() ? t : setTypeAttrs(t, {}); };
  return Zop::error("cabs2zop/castTo: illegal cast  %a -> %a@!", d_type(withAttrs ? ot : noAttrs(ot)),
                    d_type(withAttrs ? nt : noAttrs(nt)));
}

// Returns the type the expression ends up with and the expression itself, cast where needed. The
// type is not always nt: a conversion to void, or between types of equal signature, gives back ot
// and the untouched expression. fromSource tells a cast written in the program from an implicit
// one.
std::pair<const typ*, const exp*> castTo(bool fromSource, const typ* ot, const typ* nt, const exp* e) {
  // A transparent union's first field is selected and the conversion starts
  // over from its type; each round goes one union deeper.
  for (;;) {
    // An implicit conversion between equal signatures needs no cast. A written cast goes on, so
    // that it is kept even when it changes nothing.
    if (!fromSource && sameTypeSig(nt, ot)) return {ot, e};
    // Captures by reference, so after a step into a transparent union it sees the field's type and
    // expression. With insertImplicitCasts off, an implicit conversion changes the reported type
    // but adds no cast node.
    auto R = [&]() -> std::pair<const typ*, const exp*> {
      return {nt, opts.insertImplicitCasts || fromSource ? mkCastT(e, ot, nt) : e};
    };
    const typ* ou = unrollType(ot);
    const typ* nu = unrollType(nt);
    if (isa<TNamed>(ou) || isa<TNamed>(nu)) Errormsg::s(Zop::bug("unrollType failed in castTo"));
    auto isIntOrEnum = [](const typ* t) { return isa<TInt>(t) || isa<TEnum>(t); };
    switch (ou->kind) {
      case typ::TInt:
      case typ::TEnum:
        if (isIntOrEnum(nu) || isa<TPtr>(nu) || isa<TFloat>(nu)) return R();
        if (isa<TVoid>(nu)) return {ot, e};
        if (isa<TInt>(ou) && isa<TBuiltin_va_list>(nu)) {
          Zop::warnOpt("Casting %a to __builtin_va_list", d_type(ot));
          return R();
        }
        break;
      case typ::TFloat:
        if (isIntOrEnum(nu) || isa<TFloat>(nu)) return R();
        break;
      case typ::TPtr:
        if (isa<TInt>(nu) || isa<TPtr>(nu)) return R();
        if (isa<TVoid>(nu)) return {ot, e};
        // No cast node is made here, since C has no cast to an array type; only the reported type
        // changes.
        if (isa<TArray>(nu)) return {nt, e};
        if (isa<TEnum>(nu)) {
          Zop::warnOpt("Casting a pointer into an enumeration type");
          return R();
        }
        if (isa<TBuiltin_va_list>(nu)) {
          Zop::warnOpt("Casting %a to __builtin_va_list", d_type(ot));
          return R();
        }
        break;
      case typ::TArray:
        if (isa<TPtr>(nu)) return R();
        // An array may pass for an open array of the same element type, as int[3] for int[]; again
        // only the type changes.
        if (auto na = dyn_cast<TArray>(nu);
            na && !na->len && equal(typeSig(na->base), typeSig(cast<TArray>(ou)->base)))
          return {nt, e};
        break;
      case typ::TFun:
        if (isa<TPtr>(nu) && fromSource) return R();
        break;
      case typ::TComp: {
        auto nc = dyn_cast<TComp>(nu);
        // Structures and unions are compared by key, so two types that differ only in attributes
        // or typedef names still match.
        if (nc && nc->ci->ckey == cast<TComp>(ou)->ci->ckey) return R();
        fieldinfo* f = isTransparentUnion(ot);
        if (!f) Errormsg::s(illegalCast(ot, nt, true));
        auto lv = dyn_cast<Lval>(e);
        if (!lv)
          Errormsg::s(Zop::unimp("castTo: transparent union expression is not an lval: %a\n", d_exp(e)));
        // Selecting the field needs a place in memory to take it from, hence the demand for an
        // lvalue above. The type and the expression must change together, or the next round would
        // convert one as if it had the other's type.
        e = mk<Lval>(addOffsetLval(mk<Field>(f, noOffset()), lv->lv));
        ot = f->ftype;
        continue;
      }
      case typ::TBuiltin_va_list:
        if (isa<TInt>(nu) || isa<TPtr>(nu)) return R();
        break;
      default: break;
    }
    return Errormsg::s(illegalCast(ot, nt, false));
  }
}

// Gives the first field, whose type stands for the union in castTo, or null for a structure, a
// type that is no composite, or a union without the attribute. A union that has the attribute but
// no fields is an error.
fieldinfo* isTransparentUnion(const typ* t) {
  auto c = dyn_cast<TComp>(unrollType(t));
  if (!c || c->ci->cisstruct || !hasAttribute("transparent_union", typeAttrs(t))) return nullptr;
  if (c->ci->cfields.empty()) Errormsg::s(Zop::unimp("Empty transparent union: %s", compFullName(c->ci)));
  return c->ci->cfields.front();
}

// Returns a function that folds character codes into one number, the first code highest, each
// taking the width of t. The width is measured once, here.
std::function<int64_t(const std::vector<int64_t>&)> reduce_multichar(const typ* t) {
  int64_t bits = bitsSizeOf(t);
  return [bits](const std::vector<int64_t>& bytes) {
    uint64_t acc = 0;
    // Shifting a 64-bit value by 64 or more is undefined in C++, so at that width the earlier
    // codes are dropped and the last one stays. The sum is unsigned because it may wrap.
    for (int64_t b : bytes) acc = (bits >= 64 ? 0 : acc << bits) + static_cast<uint64_t>(b);
    return static_cast<int64_t>(acc);
  };
}

// A character constant has type int in C, whichever form the value takes. 'a' folds to 97 and
// stays a character; 'ab' gives 97 * 256 + 98 = 24930 with 8-bit characters and becomes an integer
// constant.
std::pair<const constant*, const typ*> interpret_character_constant(const std::vector<int64_t>& bytes) {
  int64_t v = reduce_multichar(charType)(bytes);
  // The test is on the folded value, not on the number of characters: '\0a' also folds to 97 and
  // takes this branch.
  if (v >= 0 && v <= 255) return {mk<CChr>(static_cast<char>(v)), intType};
  // Several characters make an int, as the C compilers of the target give
  // it: the bytes folded, the first highest, truncated to int.
  auto [tv, lost] = truncateInteger64(IInt, v);
  (void)lost;
  return {mk<CInt64>(tv, IInt), intType};
}

bool isOldStyleVarArgName(std::string_view n) { return opts.msvcMode ? n == "va_alist" : n == "__builtin_va_alist"; }

bool isOldStyleVarArgTypeName(std::string_view n) {
  return opts.msvcMode ? n == "va_list" || n == "__dworex_va_list" : n == "__builtin_va_alist_t";
}

bool isVariadicListType(const typ* t) { return isa<TBuiltin_va_list>(unrollType(t)); }

location convLoc(const Cabs::cabsloc& l) { return location{l.line, l.file.view(), l.byte}; }

// Zero bytes inside s are kept, since the length comes from the view; withZero adds the terminator
// that a C string has in memory.
std::vector<char> explodeString(bool withZero, std::string_view s) {
  std::vector<char> out(s.begin(), s.end());
  if (withZero) out.push_back('\0');
  return out;
}

// Sends what f prints to the log channel. The flush follows f directly, so it is skipped when f
// throws.
void withCprint(const std::function<void()>& f) {
  Util::ScopedValue to(Whitetrack::state.output, Errormsg::opts.logChannel);
  f();
  std::fflush(Errormsg::opts.logChannel);
}

namespace {
// An integer constant 0, or one cast to plain void *.
bool isNullPointerConstant(const exp* e) {
  if (!e) return false;
  if (auto p = dyn_cast<TPtr>(unrollType(typeOf(e)))) {
    auto ce = dyn_cast<CastE>(e);
    // The target must be void itself, without qualifiers: (void *)0 qualifies, (const void *)0 and
    // (char *)0 do not. In (void *)(void *)0 the inner operand is still a pointer, so the test
    // below refuses it.
    if (!ce || !isa<TVoid>(p->base) || !p->base->attrs.empty()) return false;
    e = ce->e;
  }
  return isIntegralType(typeOf(e)) && isZero(e);
}

attributes qualifiersOf(const typ* t) {
  attributes q;
  for (const attribute* a : typeAttrs(t))
    if (a->name == "const" || a->name == "volatile" || a->name == "restrict") q.push_back(a);
  return q;
}
}  // namespace

// The type of a conditional expression from the types of its two branches. The expressions serve
// only to recognise null pointer constants.
const typ* conditionalConversion(const typ* t2, const typ* t3, const exp* e2, const exp* e3) {
  const typ* u2 = unrollType(t2);
  const typ* u3 = unrollType(t3);
  auto arith = [](const typ* u) { return isa<TInt>(u) || isa<TEnum>(u) || isa<TFloat>(u); };
  if (arith(u2) && arith(u3)) return arithmeticConversion(t2, t3);
  // An integer beside a pointer takes the pointer's type, whatever the integer's value.
  if (isa<TInt>(u2) && isa<TPtr>(u3)) return t3;
  if (isa<TPtr>(u2) && isa<TInt>(u3)) return t2;
  if (auto p2 = dyn_cast<TPtr>(u2)) {
    if (auto p3 = dyn_cast<TPtr>(u3)) {
      // This must precede the void * rule: for c ? p : (void *)0 with int *p the result is int *,
      // where the rule below would give void *.
      if (isNullPointerConstant(e3)) return t2;
      if (isNullPointerConstant(e2)) return t3;
      // A pointer to void and any other: a pointer to void, qualified as
      // both sides' targets are.
      bool v2 = isa<TVoid>(unrollType(p2->base)), v3 = isa<TVoid>(unrollType(p3->base));
      if (v2 || v3) {
        // q holds the qualifiers of both targets, so a side whose own count equals q's already has
        // them all and its type can be reused. For void * and const int *, q is const, the void
        // side has none, and a new const void * is made.
        attributes q = addAttributes(qualifiersOf(p2->base), qualifiersOf(p3->base));
        if (v2 && qualifiersOf(p2->base).size() == q.size()) return t2;
        if (v3 && qualifiersOf(p3->base).size() == q.size()) return t3;
        return mk<TPtr>(mk<TVoid>(q));
      }
      if (equal(typeSig(t2), typeSig(t3))) return t2;
      // Pointers that cannot be combined get a warning and the second operand's type instead of
      // ending the elaboration.
      try {
        return combineTypes(InOtherContext, u2, u3);
      } catch (const Errormsg::Failure& f) {
        Zop::warn("A.QUESTION: %a does not match %a (%s)", d_type(u2), d_type(u3), f.text());
        return t2;
      }
    }
  }
  if (auto c2 = dyn_cast<TComp>(u2))
    if (auto c3 = dyn_cast<TComp>(u3); c3 && c2->ci->ckey == c3->ci->ckey) return t2;
  return Errormsg::s(Zop::error("A.QUESTION for invalid combination of types"));
}

const typ* withoutUnusedResult(const typ* t) {
  // Removing an attribute makes a new type: one that has none to remove is
  // kept, shared.
  if (!hasAttribute("warn_unused_result", t->attrs)) return t;
  return typeRemoveAttributes({"warn_unused_result"}, t);
}

// An empty p is a prefix of any string, and a p longer than s is a prefix of none.
bool prefix(std::string_view p, std::string_view s) { return p.size() <= s.size() && s.substr(0, p.size()) == p; }

}  // namespace Cabs2zop
