// Expression, offset, loop and initialiser builders.
#include "zop/builders.h"

#include "errormsg.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/sizes.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/typesig.h"
#include "zop/zopint.h"

namespace Zop {

// A fresh lval node on each call, but the varinfo inside is the caller's own shared record, so
// later changes to the variable show through every lvalue made here.
const lval* var(varinfo* v) { return mk<lval>(mk<Var>(v), noOffset()); }

const exp* mkString(std::string s) { return mk<Const>(mk<CStr>(std::move(s))); }

// ---------------------------------------------------------------------------
// Loops

std::vector<stmt*> mkWhile(const exp* guard, const std::vector<stmt*>& body) {
  // A true guard runs this empty statement and falls out of the If into the body; a false one
  // takes the Break in the else block, which leaves the Loop.
  block* thenB = mkBlock({mkEmptyStmt()});
  block* elseB = mkBlock({mkStmt(mk<Break>(unknownLoc))});
  std::vector<stmt*> inner;
  inner.reserve(body.size() + 1);
  inner.push_back(mkStmt(mk<If>(guard, thenB, elseB, unknownLoc)));
  // The body statements are placed in the loop as they are, not copied. Statements are compared by
  // object identity, so the caller hands them over to the new block.
  inner.insert(inner.end(), body.begin(), body.end());
  return {mkStmt(mk<Loop>(mkBlock(std::move(inner)), unknownLoc))};
}

// The lists are copied but the statements in them are not. Appending next to the body makes it the
// tail of every iteration, and start ends up in front of the Loop, so it runs once.
std::vector<stmt*> mkFor(const std::vector<stmt*>& start, const exp* guard,
                         const std::vector<stmt*>& next, const std::vector<stmt*>& body) {
  std::vector<stmt*> b = body;
  b.insert(b.end(), next.begin(), next.end());
  std::vector<stmt*> out = start;
  std::vector<stmt*> loop = mkWhile(guard, b);
  out.insert(out.end(), loop.begin(), loop.end());
  return out;
}

std::vector<stmt*> mkForIncr(varinfo* v, const exp* first, const exp* stopat, const exp* incr,
                             const std::vector<stmt*>& body) {
  // A pointer counter needs pointer arithmetic, where incr counts elements; other types use plain
  // arithmetic addition.
  binop step = isPointerType(v->vtype) ? PlusPI : PlusA;
  std::vector<stmt*> start{mkStmtOneInstr(mk<Assign>(var(v), first, unknownLoc))};
  // The test is strict and sits at the top of the loop: first 0, stopat 3 and incr 1 run the body
  // for 0, 1 and 2, and first equal to stopat runs it not at all. stopat and incr become part of
  // the loop, so they are evaluated again on each round.
  const exp* guard = mk<BinOp>(Lt, mk<Lval>(var(v)), stopat, intType);
  std::vector<stmt*> next{mkStmtOneInstr(
      mk<Assign>(var(v), mk<BinOp>(step, mk<Lval>(var(v)), incr, v->vtype), unknownLoc))};
  return mkFor(start, guard, next, body);
}

// ---------------------------------------------------------------------------
// Addresses and dereferences

const exp* mkAddrOf(const lval* lv) {
  if (auto v = dyn_cast<Var>(lv->host)) {
    // C does not allow the address of a register variable. The change is made in the shared
    // varinfo, so all users of the variable see it, and it applies also when only a part such as
    // v.f is addressed.
    if (v->v->vstorage == Register) v->v->vstorage = NoStorage;
  } else if (lv->off->kind == offset::NoOffset) {
    // A host that is no Var is a Mem, so &*e hands back e itself. With an offset left, as in
    // &(*e).f, this shortcut would lose the field, so an AddrOf is built instead.
    return cast<Mem>(lv->host)->e;
  }
  return mk<AddrOf>(lv);
}

const exp* mkAddrOrStartOf(const lval* lv) {
  if (isArrayType(typeOfLval(lv))) return mk<StartOf>(lv);
  return mkAddrOf(lv);
}

const lval* mkMem(const exp* addr, const offset* off) {
  // off goes behind the offset lv already has: *&s.a with off .b becomes s.a.b.
  if (auto a = dyn_cast<AddrOf>(addr)) return addOffsetLval(off, a->lv);
  // StartOf points at the first element, not at the array, so a zero index has to come before off:
  // for an array a and off .f the result is a[0].f.
  if (auto s = dyn_cast<StartOf>(addr)) return addOffsetLval(mk<Index>(zeroExp, off), s->lv);
  return mk<lval>(mk<Mem>(addr), off);
}

// ---------------------------------------------------------------------------
// Casts

const exp* mkCastT(const exp* e, const typ* oldt, const typ* newt) {
  if (sameTypeSig(oldt, newt)) return e;
  auto ti = dyn_cast<TInt>(newt);
  const CInt64* ci = intConstOf(e);
  // A constant records only its integer kind, so a target type with attributes keeps the explicit
  // cast; otherwise they would be lost.
  if (ti && ti->attrs.empty() && ci) {
    // Conversion to a boolean asks whether the value is nonzero rather than cutting off bits: 256
    // gives 1, where keeping the low eight bits would give 0.
    if (ti->ik == IBool) return mk<Const>(mk<CInt64>(ci->value == 0 ? 0 : 1, IBool));
    return kintegerZopint(ti->ik, Zopint::zopint_of_int64(ci->value));
  }
  return mk<CastE>(newt, e);
}

const exp* mkCast(const exp* e, const typ* newt) { return mkCastT(e, typeOf(e), newt); }

// ---------------------------------------------------------------------------
// Offsets

const offset* addOffset(const offset* toadd, const offset* off) {
  switch (off->kind) {
    case offset::NoOffset: return toadd;
    case offset::Field: {
      // Offsets are immutable, so each step on the way to the end is rebuilt and off stays intact.
      // toadd itself becomes the shared tail: .a[2] with toadd .b gives .a[2].b.
      auto f = cast<Field>(off);
      return mk<Field>(f->fi, addOffset(toadd, f->rest));
    }
    case offset::Index: {
      auto i = cast<Index>(off);
      return mk<Index>(i->index, addOffset(toadd, i->rest));
    }
  }
  return off;
}

const lval* addOffsetLval(const offset* toadd, const lval* lv) {
  return mk<lval>(lv->host, addOffset(toadd, lv->off));
}

// For .a[2].b the recursion reaches .b, whose rest is empty, and returns it as the last step; on
// the way back [2] and .a are rebuilt around the empty path, giving (.a[2], .b). The last step is
// the original node, and addOffset(last, shorter) puts the path together again.
std::pair<const offset*, const offset*> removeOffset(const offset* off) {
  if (off->kind == offset::NoOffset) return {noOffset(), noOffset()};
  const offset* rest =
      off->kind == offset::Field ? cast<Field>(off)->rest : cast<Index>(off)->rest;
  if (rest->kind == offset::NoOffset) return {noOffset(), off};
  auto [shorter, last] = removeOffset(rest);
  if (auto f = dyn_cast<Field>(off)) return {mk<Field>(f->fi, shorter), last};
  return {mk<Index>(cast<Index>(off)->index, shorter), last};
}

std::pair<const lval*, const offset*> removeOffsetLval(const lval* lv) {
  auto [shorter, last] = removeOffset(lv->off);
  return {mk<lval>(lv->host, shorter), last};
}

std::string makeValidSymbolName(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '-' || c == '.') c = '_';
  return r;
}

// ---------------------------------------------------------------------------
// Initialisers

namespace {

// The constant length of an array as a native integer, or none.
std::optional<int> constLength(const exp* len) {
  // Folding comes first, so that a length written as an expression can also reduce to a constant.
  if (const CInt64* i = intConstOf(constFold(true, len))) return i64_to_int(i->value);
  return std::nullopt;
}

int64_t fieldSize(const fieldinfo* f) {
  try {
    return bitsSizeOf(f->ftype);
  } catch (const SizeOfError&) {
    // A field whose size cannot be computed counts as empty, so in the choice of a union's field
    // it loses to any field with a positive size.
    return 0;
  }
}

}  // namespace

int64_t zeroLeaves(const typ* t) {
  const typ* u = unrollType(t);
  switch (u->kind) {
    case typ::TArray: {
      auto a = cast<TArray>(u);
      std::optional<int> n = a->len ? constLength(a->len) : std::nullopt;
      if (!n) return minZeroLeaves;
      if (*n <= 0) return 0;
      int64_t per = zeroLeaves(a->base);
      // The length is capped before multiplying, so the product is at most 16 * 16 and cannot
      // overflow. An int[4][3] has 3 per row and gives 12; an int[1000] gives 16.
      return per == 0 ? 0 : std::min<int64_t>(minZeroLeaves, per * std::min<int64_t>(*n, minZeroLeaves));
    }
    case typ::TComp: {
      const compinfo* ci = cast<TComp>(u)->ci;
      int64_t total = 0;
      for (const fieldinfo* f : ci->cfields) {
        if (f->fname == missingFieldName) continue;
        int64_t k = zeroLeaves(f->ftype);
        // Struct members exist side by side and add up; union members overlap, so only the largest
        // count matters.
        total = ci->cisstruct ? total + k : std::max(total, k);
        if (total >= minZeroLeaves) return minZeroLeaves;
      }
      return total;
    }
    default: return 1;
  }
}

const init* makeZeroInit(const typ* t) {
  const typ* u = unrollType(t);
  switch (u->kind) {
    case typ::TInt: return mk<SingleInit>(mk<Const>(mk<CInt64>(0, cast<TInt>(u)->ik)));
    case typ::TFloat: return mk<SingleInit>(mk<Const>(mk<CReal>(0.0, cast<TFloat>(u)->fk)));
    case typ::TEnum:
      return mk<SingleInit>(kintegerZopint(cast<TEnum>(u)->ei->ekind, Zopint::zero_zopint));
    // The cast makes the null pointer's type explicit when implicit casts are to be written out;
    // otherwise the bare integer zero stands for it.
    case typ::TPtr: return mk<SingleInit>(opts.insertImplicitCasts ? mkCast(zeroExp, u) : zeroExp);
    case typ::TArray: {
      auto a = cast<TArray>(u);
      if (!a->len) return mk<CompoundInit>(u, std::vector<initpart>{});
      std::optional<int> n = constLength(a->len);
      if (!n) Errormsg::s(Errormsg::unimp("Cannot understand length of array"));
      // Built before the size test, so an element type that has no zero is reported even when the
      // list stays empty.
      const init* z = makeZeroInit(a->base);
      // An int[15] gets fifteen explicit elements, an int[16] an empty list.
      if (*n > 0 && zeroLeaves(u) >= minZeroLeaves) return mk<CompoundInit>(u, std::vector<initpart>{});
      std::vector<initpart> elems;
      if (*n > 0) elems.reserve(static_cast<std::size_t>(*n));
      // All elements refer to the one node z, which is possible because initialisers are
      // immutable.
      for (int i = 0; i < *n; ++i) elems.emplace_back(mk<Index>(integer(i), noOffset()), z);
      return mk<CompoundInit>(u, std::move(elems));
    }
    case typ::TComp: {
      const compinfo* ci = cast<TComp>(u)->ci;
      if (ci->cisstruct) {
        std::vector<initpart> parts;
        for (fieldinfo* f : ci->cfields)
          if (f->fname != missingFieldName)
            parts.emplace_back(mk<Field>(f, noOffset()), makeZeroInit(f->ftype));
        return mk<CompoundInit>(u, std::move(parts));
      }
      if (ci->cfields.empty()) Errormsg::s(unimp("Cannot create init for empty union"));
      fieldinfo* chosen = ci->cfields.front();
      if (!opts.msvcMode) {
        // The largest field; among equal sizes the earliest.
        int64_t best = fieldSize(chosen);
        // With field sizes of 8, 32 and 32 bits the second field is chosen, since the third is not
        // strictly larger.
        for (std::size_t k = 1; k < ci->cfields.size(); ++k) {
          int64_t s = fieldSize(ci->cfields[k]);
          if (s > best) {
            best = s;
            chosen = ci->cfields[k];
          }
        }
      }
      return mk<CompoundInit>(
          t, std::vector<initpart>{{mk<Field>(chosen, noOffset()), makeZeroInit(chosen->ftype)}});
    }
    default: break;
  }
  Errormsg::s(unimp("Cannot initialize type: %a", Pretty::A(d_type, u)));
}

void iterCompound(bool implicit,
                  const std::function<void(const offset*, const init*, const typ*)>& doit,
                  const typ* ct, const std::vector<initpart>& initl) {
  const typ* u = unrollType(ct);
  if (auto a = dyn_cast<TArray>(u)) {
    if (!implicit) {
      for (const initpart& p : initl) doit(p.first, p.second, a->base);
      return;
    }
    if (!a->len) Errormsg::s(unimp("foldLeftCompound: TArray with initializer and no length"));
    std::optional<int> n = constLength(a->len);
    if (!n) Errormsg::s(unimp("foldLeftCompound: array with initializer and non-constant length\n"));
    const init* z = nullptr;
    int next = 0;
    auto zerosUpTo = [&](int end) {
      // Made only when the first gap turns up, so a complete list never asks for a zero of the
      // element type.
      if (!z) z = makeZeroInit(a->base);
      for (; next < end; ++next) doit(mk<Index>(integer(next), noOffset()), z, a->base);
    };
    for (const initpart& p : initl) {
      auto ix = dyn_cast<Index>(p.first);
      const CInt64* k = ix ? intConstOf(ix->index) : nullptr;
      // For an int[5] that gives only [1] and [3], the visits are 0 (zero), 1, 2 (zero), 3 and 4
      // (zero). An index that goes backwards or lies beyond the length fills no gap.
      if (k && k->value > next && k->value <= *n) zerosUpTo(static_cast<int>(k->value));
      doit(p.first, p.second, a->base);
      // An element without a constant index is taken to follow directly on the previous one.
      next = k ? static_cast<int>(k->value) + 1 : next + 1;
    }
    if (next < *n) zerosUpTo(*n);
    return;
  }
  if (u->kind == typ::TComp) {
    for (const initpart& p : initl) {
      // Each part of a struct or union must name exactly one field, with no further steps. The
      // implicit flag has no effect here: fields left out are not visited.
      auto f = dyn_cast<Field>(p.first);
      if (!f || f->rest->kind != offset::NoOffset)
        Errormsg::s(bug("foldLeftCompound: malformed initializer"));
      doit(p.first, p.second, f->fi->ftype);
    }
    return;
  }
  Errormsg::s(Errormsg::unimp("Type of Compound is not array or struct or union"));
}

}  // namespace Zop
