// Type queries and the types of expressions.
#include "zop/typequery.h"

#include <unordered_map>
#include <unordered_set>

#include "errormsg.h"
#include "zop/attrs.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/print.h"
#include "zop/state.h"

namespace Zop {

namespace {

[[gnu::noinline]] const typ* unrollWithAttributes(const typ* t, int chain);

}  // namespace

const typ* detail::unrollNamed(const typ* t) {
  // Typedefs without attributes of their own (nearly all) give the named
  // type itself: no list is built on the way.
  const typ* base = t;
  int chain = 0;
  bool any = false;
  while (auto n = dyn_cast<TNamed>(base)) {
    any = any || !n->attrs.empty();
    base = n->ti->ttype;
    ++chain;
  }
  return any ? unrollWithAttributes(t, chain) : base;
}

namespace {

// `t` is the first of `chain` typedef uses, some with attributes.
const typ* unrollWithAttributes(const typ* t, int chain) {
  const typ* named = t;
  // A use with attributes (a const typedef) would make a new type at every
  // unrolling, once per element of a large table: the result is kept per
  // use, with the types its typedefs named when it was made, and reused
  // while they name the same ones (the attributes added on the way belong
  // to those immutable uses, so they are the same too).
  struct unrolled {
    std::vector<const typ*> path;  // each typedef's type along the chain
    const typ* result = nullptr;
  };
  static std::unordered_map<const typ*, unrolled> memo;
  // Elaboration unrolls the same few uses over and over (the elements of a
  // table, the operands of one function's casts): a small table of cells,
  // each with a use met lately and its entry in the memo (entries stay
  // where they are), saves most lookups.
  struct recent {
    const typ* named = nullptr;
    unrolled* entry = nullptr;
  };
  static recent cells[256];
  // The elements of a table unroll the same use one after another: a use
  // that names a type directly keeps its answer here while it names the
  // same type.
  static const typ* lastNamed = nullptr;
  static const typ* lastBase = nullptr;
  static const typ* lastResult = nullptr;
  static std::uint64_t seen = 0;
  if (stale(seen)) {
    memo.clear();
    for (recent& r : cells) r = {};
    lastNamed = nullptr;
  }
  if (chain == 1 && named == lastNamed && cast<TNamed>(named)->ti->ttype == lastBase) return lastResult;
  auto p = reinterpret_cast<std::uintptr_t>(named);
  recent& cell = cells[((p >> 4) ^ (p >> 12)) & 255];
  if (cell.named != named) cell = {named, &memo[named]};
  unrolled& m = *cell.entry;
  bool same = m.result && m.path.size() == static_cast<std::size_t>(chain);
  for (std::size_t i = 0; same; ++i) {
    if (i == m.path.size()) break;
    const typ* u = i == 0 ? named : m.path[i - 1];
    same = cast<TNamed>(u)->ti->ttype == m.path[i];
  }
  if (!same) {
    attributes acc;
    m.path.clear();
    while (auto n = dyn_cast<TNamed>(t)) {
      acc = addAttributes(acc, n->attrs);
      t = n->ti->ttype;
      m.path.push_back(t);
    }
    m.result = typeAddAttributes(acc, t);
  }
  if (chain == 1) {
    lastNamed = named;
    lastBase = m.path[0];
    lastResult = m.result;
  } else if (named == lastNamed) {
    lastNamed = nullptr;
  }
  return m.result;
}

const typ* unrollDeep(const typ* t, attributes acc) {
  while (auto n = dyn_cast<TNamed>(t)) {
    acc = addAttributes(acc, n->attrs);
    t = n->ti->ttype;
  }
  switch (t->kind) {
    case typ::TPtr:
      return mk<TPtr>(unrollDeep(cast<TPtr>(t)->base, {}), addAttributes(acc, t->attrs));
    case typ::TArray: {
      auto a = cast<TArray>(t);
      return mk<TArray>(unrollDeep(a->base, {}), a->len, addAttributes(acc, t->attrs));
    }
    case typ::TFun: {
      auto f = cast<TFun>(t);
      std::optional<std::vector<funarg>> args;
      if (f->args) {
        args.emplace();
        args->reserve(f->args->size());
        for (const funarg& a : *f->args) args->push_back({a.name, unrollDeep(a.type, {}), a.attrs});
      }
      return mk<TFun>(unrollDeep(f->ret, {}), std::move(args), f->isva,
                      addAttributes(acc, t->attrs));
    }
    default: return typeAddAttributes(acc, t);
  }
}

}  // namespace

const typ* unrollTypeDeep(const typ* t) { return unrollDeep(t, {}); }

bool isVoidType(const typ* t) { return unrollType(t)->kind == typ::TVoid; }

bool isVoidPtrType(const typ* t) {
  auto p = dyn_cast<TPtr>(unrollType(t));
  return p && unrollType(p->base)->kind == typ::TVoid;
}

bool isIntegralType(const typ* t) {
  auto k = unrollType(t)->kind;
  return k == typ::TInt || k == typ::TEnum;
}

bool isArithmeticType(const typ* t) {
  auto k = unrollType(t)->kind;
  return k == typ::TInt || k == typ::TEnum || k == typ::TFloat;
}

bool isPointerType(const typ* t) { return unrollType(t)->kind == typ::TPtr; }

bool isScalarType(const typ* t) { return isArithmeticType(t) || isPointerType(t); }

bool isFunctionType(const typ* t) { return unrollType(t)->kind == typ::TFun; }

bool isArrayType(const typ* t) { return unrollType(t)->kind == typ::TArray; }

bool isCompleteType(const typ* t) {
  const typ* u = unrollType(t);
  switch (u->kind) {
    case typ::TArray: {
      auto a = cast<TArray>(u);
      return a->len != nullptr && !isZero(a->len);
    }
    case typ::TComp:
      for (const fieldinfo* f : cast<TComp>(u)->ci->cfields)
        if (!isCompleteType(f->ftype)) return false;
      return true;
    default: return true;
  }
}

bool existsType(const std::function<existsAction(const typ*)>& f, const typ* t) {
  std::unordered_set<int> memo;
  memo.reserve(17);
  std::function<bool(const typ*)> loop = [&](const typ* u) -> bool {
    switch (f(u)) {
      case ExistsFound: return true;
      case ExistsNotHere: return false;
      case ExistsLookInside: break;
    }
    switch (u->kind) {
      case typ::TPtr: return loop(cast<TPtr>(u)->base);
      case typ::TArray: return loop(cast<TArray>(u)->base);
      case typ::TFun: {
        auto ft = cast<TFun>(u);
        if (loop(ft->ret)) return true;
        if (ft->args)
          for (const funarg& a : *ft->args)
            if (loop(a.type)) return true;
        return false;
      }
      case typ::TNamed: return loop(cast<TNamed>(u)->ti->ttype);
      case typ::TComp: {
        const compinfo* ci = cast<TComp>(u)->ci;
        if (!memo.insert(ci->ckey).second) return false;
        for (const fieldinfo* fi : ci->cfields)
          if (loop(fi->ftype)) return true;
        return false;
      }
      default: return false;
    }
  };
  return loop(t);
}

funParts splitFunctionType(const typ* t) {
  if (auto f = dyn_cast<TFun>(unrollType(t))) return {f->ret, &f->args, f->isva, f->attrs};
  Errormsg::s(bug("splitFunctionType invoked on a non function type %a", Pretty::A(d_type, t)));
}

funParts splitFunctionTypeVI(const varinfo* v) {
  if (auto f = dyn_cast<TFun>(unrollType(v->vtype))) return {f->ret, &f->args, f->isva, f->attrs};
  Errormsg::s(bug("Function %s invoked on a non function type", v->vname));
}

namespace {

// typeOf runs on almost every expression; the types of constants are made
// once per kind and shared (types are values, so sharing is safe).
const typ* intTypeOfKind(ikind k) {
  static const typ* cache[IULongLong + 1] = {};
  static std::uint64_t seen = 0;
  if (stale(seen))
    for (auto& c : cache) c = nullptr;
  if (!cache[k]) cache[k] = mk<TInt>(k);
  return cache[k];
}

const typ* floatTypeOfKind(fkind k) {
  static const typ* cache[FLongDouble + 1] = {};
  static std::uint64_t seen = 0;
  if (stale(seen))
    for (auto& c : cache) c = nullptr;
  if (!cache[k]) cache[k] = mk<TFloat>(k);
  return cache[k];
}

}  // namespace

const typ* typeOf(const exp* e) {
  switch (e->kind) {
    case exp::Const: {
      const constant* c = cast<Const>(e)->c;
      switch (c->kind) {
        case constant::CInt64: return intTypeOfKind(cast<CInt64>(c)->ik);
        case constant::CStr: return stringLiteralType;
        case constant::CWStr: return mk<TPtr>(wcharType);
        case constant::CChr: return intType;
        case constant::CReal: return floatTypeOfKind(cast<CReal>(c)->fk);
        case constant::CEnum: return typeOf(cast<CEnum>(c)->value);
      }
      break;
    }
    case exp::Lval: return typeOfLval(cast<Lval>(e)->lv);
    case exp::SizeOf:
    case exp::SizeOfE:
    case exp::SizeOfStr:
    case exp::AlignOf:
    case exp::AlignOfE: return sizeofType;
    case exp::UnOp: return cast<UnOp>(e)->t;
    case exp::BinOp: return cast<BinOp>(e)->t;
    case exp::Question: return cast<Question>(e)->t;
    case exp::CastE: return cast<CastE>(e)->t;
    case exp::AddrOf: return mk<TPtr>(typeOfLval(cast<AddrOf>(e)->lv));
    case exp::AddrOfLabel: return voidPtrType;
    case exp::StartOf: {
      if (auto a = dyn_cast<TArray>(unrollType(typeOfLval(cast<StartOf>(e)->lv))))
        return decayedArrayType(a->base, a->attrs);
      Errormsg::s(Errormsg::bug("typeOf: StartOf on a non-array"));
    }
  }
  return voidType;
}

const typ* typeOfLval(const lval* lv) {
  if (auto v = dyn_cast<Var>(lv->host)) return typeOffset(v->v->vtype, lv->off);
  const exp* addr = cast<Mem>(lv->host)->e;
  if (auto p = dyn_cast<TPtr>(unrollType(typeOf(addr)))) return typeOffset(p->base, lv->off);
  Errormsg::s(bug("typeOfLval: Mem on a non-pointer (%a)", Pretty::A(d_exp, addr)));
}

const typ* typeOffset(const typ* base, const offset* off) {
  switch (off->kind) {
    case offset::NoOffset: return base;
    case offset::Index: {
      auto a = dyn_cast<TArray>(unrollType(base));
      if (!a) Errormsg::s(Errormsg::bug("typeOffset: Index on a non-array"));
      return blendAttributes(a->attrs, typeOffset(a->base, cast<Index>(off)->rest));
    }
    case offset::Field: {
      const typ* u = unrollType(base);
      if (u->kind != typ::TComp) Errormsg::s(bug("typeOffset: Field on a non-compound"));
      auto f = cast<Field>(off);
      return blendAttributes(u->attrs, typeOffset(f->fi->ftype, f->rest));
    }
  }
  return base;
}

const typ* typeOfInit(const init* i) {
  if (auto s = dyn_cast<SingleInit>(i)) return typeOf(s->e);
  return cast<CompoundInit>(i)->t;
}

fieldinfo* getCompField(const compinfo* ci, std::string_view name) {
  for (fieldinfo* f : ci->cfields)
    if (f->fname == name) return f;
  throw Errormsg::NotFound();
}

const exp* stripCasts(const exp* e) {
  while (auto c = dyn_cast<CastE>(e)) e = c->e;
  return e;
}

}  // namespace Zop
