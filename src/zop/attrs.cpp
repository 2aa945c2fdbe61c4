// Attribute lists, attribute classes and the attributes of types.
#include "zop/attrs.h"

#include "zop/constants.h"
#include "zop/state.h"
#include "zop/zopint.h"

namespace Zop {

// ---------------------------------------------------------------------------
// Attribute lists

attributes addAttribute(const attribute* a, const attributes& l) {
  // l must be sorted by name, and the result is too. The new attribute goes after existing ones of
  // the same name: adding b(2) to a, b(1), c gives a, b(1), b(2), c.
  attributes out;
  out.reserve(l.size() + 1);
  std::size_t i = 0;
  for (; i < l.size(); ++i) {
    const attribute* cur = l[i];
    // The first larger name ends the search: in a sorted list no equal attribute can follow it.
    if (a->name < cur->name) break;
    // Equal attributes of one name: the list already has it.
    if (equal(cur, a)) return l;
    out.push_back(cur);
  }
  out.push_back(a);
  out.insert(out.end(), l.begin() + static_cast<std::ptrdiff_t>(i), l.end());
  return out;
}

attributes addAttributes(const attributes& a, const attributes& b) {
  // b must be sorted, as addAttribute requires, while a may be in any order. With an empty a, b is
  // returned untouched.
  if (a.empty()) return b;
  attributes acc = b;
  for (const attribute* x : a) acc = addAttribute(x, acc);
  return acc;
}

attributes dropAttribute(std::string_view name, const attributes& l) {
  // Removes every attribute of that name, whatever its parameters, and keeps the order of the
  // rest.
  attributes out;
  out.reserve(l.size());
  for (const attribute* x : l)
    if (x->name != name) out.push_back(x);
  return out;
}

attributes dropAttributes(const std::vector<std::string>& names, const attributes& l) {
  attributes out = l;
  for (const std::string& n : names) out = dropAttribute(n, out);
  return out;
}

attributes filterAttributes(std::string_view name, const attributes& l) {
  attributes out;
  for (const attribute* x : l)
    if (x->name == name) out.push_back(x);
  return out;
}

bool hasAttribute(std::string_view name, const attributes& l) {
  for (const attribute* x : l)
    if (x->name == name) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Attribute classes

std::unordered_map<std::string, attributeClass> attrClassTable;

void initAttributeClasses() {
  // Clearing makes a repeated call start afresh, but it also invalidates pointers that
  // attributeClassOf returned earlier.
  attrClassTable.clear();
  attrClassTable.reserve(64);
  auto add = [](attributeClass c, std::initializer_list<const char*> names) {
    // emplace keeps the first entry, so a name listed twice would stay in its first class.
    for (const char* n : names) attrClassTable.emplace(n, c);
  };
  add(AttrOfName(false), {"section", "constructor", "destructor", "unused", "used", "weak",
                          "no_instrument_function", "alias", "no_check_memory_usage", "exception",
                          "model", "aconst", "__asm__"});
  // The argument true sets the msvc flag, by which separateStorageModifiers recognises storage
  // modifiers.
  add(AttrOfName(true), {"thread", "naked", "dllimport", "dllexport", "selectany", "allocate",
                         "nothrow", "novtable", "property", "noreturn", "uuid", "align"});
  add(AttrOfFunType(false), {"format", "regparm", "longcall", "noinline", "always_inline", "leaf",
                             "artificial", "warn_unused_result", "nonnull"});
  add(AttrOfFunType(true), {"stdcall", "cdecl", "fastcall"});
  add(AttrOfType(), {"const", "volatile", "restrict", "mode"});
}

// Returns null for a name not in the table, which callers treat as "class unknown". The pointer
// leads into the table, so do not keep it across initAttributeClasses.
const attributeClass* attributeClassOf(std::string_view name) {
  auto it = attrClassTable.find(std::string(name));
  return it == attrClassTable.end() ? nullptr : &it->second;
}

// Names missing from the table go to the class dflt. With AttrOfName as dflt, the list const, foo,
// noreturn splits into names foo and noreturn, no function attributes, and const for the type.
// Building with addAttribute leaves each part sorted and without duplicates.
std::tuple<attributes, attributes, attributes> partitionAttributes(attributeClass dflt,
                                                                   const attributes& l) {
  attributes an, af, at;
  for (const attribute* a : l) {
    const attributeClass* c = attributeClassOf(a->name);
    switch ((c ? *c : dflt).kind) {
      case attributeClass::AttrOfName: an = addAttribute(a, an); break;
      case attributeClass::AttrOfFunType: af = addAttribute(a, af); break;
      case attributeClass::AttrOfType: at = addAttribute(a, at); break;
    }
  }
  return {std::move(an), std::move(af), std::move(at)};
}

std::pair<attributes, attributes> separateStorageModifiers(const attributes& l) {
  attributes stom, rest;
  for (const attribute* a : l) {
    const attributeClass* c = attributeClassOf(a->name);
    // An unknown name has a null class and goes to rest.
    bool isStorage = c && c->kind == attributeClass::AttrOfName && c->msvc;
    (isStorage ? stom : rest).push_back(a);
  }
  if (opts.msvcMode) {
    // The reference lets the loop replace the list's pointers; the original attribute objects,
    // which other lists may share, stay as they were. dllimport becomes declspec(dllimport), its
    // own parameters moving inside.
    for (const attribute*& a : stom)
      a = mk<attribute>("declspec", std::vector<const attrparam*>{mk<ACons>(a->name, a->params)});
  }
  return {std::move(stom), std::move(rest)};
}

// ---------------------------------------------------------------------------
// Names

bool startsWith(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The size test must come first: without it the subtraction would wrap around for an s shorter
// than the suffix.
bool endsWith(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Both ends must carry the underscores: "__const__" gives "const", while "__x" comes back
// unchanged.
std::string stripUnderscores(std::string_view s) {
  // "__" and "___" start and end with "__" only by overlapping; they are
  // left as they are rather than shrunk to something odd.
  if (s.size() >= 4 && startsWith("__", s) && endsWith("__", s))
    return std::string(s.substr(2, s.size() - 4));
  return std::string(s);
}

// ---------------------------------------------------------------------------
// Attributes of types

attributes typeAttrs(const typ* t) {
  switch (t->kind) {
    case typ::TNamed: return addAttributes(t->attrs, typeAttrs(cast<TNamed>(t)->ti->ttype));
    case typ::TComp: return addAttributes(cast<TComp>(t)->ci->cattr, t->attrs);
    case typ::TEnum: return addAttributes(cast<TEnum>(t)->ei->eattr, t->attrs);
    default: return t->attrs;
  }
}

// Builds a new type node with a in place of the old attributes; nothing is merged. Parts such as
// the base type, ti, ci and ei are shared with t, so attributes stored there remain in force.
const typ* setTypeAttrs(const typ* t, attributes a) {
  switch (t->kind) {
    case typ::TVoid: return mk<TVoid>(std::move(a));
    case typ::TInt: return mk<TInt>(cast<TInt>(t)->ik, std::move(a));
    case typ::TFloat: return mk<TFloat>(cast<TFloat>(t)->fk, std::move(a));
    case typ::TPtr: return mk<TPtr>(cast<TPtr>(t)->base, std::move(a));
    case typ::TArray: {
      auto at = cast<TArray>(t);
      return mk<TArray>(at->base, at->len, std::move(a));
    }
    case typ::TFun: {
      auto ft = cast<TFun>(t);
      return mk<TFun>(ft->ret, ft->args, ft->isva, std::move(a));
    }
    case typ::TNamed: return mk<TNamed>(cast<TNamed>(t)->ti, std::move(a));
    case typ::TComp: return mk<TComp>(cast<TComp>(t)->ci, std::move(a));
    case typ::TEnum: return mk<TEnum>(cast<TEnum>(t)->ei, std::move(a));
    case typ::TBuiltin_va_list: return mk<TBuiltin_va_list>(std::move(a));
  }
  return t;
}

const typ* typeAddAttributes(const attributes& a, const typ* t) {
  // With nothing to add the same pointer comes back, and no new type is made.
  if (a.empty()) return t;
  return setTypeAttrs(t, addAttributes(a, t->attrs));
}

const typ* typeRemoveAttributes(const std::vector<std::string>& names, const typ* t) {
  // Works on the outermost attributes alone: a const that comes from a typedef's target is still
  // reported by typeAttrs afterwards.
  return setTypeAttrs(t, dropAttributes(names, t->attrs));
}

const typ* blendAttributes(const attributes& base, const typ* t) {
  if (base.empty()) return t;
  // Only the type class is passed on. Given const and unused, t gets const; names missing from the
  // table count as name attributes here and are dropped.
  auto [an, af, at] = partitionAttributes(AttrOfName(false), base);
  (void)an;
  (void)af;
  return typeAddAttributes(at, t);
}

std::function<const typ*(const typ*)> blendAttributes(const attributes& base) {
  // base is captured by value, so the returned function stays usable after the caller's list is
  // gone.
  return [base](const typ* t) { return blendAttributes(base, t); };
}

const typ* decayedArrayType(const typ* elem, const attributes& a) {
  if (a.empty()) return mk<TPtr>(elem);
  // Type attributes of the array describe its elements, so they move to the pointed-to type and
  // the others stay on the pointer. For int elements with const and unused, the result is an
  // unused pointer to const int.
  auto [an, af, at] = partitionAttributes(AttrOfName(false), a);
  if (at.empty()) return mk<TPtr>(elem, a);
  return mk<TPtr>(typeAddAttributes(at, elem), addAttributes(an, af));
}

// ---------------------------------------------------------------------------
// Expressions as attribute parameters

const attrparam* expToAttrParam(const exp* e) {
  // A case that finds no matching form breaks out to the throw at the end. In a nested expression
  // the exception carries the innermost part that failed, not the whole.
  switch (e->kind) {
    case exp::Const: {
      auto c = dyn_cast<CInt64>(cast<Const>(e)->c);
      if (!c) break;
      // The wrapped value is what the attribute means; the report is not.
      auto [v, trunc] = truncateZopint(c->ik, Zopint::zopint_of_int64(c->value));
      (void)trunc;
      // AInt is built from an int, so a value outside that range is refused rather than cut off.
      if (!Zopint::is_int_zopint(v)) break;
      return mk<AInt>(Zopint::int_of_zopint(v));
    }
    case exp::Lval: {
      const lval* lv = cast<Lval>(e)->lv;
      auto v = dyn_cast<Var>(lv->host);
      // Only a plain variable has a form here, as a bare name without parameters; a member, an
      // element or a dereference is rejected.
      if (!v || lv->off->kind != offset::NoOffset) break;
      return mk<ACons>(v->v->vname);
    }
    case exp::SizeOf: return mk<ASizeOf>(cast<SizeOf>(e)->t);
    case exp::SizeOfE: return mk<ASizeOfE>(expToAttrParam(cast<SizeOfE>(e)->e));
    case exp::UnOp: {
      auto u = cast<UnOp>(e);
      return mk<AUnOp>(u->op, expToAttrParam(u->e));
    }
    case exp::BinOp: {
      auto b = cast<BinOp>(e);
      // The right operand first: when both fail, the right one is reported.
      const attrparam* a2 = expToAttrParam(b->e2);
      const attrparam* a1 = expToAttrParam(b->e1);
      return mk<ABinOp>(b->op, a1, a2);
    }
    default: break;
  }
  throw NotAnAttrParam(e);
}

}  // namespace Zop
