// Sizes, alignments, field offsets and bit-field layout.
#include "zop/sizes.h"

#include <algorithm>
#include <limits>
#include <string>

#include "errormsg.h"
#include "pretty.h"
#include "scoped.h"
#include "zop/attrs.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/machdep.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Zop {

using namespace Zopint;

bool evaluatingAttrparam = false;

void resetSizes() { evaluatingAttrparam = false; }

namespace {

// A division by zero inside an attribute parameter: reported as an error by
// the alignment code, plain "no value" for other users.
struct AttrDivByZero {};

void checkInitialised() {
  if (!zopInitialised) {
    Errormsg::error("You did not call Zop.initZOP before using the ZOP library");
    Errormsg::s();
  }
}

// Layout arithmetic that refuses to wrap: every sum and product of bit
// counts stays below the largest object of the target.
int64_t checkedAdd(int64_t a, int64_t b, const typ* t) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r) || r > maxObjectBits() || r < -maxObjectBits())
    throw SizeOfError("type too large: its size cannot be represented", t);
  return r;
}

const char* kArrayTooLong = "array so long that its size cannot be represented as an integer";

}  // namespace

int64_t maxObjectBits() {
  // Half the address space (the largest signed pointer-sized value) in bytes,
  // in bits; bounded so that layout sums of two sizes cannot overflow.
  int ptrBits = 8 * Machdep::currentMachine.sizeof_pointer;
  int64_t maxBytes = ptrBits >= 2 && ptrBits <= 60 ? (int64_t(1) << (ptrBits - 1)) - 1 : (int64_t(1) << 58);
  return std::min<int64_t>(maxBytes, int64_t(1) << 58) * 8;
}

int64_t addTrailing(int64_t bits, int64_t roundTo) {
  return static_cast<int64_t>((static_cast<uint64_t>(bits) + static_cast<uint64_t>(roundTo) - 1) &
                              ~(static_cast<uint64_t>(roundTo) - 1));
}

// ---- Attribute parameters -----------------------------------------------

namespace {

// Evaluates an attribute parameter; SizeOfError means no value.
int64_t evalAttrparam(const attrparam* a) {
  if (auto ai = dyn_cast<AInt>(a)) return ai->value;
  if (auto as = dyn_cast<ASizeOf>(a)) return bitsSizeOf(as->t) / 8;
  if (auto aa = dyn_cast<AAlignOf>(a)) return alignOf_int(aa->t);
  if (auto ab = dyn_cast<ABinOp>(a)) {
    if (ab->op == Div) {
      int64_t d = evalAttrparam(ab->a2);
      int64_t n = evalAttrparam(ab->a1);
      if (d == 0) throw AttrDivByZero();
      if (d == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(n));  // INT64_MIN / -1 traps
      return n / d;
    }
    if (ab->op == ShiftLeft) {
      int64_t s = evalAttrparam(ab->a2);
      int64_t n = evalAttrparam(ab->a1);
      if (s < 0 || s > 62) throw SizeOfError("", voidType);
      return static_cast<int64_t>(static_cast<uint64_t>(n) << s);
    }
  }
  throw SizeOfError("", voidType);
}

std::optional<int64_t> evalAttrparamGuarded(const attrparam* a, bool* divByZero) {
  // Cleared again however the evaluation ends.
  Util::ScopedValue evaluating(evaluatingAttrparam, true);
  try {
    return evalAttrparam(a);
  } catch (const SizeOfError&) {
    return std::nullopt;
  } catch (const AttrDivByZero&) {
    if (divByZero) *divByZero = true;
    return std::nullopt;
  }
}

}  // namespace

std::optional<int64_t> intOfAttrparam(const attrparam* a) { return evalAttrparamGuarded(a, nullptr); }

// ---- Alignment ------------------------------------------------------------

namespace {

constexpr int64_t kMaxRequestedAlignment = int64_t(1) << 28;

// The alignment that the "aligned" attributes of one attribute list ask for,
// or none when there is none or it cannot be used (after a warning or error).
std::optional<int> requestedAlignment(const attributes& attrs, const typ* shown) {
  attributes al = filterAttributes("aligned", attrs);
  if (al.empty()) return std::nullopt;
  if (evaluatingAttrparam) {
    warn("ignoring recursive align attributes on %a", Pretty::A(pd_type, shown));
    return std::nullopt;
  }
  const attribute* first = al.front();
  const auto& params = first->params;
  if (params.size() >= 2) {
    warn("alignment attribute \"%a\" not understood on %a", Pretty::A(pd_attr, first),
         Pretty::A(pd_type, shown));
    return std::nullopt;
  }
  if (al.size() > 1) warn("ignoring duplicate align attributes on %a", Pretty::A(pd_type, shown));
  if (params.empty()) return Machdep::currentMachine.max_alignment;
  bool divByZero = false;
  std::optional<int64_t> v = evalAttrparamGuarded(params.front(), &divByZero);
  if (divByZero) {
    error("division by zero in alignment attribute \"%a\" on %a", Pretty::A(pd_attr, first),
          Pretty::A(pd_type, shown));
    return std::nullopt;
  }
  if (!v) {
    warn("alignment attribute \"%a\" not understood on %a", Pretty::A(pd_attr, first),
         Pretty::A(pd_type, shown));
    return std::nullopt;
  }
  // Alignment 0 or not a power of two would make every later rounding
  // meaningless (and the bit-field rules divide by it).
  if (*v < 1 || (*v & (*v - 1)) != 0) {
    error("requested alignment %s in \"%a\" on %a is not a positive power of 2", std::to_string(*v),
          Pretty::A(pd_attr, first), Pretty::A(pd_type, shown));
    return std::nullopt;
  }
  if (*v > kMaxRequestedAlignment) {
    error("requested alignment %s in \"%a\" on %a is too large", std::to_string(*v),
          Pretty::A(pd_attr, first), Pretty::A(pd_type, shown));
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

bool isBitfield(const fieldinfo* f) { return f->fwidth.has_value(); }
bool isZeroWidth(const fieldinfo* f) { return f->fwidth && *f->fwidth == 0; }

int naturalAlignment(const typ* t);

int intAlignment(ikind k) {
  switch (k) {
    case IChar:
    case ISChar:
    case IUChar: return 1;
    case IBool: return Machdep::currentMachine.alignof_bool;
    case IInt:
    case IUInt: return Machdep::currentMachine.alignof_int;
    case IShort:
    case IUShort: return Machdep::currentMachine.alignof_short;
    case ILong:
    case IULong: return Machdep::currentMachine.alignof_long;
    case ILongLong:
    case IULongLong: return Machdep::currentMachine.alignof_long_long;
  }
  return Machdep::currentMachine.alignof_int;
}

int compositeAlignment(const compinfo* ci);

// The alignment of a struct or union itself, without the attributes of a
// particular use of its type.
int compAlignment(const compinfo* ci, const typ* shown) {
  int nat = compositeAlignment(ci);
  // The GNU dialect lets "aligned" on a struct or union only raise its
  // alignment; lowering it takes "packed".
  if (auto r = requestedAlignment(ci->cattr, shown)) return std::max(nat, *r);
  return nat;
}

// Alignment of a type; with ignoreOwn the "aligned" attributes of this very
// layer of the type are not looked at (a member's own attributes only raise
// its alignment, see alignOfField).
int alignOfType(const typ* t, bool ignoreOwn) {
  if (!ignoreOwn)
    if (auto r = requestedAlignment(t->attrs, t)) return *r;
  if (auto tn = dyn_cast<TNamed>(t)) return alignOf_int(tn->ti->ttype);
  if (auto tc = dyn_cast<TComp>(t)) return compAlignment(tc->ci, t);
  if (auto te = dyn_cast<TEnum>(t)) {
    if (auto r = requestedAlignment(te->ei->eattr, t)) return *r;
  }
  return naturalAlignment(t);
}

int compositeAlignment(const compinfo* ci) {
  int a = 1;
  bool lastWasBitfield = false;
  bool msvc = opts.msvcMode;
  for (const fieldinfo* f : ci->cfields) {
    if (isZeroWidth(f) && !lastWasBitfield) continue;  // dropped
    lastWasBitfield = isBitfield(f);
    if (!msvc) {
      // Zero-width and unnamed bit-fields do not align the struct under the
      // GNU rules (the compilers building our output agree).
      if (isZeroWidth(f)) continue;
      if (isBitfield(f) && f->fname == missingFieldName) continue;
    }
    a = std::max(a, alignOfField(f));
  }
  return a;
}

int naturalAlignment(const typ* t) {
  switch (t->kind) {
    case typ::TVoid: throw SizeOfError("void", t);
    case typ::TInt: return intAlignment(cast<TInt>(t)->ik);
    case typ::TFloat:
      switch (cast<TFloat>(t)->fk) {
        case FFloat: return Machdep::currentMachine.alignof_float;
        case FDouble: return Machdep::currentMachine.alignof_double;
        case FLongDouble: return Machdep::currentMachine.alignof_long_double;
      }
      return Machdep::currentMachine.alignof_double;
    case typ::TPtr:
    case typ::TBuiltin_va_list: return Machdep::currentMachine.alignof_pointer;
    case typ::TArray: return alignOf_int(cast<TArray>(t)->base);
    case typ::TFun:
      if (opts.msvcMode) throw SizeOfError("function", t);
      return Machdep::currentMachine.alignof_fun;
    case typ::TNamed: return alignOf_int(cast<TNamed>(t)->ti->ttype);
    case typ::TEnum: return intAlignment(cast<TEnum>(t)->ei->ekind);
    case typ::TComp: return compositeAlignment(cast<TComp>(t)->ci);
  }
  return 1;
}

}  // namespace

int alignOf_int(const typ* t) { return alignOfType(t, false); }

int alignOfField(const fieldinfo* fi) {
  const typ* t = fi->ftype;
  bool packed = hasAttribute("packed", fi->fattr) || hasAttribute("packed", fi->fhost->cattr);
  // "aligned" written on the member (its own attributes, or the attributes
  // of its type when that is not a typedef name) raises the member's
  // alignment and survives "packed"; through a typedef it can also lower it.
  bool ownOnType = !isa<TNamed>(t);
  int a = packed ? 1 : alignOfType(t, ownOnType);
  if (auto r = requestedAlignment(fi->fattr, t)) a = std::max(a, *r);
  if (ownOnType)
    if (auto r = requestedAlignment(t->attrs, t)) a = std::max(a, *r);
  return a;
}

// ---- Field placement ---------------------------------------------------------

namespace {

struct OpenPack {
  int64_t packStart;
  ikind packKind;
  int64_t packBits;
};

struct LayoutCursor {
  int64_t nextBit = 0;
  int64_t fieldStartBit = 0;
  int64_t fieldBits = 0;
  std::optional<OpenPack> openPack;
};

[[noreturn]] void internalError(const std::string& what) {
  Errormsg::bug("%s", what);
  Errormsg::s();
}

LayoutCursor offsetOfFieldAcc_GCC(const fieldinfo* fi, const LayoutCursor& c) {
  const typ* ft = unrollType(fi->ftype);
  int64_t p = 8 * static_cast<int64_t>(alignOfField(fi));
  if (p <= 0) throw SizeOfError("alignment 0", ft);  // the model and attributes never give it
  int64_t bits = bitsSizeOf(ft);
  LayoutCursor r;
  if (!fi->fwidth) {
    int64_t start = addTrailing(c.nextBit, p);
    r.nextBit = checkedAdd(start, bits, ft);
    r.fieldStartBit = start;
    r.fieldBits = bits;
    return r;
  }
  int64_t w = *fi->fwidth;
  if (w == 0) {
    int64_t start = addTrailing(c.nextBit, p);
    r.nextBit = start;
    r.fieldStartBit = start;
    r.fieldBits = 0;
    return r;
  }
  int64_t units = bits / p;
  int64_t startUnit = c.nextBit / p;
  int64_t endUnit = (checkedAdd(c.nextBit, w + p - 1, ft)) / p;
  int64_t spanned = endUnit - startUnit;
  int64_t start = spanned > units ? addTrailing(c.nextBit, p) : c.nextBit;
  r.nextBit = checkedAdd(start, w, ft);
  r.fieldStartBit = start;
  r.fieldBits = w;
  return r;
}

LayoutCursor offsetOfFieldAcc_MSVC(const fieldinfo* fi, const LayoutCursor& c0) {
  LayoutCursor c = c0;
  for (;;) {
    const typ* ft = unrollType(fi->ftype);
    int64_t p = 8 * static_cast<int64_t>(alignOf_int(ft));
    int64_t bits = bitsSizeOf(ft);
    const TInt* ti = dyn_cast<TInt>(ft);
    auto closePack = [&]() {
      const OpenPack& pk = *c.openPack;
      int64_t end = c.nextBit == pk.packStart ? pk.packStart : checkedAdd(pk.packStart, pk.packBits, ft);
      c.nextBit = addTrailing(end, p);
      c.openPack.reset();
    };
    LayoutCursor r;
    if (!c.openPack) {
      if (fi->fwidth && ti) {
        int64_t w = *fi->fwidth;
        if (w == 0) {
          r.nextBit = c.nextBit;
          r.fieldStartBit = c.nextBit;
          r.fieldBits = 0;
          return r;
        }
        int64_t start = addTrailing(c.nextBit, p);
        r.nextBit = checkedAdd(start, w, ft);
        r.fieldStartBit = start;
        r.fieldBits = w;
        r.openPack = OpenPack{start, ti->ik, bits};
        return r;
      }
      if (!fi->fwidth) {
        int64_t start = addTrailing(c.nextBit, p);
        r.nextBit = checkedAdd(start, bits, ft);
        r.fieldStartBit = start;
        r.fieldBits = bits;
        return r;
      }
      internalError("offsetAcc");
    }
    // A unit is open.
    const OpenPack pk = *c.openPack;
    if (!fi->fwidth || pk.packBits != bits || !ti) {
      closePack();
      continue;
    }
    int64_t w = *fi->fwidth;
    if (w == 0) {
      int64_t end = c.nextBit == pk.packStart ? pk.packStart : checkedAdd(pk.packStart, pk.packBits, ft);
      int64_t start = addTrailing(end, p);
      r.nextBit = start;
      r.fieldStartBit = start;
      r.fieldBits = 0;
      r.openPack = OpenPack{start, ti->ik, bits};
      return r;
    }
    if (checkedAdd(c.nextBit, w, ft) > pk.packStart + pk.packBits) {
      closePack();
      continue;
    }
    r.nextBit = c.nextBit + w;
    r.fieldStartBit = c.nextBit;
    r.fieldBits = w;
    r.openPack = c.openPack;
    return r;
  }
}

LayoutCursor offsetOfFieldAcc(const fieldinfo* fi, const LayoutCursor& c) {
  return opts.msvcMode ? offsetOfFieldAcc_MSVC(fi, c) : offsetOfFieldAcc_GCC(fi, c);
}

int64_t compositeBits(const typ* t, const compinfo* ci) {
  if (ci->cfields.empty()) {
    if (ci->cdefined || opts.msvcMode) return 0;
    throw SizeOfError("abstract type", t);
  }
  if (ci->cisstruct) {
    LayoutCursor c;
    for (const fieldinfo* f : ci->cfields) c = offsetOfFieldAcc(f, c);
    if (opts.msvcMode && c.nextBit == 0) return 32;
    return addTrailing(c.nextBit, 8 * static_cast<int64_t>(compAlignment(ci, t)));
  }
  int64_t m = 0;
  for (const fieldinfo* f : ci->cfields) m = std::max(m, offsetOfFieldAcc(f, LayoutCursor{}).nextBit);
  return addTrailing(m, 8 * static_cast<int64_t>(alignOf_int(t)));
}

int64_t arrayBits(const TArray* t) {
  const CInt64* ci = intConstOf(constFold(true, t->len));
  if (!ci) throw SizeOfError("array non-constant length", t);
  int64_t elem = bitsSizeOf(t->base);
  zopint l = mkZopint(ci->ik, ci->value);
  // A negative length is no array at all; C compilers reject it too.
  if (negative_zopint(l)) throw SizeOfError("array negative length", t);
  zopint prod = mul_zopint(l, zopint_of_int64(elem));
  if (compare_zopint(prod, zopint_of_int64(maxObjectBits())) > 0) throw SizeOfError(kArrayTooLong, t);
  // No trailing padding: an array is exactly its elements, even when the
  // array type asks for a larger alignment (the compilers agree).
  return int64_of_zopint(prod);
}

}  // namespace

int64_t bitsSizeOf(const typ* t) {
  checkInitialised();
  switch (t->kind) {
    case typ::TVoid: return 8 * int64_t(Machdep::currentMachine.sizeof_void);
    case typ::TInt: return 8 * int64_t(bytesSizeOfInt(cast<TInt>(t)->ik));
    case typ::TFloat:
      switch (cast<TFloat>(t)->fk) {
        case FFloat: return 8 * int64_t(Machdep::currentMachine.sizeof_float);
        case FDouble: return 8 * int64_t(Machdep::currentMachine.sizeof_double);
        case FLongDouble: return 8 * int64_t(Machdep::currentMachine.sizeof_long_double);
      }
      return 8 * int64_t(Machdep::currentMachine.sizeof_double);
    case typ::TPtr:
    case typ::TBuiltin_va_list: return 8 * int64_t(Machdep::currentMachine.sizeof_pointer);
    case typ::TEnum: return 8 * int64_t(bytesSizeOfInt(cast<TEnum>(t)->ei->ekind));
    case typ::TNamed: return bitsSizeOf(cast<TNamed>(t)->ti->ttype);
    case typ::TFun:
      if (opts.msvcMode) throw SizeOfError("function", t);
      return 8 * int64_t(Machdep::currentMachine.sizeof_fun);
    case typ::TArray: {
      const TArray* ta = cast<TArray>(t);
      if (!ta->len) return 0;
      return arrayBits(ta);
    }
    case typ::TComp: return compositeBits(t, cast<TComp>(t)->ci);
  }
  return 0;
}

const exp* sizeOf(const typ* t) {
  try {
    return kinteger64(IInt, bitsSizeOf(t) >> 3);
  } catch (const SizeOfError&) {
    return mk<SizeOf>(t);
  }
}

std::pair<int64_t, int64_t> bitsOffset(const typ* t0, const offset* path) {
  const typ* t = t0;
  int64_t start = 0;
  int64_t width = bitsSizeOf(t0);
  for (const offset* o = path; !isa<NoOffset>(o);) {
    if (auto ix = dyn_cast<Index>(o)) {
      std::optional<zopint> v = getInteger(ix->index);
      if (!v) throw SizeOfError("index not constant", t);
      int64_t i = zopint_to_int(*v);
      const TArray* ta = dyn_cast<TArray>(unrollType(t));
      if (!ta) internalError("bitsOffset: Index on a non-array");
      int64_t w = bitsSizeOf(ta->base);
      int64_t delta;
      if (__builtin_mul_overflow(i, w, &delta))
        throw SizeOfError("type too large: its size cannot be represented", t);
      start = checkedAdd(start, delta, t);
      width = w;
      t = ta->base;
      o = ix->rest;
      continue;
    }
    const Field* fo = cast<Field>(o);
    const fieldinfo* f = fo->fi;
    const compinfo* ci = f->fhost;
    if (!ci->cisstruct) {
      width = bitsSizeOf(f->ftype);
    } else {
      LayoutCursor c;
      bool found = false;
      for (const fieldinfo* g : ci->cfields) {
        c = offsetOfFieldAcc(g, c);
        if (g == f) {
          found = true;
          break;
        }
      }
      if (!found) {
        Errormsg::bug("bitsOffset: Cannot find field %s in %s\n", f->fname, ci->cname);
        Errormsg::s();
      }
      start = checkedAdd(start, c.fieldStartBit, t);
      width = c.fieldBits;
    }
    t = f->ftype;
    o = fo->rest;
  }
  return {start, width};
}

}  // namespace Zop
