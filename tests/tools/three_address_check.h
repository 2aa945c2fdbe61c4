#pragma once
// A test-only check of the three-address form the simplification leaves:
// operators, casts, indices, calls and arguments have basic operands; a
// memory access goes through a basic pointer (or a cast of one) and keeps
// at most one bit-field as offset; no sizeof or alignof is left. With
// "--no-convert-field-offsets" the weaker form is checked: memory accesses
// keep their offsets and address-taken variables are not rewritten.

#include <string>
#include <vector>

#include "zop/attrs.h"
#include "zop/constants.h"
#include "zop/print.h"
#include "zop/sizes.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace ThreeAddress {

using namespace Zop;

struct form {
  bool convertFieldOffsets = true;
  bool convertDirectCalls = true;
};

class checker : public nopZopVisitor {
 public:
  explicit checker(form f) : opts(f) {}
  // One line per place that is not in three-address form.
  std::vector<std::string> faults;

  visitAction<instrList> vinst(const instr* i) override {
    if (auto a = dyn_cast<Assign>(i)) {
      lvalue(a->lv, "assigned lvalue");
      threeAddress(a->e);
    } else if (auto c = dyn_cast<Call>(i)) {
      if (c->result) lvalue(c->result, "call result");
      basic(c->fn, "called function");
      // The builtins that take a type keep it as a sizeof argument.
      bool types = false;
      if (auto l = dyn_cast<Lval>(c->fn); l && l->lv->host->kind == lhost::Var) {
        const std::string& n = cast<Var>(l->lv->host)->v->vname;
        types = n == "__builtin_va_arg" || n == "__builtin_types_compatible_p";
      }
      for (std::size_t k = 0; k < c->args.size(); ++k) {
        const exp* e = c->args[k];
        if (types && e->kind == exp::SizeOf) continue;
        // The caller's variable arguments, passed on as they came.
        if (k + 1 == c->args.size() && isVaArgPack(e)) continue;
        // __builtin_va_arg's destination: the address of a simplified lvalue.
        if (const AddrOf* d = types && !c->result && k == 2 ? vaArgDestination(e) : nullptr) {
          if (!isBasic(d)) lvalue(d->lv, "va_arg destination");
          continue;
        }
        // A variable-argument list is passed as the list object itself.
        if (e->kind == exp::Lval && isa<TBuiltin_va_list>(unrollType(typeOf(e)))) {
          lvalue(cast<Lval>(e)->lv, "va_list argument");
          continue;
        }
        basic(e, "argument");
      }
    }
    return SkipChildren;
  }

  visitAction<stmt*> vstmt(stmt* s) override {
    const stmtkind* k = s->skind;
    if (auto x = dyn_cast<If>(k)) threeAddress(x->cond);
    if (auto x = dyn_cast<Return>(k); x && x->e) threeAddress(x->e);
    if (auto x = dyn_cast<Switch>(k)) threeAddress(x->e);
    if (auto x = dyn_cast<ComputedGoto>(k)) threeAddress(x->e);
    return DoChildren;
  }

  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }
  visitAction<const lval*> vlval(const lval*) override { return SkipChildren; }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }
  visitAction<varinfo*> vvdec(varinfo*) override { return SkipChildren; }

 private:
  form opts;

  void fault(const char* what, const exp* e) {
    faults.push_back(std::string(what) + ": " + Pretty::sprint(80, d_exp(e)));
  }
  void faultLv(const char* what, const lval* lv) {
    faults.push_back(std::string(what) + ": " + Pretty::sprint(80, d_lval(lv)));
  }

  static bool isVaArgPack(const exp* e) {
    auto s = dyn_cast<SizeOfE>(e);
    auto l = s ? dyn_cast<Lval>(s->e) : nullptr;
    auto v = l && l->lv->off->kind == offset::NoOffset ? dyn_cast<Var>(l->lv->host) : nullptr;
    return v && v->v->vname == "__builtin_va_arg_pack";
  }

  static const AddrOf* vaArgDestination(const exp* e) {
    if (auto c = dyn_cast<CastE>(e)) e = c->e;
    return dyn_cast<AddrOf>(e);
  }

  // A variable that the simplification must have turned into a memory access.
  bool mustBeMemory(const varinfo* v, const lval* lv) const {
    if (!v->vaddrtaken || !opts.convertFieldOffsets) return false;
    return opts.convertDirectCalls || !isFunctionType(typeOfLval(lv));
  }

  bool isBasic(const exp* e) const {
    switch (e->kind) {
      case exp::Const:
        return true;
      case exp::Lval: {
        const lval* lv = cast<Lval>(e)->lv;
        if (auto v = dyn_cast<Var>(lv->host)) {
          // The weaker form leaves accesses of address-taken variables alone.
          if (!opts.convertFieldOffsets && v->v->vaddrtaken) return true;
          return !mustBeMemory(v->v, lv) && basicIndices(lv->off);
        }
        return lv->off->kind == offset::NoOffset && isFunctionType(typeOf(e)) &&
               isBasic(cast<Mem>(lv->host)->e);
      }
      case exp::AddrOf:
      case exp::StartOf: {
        const lval* lv = e->kind == exp::AddrOf ? cast<AddrOf>(e)->lv : cast<StartOf>(e)->lv;
        return lv->host->kind == lhost::Var && lv->off->kind == offset::NoOffset;
      }
      default:
        return false;
    }
  }

  bool basicIndices(const offset* o) const {
    for (; o->kind != offset::NoOffset;) {
      if (auto ix = dyn_cast<Index>(o)) {
        if (!isBasic(ix->index)) return false;
        o = ix->rest;
      } else {
        o = cast<Field>(o)->rest;
      }
    }
    return true;
  }

  bool weakAddress(const exp* e) const {
    const lval* lv = e->kind == exp::AddrOf ? cast<AddrOf>(e)->lv : cast<StartOf>(e)->lv;
    if (auto v = dyn_cast<Var>(lv->host)) return v->v->vaddrtaken || basicIndices(lv->off);
    const exp* a = cast<Mem>(lv->host)->e;
    if (auto c = dyn_cast<CastE>(a)) a = c->e;
    return isBasic(a);
  }

  void basic(const exp* e, const char* what) {
    if (!isBasic(e)) fault(what, e);
  }

  void lvalue(const lval* lv, const char* what) {
    if (auto v = dyn_cast<Var>(lv->host)) {
      if (mustBeMemory(v->v, lv)) return faultLv("address-taken variable used directly", lv);
      if (opts.convertFieldOffsets && !basicIndices(lv->off)) faultLv("index not basic", lv);
      return;
    }
    const exp* a = cast<Mem>(lv->host)->e;
    if (auto c = dyn_cast<CastE>(a)) a = c->e;
    if (!isBasic(a)) return faultLv("memory access through a non-basic pointer", lv);
    if (!opts.convertFieldOffsets) return;
    const offset* o = lv->off;
    if (o->kind == offset::NoOffset) return;
    auto f = dyn_cast<Field>(o);
    if (!f || !f->fi->fwidth || f->rest->kind != offset::NoOffset) faultLv(what, lv);
  }

  // The address arithmetic of an address-taken variable starts from its
  // address converted to the pointer-sized unsigned type.
  bool isConvertedAddress(const exp* e) const {
    auto c = dyn_cast<CastE>(e);
    return c && isBasic(c->e) && (c->e->kind == exp::AddrOf || c->e->kind == exp::StartOf);
  }

  void threeAddress(const exp* e) {
    switch (e->kind) {
      case exp::Const:
      case exp::AddrOfLabel:
        return;
      case exp::Lval:
        return lvalue(cast<Lval>(e)->lv, "read lvalue");
      case exp::UnOp:
        return basic(cast<UnOp>(e)->e, "operand");
      case exp::BinOp: {
        auto b = cast<BinOp>(e);
        if (!(b->op == PlusA && isConvertedAddress(b->e1))) basic(b->e1, "operand");
        return basic(b->e2, "operand");
      }
      case exp::CastE:
        return basic(cast<CastE>(e)->e, "cast operand");
      case exp::AddrOf:
      case exp::StartOf:
        if (isBasic(e)) return;
        // The weaker form keeps the offsets of an address as of an access.
        if (!opts.convertFieldOffsets && weakAddress(e)) return;
        fault("address of a part", e);
        return;
      case exp::SizeOf:
      case exp::SizeOfE:
      case exp::SizeOfStr:
      case exp::AlignOf:
      case exp::AlignOfE:
        // Only one the machine model has no size for may be left: of a
        // type it cannot size, or of a declaration with its own alignment.
        if (auto a = dyn_cast<AlignOfE>(e)) {
          auto l = dyn_cast<Lval>(a->e);
          auto v = l && l->lv->off->kind == offset::NoOffset ? dyn_cast<Var>(l->lv->host) : nullptr;
          if (v && hasAttribute("aligned", v->v->vattr)) return;
        }
        try {
          constFold(true, e);
        } catch (const SizeOfError&) {
          return;
        }
        return fault("size left in the code", e);
      default:
        return fault("left in the code", e);
    }
  }
};

// The faults of every function body of the file.
inline std::vector<std::string> check(file* f, form opts = {}) {
  checker c(opts);
  visitZopFileSameGlobals(c, f);
  return c.faults;
}

}  // namespace ThreeAddress
