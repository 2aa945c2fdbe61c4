// Declarators: a declarator applied to a base type, parameters of
// prototypes, type names, the varinfo of a declared name, and local arrays of
// variable length.
//
// A declarator is a chain of layers around the name. The walk goes down the
// chain from the outside, each layer building on the type made so far, and
// comes back up for the layers that finish after their inner part (attribute
// placement): both directions are loops, so a declarator of any length costs
// no stack. The type it builds is nested as deep as the declarator, and
// later passes walk types recursively, so a declarator deeper than the
// intermediate language accepts is refused with a located error.

#include <deque>

#include "frontend/cabs2zop/elab.h"
#include "zop/limits.h"

namespace Cabs2zop {

using namespace Zop;

namespace {

// "cps" written before a function's name lands on the return type (or on
// what it points to); it marks the function, and left there it would
// travel with every value the function returns: into temporaries, into the
// promoted selector of a switch and from there onto its case labels. It
// moves to the function type's own attributes. A function type nested in
// the return type keeps its own mark.
attributes takeCpsMark(const typ*& ret) {
  std::vector<const typ*> chain;  // pointers and arrays, outermost first
  const typ* t = ret;
  bool found = false;
  for (;;) {
    found = found || hasAttribute("cps", t->attrs);
    if (auto p = dyn_cast<TPtr>(t)) { chain.push_back(t); t = p->base; continue; }
    if (auto at = dyn_cast<TArray>(t)) { chain.push_back(t); t = at->base; continue; }
    break;
  }
  if (!found) return {};
  auto drop = [](const typ* u) { return hasAttribute("cps", u->attrs) ? typeRemoveAttributes({"cps"}, u) : u; };
  // typeRemoveAttributes works on a type's own attributes; rebuild the
  // chain from the inside.
  const typ* r = isa<TFun>(t) ? t : drop(t);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const typ* c = *it;
    attributes a = hasAttribute("cps", c->attrs) ? dropAttribute("cps", c->attrs) : c->attrs;
    if (isa<TPtr>(c)) r = mk<TPtr>(r, a);
    else r = mk<TArray>(r, cast<TArray>(c)->len, a);
  }
  ret = r;
  return {mk<Attr>("cps")};
}

const typ* turnArrayIntoPointer(const typ* elem, const exp* len, const attributes& a) {
  const typ* p = decayedArrayType(elem, a);
  if (!len) return p;
  try {
    return setTypeAttrs(p, addAttribute(mk<Attr>("arraylen", std::vector<const attrparam*>{expToAttrParam(len)}),
                                        p->attrs));
  } catch (const NotAnAttrParam&) {
    Zop::warn("Cannot represent the length of array as an attribute");
    return p;
  }
}

// Drops an old-style variadic last parameter; sets isva when it does.
std::vector<Cabs::single_name> doLast(const std::vector<Cabs::single_name>& params, bool& isva) {
  const Cabs::single_name& last = params.back();
  bool drop = false;
  if (last.spec.size() == 1 && last.nm.attrs.empty() && Cabs::isa<Cabs::JUSTBASE>(last.nm.decl))
    if (auto st = Cabs::dyn_cast<Cabs::SpecType>(last.spec[0]))
      if (auto tn = Cabs::dyn_cast<Cabs::Tnamed>(st->ts))
        drop = isOldStyleVarArgTypeName(tn->name) && isOldStyleVarArgName(last.nm.name);
  if (!drop) return params;
  isva = true;
  return std::vector<Cabs::single_name>(params.begin(), params.end() - 1);
}

varinfo* doOneArg(const Cabs::single_name& p) {
  specResult sr = doSpecList(p.nm.name, p.spec);
  varinfo* vi = makeVarInfoCabs(true, false, convLoc(p.nm.loc), sr, p.nm);
  addLocalToEnv(vi->vname, envEntry::Var(vi));
  return vi;
}

// Parameter types as C adjusts them. Transparent-union parameters are
// recorded for the function being defined only when `record` is set: the
// prototype directly around the declared name, not one nested in a
// parameter.
void fixupArgumentTypes(const std::vector<varinfo*>& params, bool record) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    varinfo* v = params[i];
    const typ* u = unrollType(v->vtype);
    if (auto a = dyn_cast<TArray>(v->vtype)) {
      // Written as an array here: the qualifiers inside its brackets
      // qualify the pointer it becomes (int a[const 2] is int *const a).
      attributes quals, rest;
      for (const attribute* at : a->attrs)
        (at->name == "const" || at->name == "volatile" || at->name == "restrict" ? quals : rest).push_back(at);
      v->vtype = typeAddAttributes(quals, turnArrayIntoPointer(a->base, a->len, rest));
    } else if (auto a = dyn_cast<TArray>(u)) {
      v->vtype = turnArrayIntoPointer(a->base, a->len, a->attrs);
    } else if (isa<TFun>(u)) {
      v->vtype = mk<TPtr>(v->vtype);
    } else if (isa<TComp>(u)) {
      if (fieldinfo* f = isTransparentUnion(v->vtype)) {
        if (record) cx().fn.unionParamFixups.emplace_back(static_cast<int>(i), v->vtype);
        v->vtype = f->ftype;
      }
    }
  }
}

bool aroundTheName(const Cabs::decl_type* d) {
  while (auto p = Cabs::dyn_cast<Cabs::PARENDECL>(d)) d = p->inner;
  return Cabs::isa<Cabs::JUSTBASE>(d);
}

// A pointer whose target is written directly as a function type.
const TFun* pointedFunction(const typ* u) {
  auto p = dyn_cast<TPtr>(u);
  return p ? dyn_cast<TFun>(p->base) : nullptr;
}

// What a layer still has to do once its inner part is built.
struct Pending {
  const Cabs::decl_type* layer;
  attributes n1, f1, n2, f2, t2;  // PARENDECL: prefix name/fun, suffix name/fun/type; PTR: n1, f1
  bool placed = false;
};

}  // namespace

namespace {

// The words of a declarator made only of pointers, parentheses and arrays of
// no length, none with attributes, after the base type's identity; the
// number of its layers in `layers`. False for any other declarator.
// Appends the words of a declarator's plain layers (pointers, parentheses and
// arrays of no length, none with attributes) to `key`, counting them in
// `layers`; false at the first layer of any other kind.
bool appendPlainLayers(const Cabs::decl_type* dt, std::vector<std::uintptr_t>& key, int& layers) {
  layers = 0;
  for (const Cabs::decl_type* d = dt;; ++layers) {
    switch (d->kind) {
      case Cabs::decl_type::JUSTBASE: return true;
      case Cabs::decl_type::PTR: {
        // Qualifiers of the pointer are plain too (char const * const):
        // they make type attributes and read nothing.
        auto p = Cabs::cast<Cabs::PTR>(d);
        for (const Cabs::attribute& a : p->attrs) {
          if (!a.args.empty()) return false;
          if (a.name == "const")
            key.push_back(0xe01);
          else if (a.name == "volatile")
            key.push_back(0xe02);
          else if (a.name == "restrict")
            key.push_back(0xe03);
          else
            return false;
        }
        key.push_back(0x800);
        d = p->inner;
        break;
      }
      case Cabs::decl_type::PARENDECL: {
        auto p = Cabs::cast<Cabs::PARENDECL>(d);
        if (!p->before.empty() || !p->after.empty()) return false;
        key.push_back(0x900);
        d = p->inner;
        break;
      }
      case Cabs::decl_type::ARRAY: {
        auto a = Cabs::cast<Cabs::ARRAY>(d);
        if (!a->attrs.empty() || !Cabs::isa<Cabs::NOTHING>(a->size)) return false;
        key.push_back(0xa00);
        d = a->inner;
        break;
      }
      case Cabs::decl_type::PROTO: return false;
    }
  }
}

bool plainDeclaratorKey(const typ* bt, const Cabs::decl_type* dt, std::vector<std::uintptr_t>& key, int& layers) {
  key.clear();
  key.push_back(reinterpret_cast<std::uintptr_t>(bt));
  key.push_back(opts.msvcMode);
  return appendPlainLayers(dt, key, layers);
}

std::pair<const typ*, attributes> elaborateDeclarator(attributeClass nameKind, bool varSizeArraysAllowed, const typ* bt,
                                                      const Cabs::decl_type* dt);

}  // namespace

// Most declared names are a base type under a few plain layers (int i,
// char *p, struct s *q): what such a declarator makes depends only on the
// base type and the layers, and is made once per pair and shared.
std::pair<const typ*, attributes> doType(attributeClass nameKind, bool varSizeArraysAllowed, const typ* bt,
                                         const Cabs::decl_type* dt) {
  Context& c = cx();
  int layers = 0;
  if (!plainDeclaratorKey(bt, dt, c.declaratorKey, layers) || c.declDepth + layers > maxExpDepth)
    return elaborateDeclarator(nameKind, varSizeArraysAllowed, bt, dt);
  if (auto it = c.plainDeclarators.find(c.declaratorKey); it != c.plainDeclarators.end()) return {it->second, {}};
  std::vector<std::uintptr_t> key = c.declaratorKey;
  auto r = elaborateDeclarator(nameKind, varSizeArraysAllowed, bt, dt);
  c.plainDeclarators.emplace(std::move(key), r.first);
  return r;
}

namespace {

std::pair<const typ*, attributes> elaborateDeclarator(attributeClass nameKind, bool varSizeArraysAllowed, const typ* bt,
                                                      const Cabs::decl_type* dt) {
  Context& c = cx();
  Util::ScopedValue nesting(c.doTypeNesting, c.doTypeNesting + 1);
  Util::ScopedValue depth(c.declDepth);
  // Declarators are elaborated by the ten thousand: each level of nesting
  // (a prototype's parameters nest one) keeps its list of layers between
  // calls instead of allocating one per call.
  static std::deque<std::vector<Pending>> pendingByNesting;  // growing keeps the lists in place
  if (pendingByNesting.size() < static_cast<std::size_t>(c.doTypeNesting)) pendingByNesting.resize(c.doTypeNesting);
  std::vector<Pending>& pending = pendingByNesting[c.doTypeNesting - 1];
  pending.clear();
  const Cabs::decl_type* d = dt;
  while (!Cabs::isa<Cabs::JUSTBASE>(d)) {
    if (++c.declDepth > maxExpDepth)
      Errormsg::s(Zop::error("Declarator nested more than %d levels deep", maxExpDepth));
    switch (d->kind) {
      case Cabs::decl_type::PARENDECL: {
        auto p = Cabs::cast<Cabs::PARENDECL>(d);
        auto [n1, f1, t1] = partitionAttributes(AttrOfType(), doAttributes(p->before));
        auto [n2, f2, t2] = partitionAttributes(nameKind, doAttributes(p->after));
        Pending pe{d, std::move(n1), std::move(f1), std::move(n2), std::move(f2), std::move(t2)};
        bool baseIsFun = isFunctionType(bt);
        bt = cabsTypeAddAttributes(t1, bt);
        if (baseIsFun) {
          bt = cabsTypeAddAttributes(pe.f1, bt);
          pe.placed = true;
        }
        pending.push_back(std::move(pe));
        d = p->inner;
        break;
      }
      case Cabs::decl_type::PTR: {
        auto p = Cabs::cast<Cabs::PTR>(d);
        auto [n1, f1, t1] = partitionAttributes(AttrOfType(), doAttributes(p->attrs));
        pending.push_back(Pending{d, std::move(n1), std::move(f1), {}, {}, {}});
        bt = mk<TPtr>(bt, t1);
        d = p->inner;
        break;
      }
      case Cabs::decl_type::ARRAY: {
        auto a = Cabs::cast<Cabs::ARRAY>(d);
        const exp* len = nullptr;
        if (!Cabs::isa<Cabs::NOTHING>(a->size)) {
          len = doPureExp(a->size);
          if (!isIntegralType(typeOf(len)))
            Errormsg::s(Zop::error("Array length %a does not have an integral type.", d_exp(len)));
          if (!varSizeArraysAllowed) {
            const exp* f = constFold(true, len);
            if (const CInt64* ci = intConstOf(f)) {
              if (truncateInteger64(ci->ik, ci->value).first < 0) Errormsg::s(Zop::error("Length of array is negative"));
            } else if (isConstant(f)) {
              Zop::warn("Unable to do constant-folding on array length %a.  Some ZOP operations on this array may fail.",
                        d_exp(f));
            } else {
              Errormsg::s(Zop::error("Length of array is not a constant: %a", d_exp(f)));
            }
          }
        }
        // A type made in a function may be printed at file level (a local
        // struct, a block typedef): a constant length that reads a local
        // (sizeof q) is kept as its value, or the local would have to be
        // declared there.
        if (len && !isAtTopLevel() && mentionsLocal(len))
          if (const exp* f = constFold(true, len); intConstOf(f)) len = f;
        bt = mk<TArray>(bt, len, doAttributes(a->attrs));
        d = a->inner;
        break;
      }
      case Cabs::decl_type::PROTO: {
        auto p = Cabs::cast<Cabs::PROTO>(d);
        bool isva = p->variadic;
        enterScope();
        std::vector<Cabs::single_name> params = p->params;
        if (!params.empty() && opts.msvcMode == !isva) params = doLast(params, isva);
        std::vector<varinfo*> formals;
        formals.reserve(params.size());
        for (const Cabs::single_name& sn : params) formals.push_back(doOneArg(sn));
        std::optional<std::vector<funarg>> args;
        bool justVoid = formals.size() == 1 && isVoidType(formals[0]->vtype);
        exitScope();
        if (!formals.empty()) {
          args.emplace();
          if (!justVoid) {
            fixupArgumentTypes(formals, c.doTypeNesting == 1 && aroundTheName(p->result));
            for (varinfo* v : formals) args->push_back(funarg{v->vname, v->vtype, v->vattr});
          }
        }
        const typ* ret = bt;
        if (auto arr = dyn_cast<TArray>(unrollType(bt))) ret = turnArrayIntoPointer(arr->base, arr->len, arr->attrs);
        attributes fnAttrs = takeCpsMark(ret);
        bt = mk<TFun>(ret, std::move(args), isva, std::move(fnAttrs));
        d = p->result;
        break;
      }
      case Cabs::decl_type::JUSTBASE: break;
    }
  }
  // Back up the chain, innermost layer first.
  const typ* t = bt;
  attributes nattr;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    Pending& pe = *it;
    const typ* u = unrollType(t);
    if (Cabs::isa<Cabs::PARENDECL>(pe.layer)) {
      t = cabsTypeAddAttributes(pe.t2, t);
      u = unrollType(t);
      attributes f1 = pe.placed ? attributes{} : pe.f1;
      if (const TFun* fn = pointedFunction(u); fn && !opts.msvcMode) {
        t = mk<TPtr>(cabsTypeAddAttributes(pe.f2, cabsTypeAddAttributes(f1, fn)), u->attrs);
      } else if (isa<TFun>(u)) {
        t = cabsTypeAddAttributes(pe.f2, cabsTypeAddAttributes(f1, t));
      } else if (!f1.empty()) {
        Errormsg::s(Zop::error("Invalid position for (prefix) function type attributes:%a", d_attrlist(f1)));
      } else if (!pe.f2.empty()) {
        Errormsg::s(Zop::error("Invalid position for (post) function type attributes:%a", d_attrlist(pe.f2)));
      }
      nattr = cabsAddAttributes(pe.n1, cabsAddAttributes(pe.n2, nattr));
    } else {
      if (const TFun* fn = pointedFunction(u)) {
        t = mk<TPtr>(cabsTypeAddAttributes(pe.f1, fn), u->attrs);
      } else if (isa<TFun>(u)) {
        t = cabsTypeAddAttributes(pe.f1, t);
      } else if (!pe.f1.empty()) {
        Errormsg::s(Zop::error("Invalid position for function type attributes:%a", d_attrlist(pe.f1)));
      }
      nattr = cabsAddAttributes(pe.n1, nattr);
    }
  }
  return {t, nattr};
}

}  // namespace

namespace {

// The spelling of a type name whose elaboration reads nothing but the
// bindings of typedef names and tags and makes nothing new (keywords,
// qualifiers, typedef names, struct, union and enum tags without members or
// attributes; pointers, parentheses and arrays of no length without
// attributes), as words in `key`; false for any other.
bool plainTypeNameKey(const Cabs::specifier& spec, const Cabs::decl_type* dt, std::vector<std::uintptr_t>& key) {
  int layers;
  if (!plainSpecifierKey(spec, false, key) || !appendPlainLayers(dt, key, layers)) return false;
  key.push_back(0x700);
  return true;
}

const typ* elaborateTypeName(const Cabs::specifier& spec, const Cabs::decl_type* dt) {
  specResult sr = doSpecList("", spec);
  if (sr.sto != NoStorage || sr.isinline) Errormsg::s(Zop::error("Storage or inline specifier in type only"));
  // The declarator wrapped with the specifiers' attributes is read only by
  // doType: it lives on the stack, not in the parse arena, which keeps
  // what elaboration makes until the end of the file (a cast makes one).
  const Cabs::PARENDECL whole(sr.attrs, dt, Cabs::attributes{});
  auto [t, nattr] = doType(AttrOfType(), false, sr.bt, &whole);
  if (!nattr.empty()) Errormsg::s(Zop::error("Name attributes in only_type: %a", d_attrlist(nattr)));
  return t;
}

}  // namespace

// Casts are many and most spell a handful of types ((char *) p, (size_t) n):
// a plain type name is elaborated once per spelling while the typedef names
// and tags it reads keep their bindings, and the type made then is shared.
const typ* doOnlyType(const Cabs::specifier& spec, const Cabs::decl_type* dt, bool* shared) {
  Context& c = cx();
  bool plain = plainTypeNameKey(spec, dt, c.typeNameKey);
  if (shared) *shared = plain;
  if (!plain) return elaborateTypeName(spec, dt);
  std::uint64_t generation = c.environment.typeGeneration();
  if (auto it = c.typeNames.find(c.typeNameKey); it != c.typeNames.end() && it->second.generation == generation)
    return it->second.t;
  std::vector<std::uintptr_t> key = c.typeNameKey;
  const typ* t = elaborateTypeName(spec, dt);
  // Elaborating a plain type name binds nothing; the generation is read
  // again all the same, so that a binding made on the way is never missed.
  if (c.environment.typeGeneration() == generation) c.typeNames[std::move(key)] = Context::typeNameEntry{generation, t};
  return t;
}

varinfo* makeVarInfoCabs(bool isFormal, bool isGlobal, location ldecl, const specResult& spec, const Cabs::name& n) {
  const Cabs::PARENDECL whole(spec.attrs, n.decl, n.attrs);
  auto [t, nattr] = doType(AttrOfName(false), isFormal, spec.bt, &whole);
  return makeVarInfoOfType(isFormal, isGlobal, ldecl, spec, n, t, nattr);
}

varinfo* makeVarInfoOfType(bool isFormal, bool isGlobal, location ldecl, const specResult& spec, const Cabs::name& n,
                           const typ* t, const attributes& nattr) {
  if (spec.isinline && !isFunctionType(t)) Zop::error("inline for a non-function: %s", n.name);
  const typ* stored = isGlobal || isFormal || spec.sto == Static ? t : stripConstLocalType(t);
  varinfo* vi = makeVarinfo(isGlobal, n.name, nullptr, stored);
  vi->vtype = stored;
  vi->vstorage = spec.sto;
  vi->vattr = nattr;
  vi->vloc = ldecl;
  return vi;
}

std::optional<varSizeArray> isVariableSizedArray(const Cabs::decl_type* dt) {
  std::vector<const Cabs::decl_type*> chain;
  for (const Cabs::decl_type* d = dt; !Cabs::isa<Cabs::JUSTBASE>(d);) {
    chain.push_back(d);
    switch (d->kind) {
      case Cabs::decl_type::PARENDECL: d = Cabs::cast<Cabs::PARENDECL>(d)->inner; break;
      case Cabs::decl_type::PTR: d = Cabs::cast<Cabs::PTR>(d)->inner; break;
      case Cabs::decl_type::ARRAY: d = Cabs::cast<Cabs::ARRAY>(d)->inner; break;
      case Cabs::decl_type::PROTO: d = Cabs::cast<Cabs::PROTO>(d)->result; break;
      default: break;
    }
  }
  if (chain.empty()) return std::nullopt;
  auto a = Cabs::dyn_cast<Cabs::ARRAY>(chain.back());
  if (!a || Cabs::isa<Cabs::NOTHING>(a->size)) return std::nullopt;
  expResult r = doExp(true, a->size, resultAction::Value(intType));
  if (!isNotEmpty(r.c) && isConstant(r.e)) return std::nullopt;
  // Rebuild the chain around the pointer that replaces the array.
  const Cabs::decl_type* inner = Cabs::mk<Cabs::PTR>(a->attrs, Cabs::justBase());
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    const Cabs::decl_type* d = chain[i];
    switch (d->kind) {
      case Cabs::decl_type::PARENDECL: {
        auto p = Cabs::cast<Cabs::PARENDECL>(d);
        inner = Cabs::mk<Cabs::PARENDECL>(p->before, inner, p->after);
        break;
      }
      case Cabs::decl_type::PTR: inner = Cabs::mk<Cabs::PTR>(Cabs::cast<Cabs::PTR>(d)->attrs, inner); break;
      case Cabs::decl_type::ARRAY: {
        auto x = Cabs::cast<Cabs::ARRAY>(d);
        inner = Cabs::mk<Cabs::ARRAY>(inner, x->attrs, x->size);
        break;
      }
      case Cabs::decl_type::PROTO: {
        auto p = Cabs::cast<Cabs::PROTO>(d);
        inner = Cabs::mk<Cabs::PROTO>(inner, p->params, p->variadic);
        break;
      }
      default: break;
    }
  }
  return varSizeArray{inner, std::move(r.c), r.e};
}

}  // namespace Cabs2zop
