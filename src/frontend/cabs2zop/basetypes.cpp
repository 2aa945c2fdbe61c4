// Type specifiers: the words before the declarators into a base type, a
// storage class, an inline flag and the attributes still to apply; struct,
// union and enum definitions and their members.

#include <algorithm>

#include "frontend/cabs2zop/elab.h"
#include "frontend/cabshelper.h"

namespace Cabs2zop {

using namespace Zop;
using Zopint::zopint;

namespace {

int rank(const Cabs::typeSpecifier* t) {
  switch (t->kind) {
    case Cabs::typeSpecifier::Tvoid: return 0;
    case Cabs::typeSpecifier::Tsigned: return 1;
    case Cabs::typeSpecifier::Tunsigned: return 2;
    case Cabs::typeSpecifier::Tchar: return 3;
    case Cabs::typeSpecifier::Tshort: return 4;
    case Cabs::typeSpecifier::Tlong: return 5;
    case Cabs::typeSpecifier::Tint: return 6;
    case Cabs::typeSpecifier::Tint64: return 7;
    case Cabs::typeSpecifier::Tfloat: return 8;
    case Cabs::typeSpecifier::Tdouble: return 9;
    default: return 10;
  }
}

// The accepted keyword sequences, in sorted order, as one letter per word.
const typ* keywordType(const std::string& key) {
  struct Row {
    const char* key;
    int kind;  // ikind, or 100 + fkind, or 200 void, 201 size_t
  };
  // v void, s signed, u unsigned, c char, h short, l long, i int, 6 __int64,
  // f float, d double, b _Bool, z size_t
  static const Row rows[] = {
      {"", IInt},         {"i", IInt},          {"s", IInt},         {"si", IInt},        {"v", 200},
      {"c", IChar},       {"sc", ISChar},       {"uc", IUChar},      {"b", IBool},        {"h", IShort},
      {"hi", IShort},     {"sh", IShort},       {"shi", IShort},     {"uh", IUShort},     {"uhi", IUShort},
      {"u", IUInt},       {"ui", IUInt},        {"l", ILong},        {"li", ILong},       {"sl", ILong},
      {"sli", ILong},     {"ul", IULong},       {"uli", IULong},     {"ll", ILongLong},   {"lli", ILongLong},
      {"sll", ILongLong}, {"slli", ILongLong},  {"6", ILongLong},    {"s6", ILongLong},   {"ull", IULongLong},
      {"ulli", IULongLong}, {"u6", IULongLong}, {"f", 100 + FFloat}, {"d", 100 + FDouble}, {"ld", 100 + FLongDouble},
      {"z", 201},
  };
  // Every declaration and parameter spells one of these: each kind's type
  // is made once per run of the nodes and shared, as types are immutable.
  static const typ* made[IULongLong + 1 + FLongDouble + 1 + 1] = {};
  static std::uint64_t seen = 0;
  if (stale(seen)) std::fill(std::begin(made), std::end(made), nullptr);
  for (const Row& r : rows)
    if (key == r.key) {
      if (r.kind == 201) return sizeofType;
      std::size_t slot = r.kind == 200 ? IULongLong + 1 + FLongDouble + 1
                         : r.kind >= 100 ? IULongLong + 1 + static_cast<std::size_t>(r.kind - 100)
                                         : static_cast<std::size_t>(r.kind);
      const typ*& t = made[slot];
      if (!t) {
        if (r.kind == 200) t = mk<TVoid>();
        else if (r.kind >= 100) t = mk<TFloat>(static_cast<fkind>(r.kind - 100));
        else t = mk<TInt>(static_cast<ikind>(r.kind));
      }
      return t;
    }
  return nullptr;
}

// gcc's _FloatN and _FloatNx keywords, which glibc's headers use in
// declarations once _GNU_SOURCE is on. Those laid out as a C floating type
// are that type. _Float128 (and __float128) has an arithmetic the
// intermediate language lacks: it stands for an opaque 16-byte value,
// 16-aligned, that declarations, pointers and copies may carry and that
// prints by its keyword; arithmetic on it or a conversion of it is refused
// as for a struct, never done in the wrong precision.
const typ* floatNType(const std::string& n) {
  if (n == "_Float32") return mk<TFloat>(FFloat);
  if (n == "_Float64" || n == "_Float32x") return mk<TFloat>(FDouble);
  if (n == "_Float64x") return mk<TFloat>(FLongDouble);
  if (n != "_Float128" && n != "__float128") return nullptr;
  Context& c = cx();
  if (!c.float128) {
    compinfo* ci = mkCompInfo(
        true, "__zop_float128",
        [](compinfo*) {
          return std::vector<fieldDesc>{fieldDesc("__bytes", mk<TArray>(mk<TInt>(IUChar), integer(16)))};
        },
        {mk<Attr>("aligned", std::vector<const attrparam*>{mk<AInt>(16)})});
    ci->cdefined = true;
    typeinfo* ti = mk<typeinfo>();
    ti->tname = "_Float128";
    ti->ttype = mk<TComp>(ci);
    c.float128 = mk<TNamed>(ti);
  }
  return c.float128;
}

char letter(const Cabs::typeSpecifier* t) {
  switch (t->kind) {
    case Cabs::typeSpecifier::Tvoid: return 'v';
    case Cabs::typeSpecifier::Tsigned: return 's';
    case Cabs::typeSpecifier::Tunsigned: return 'u';
    case Cabs::typeSpecifier::Tchar: return 'c';
    case Cabs::typeSpecifier::Tshort: return 'h';
    case Cabs::typeSpecifier::Tlong: return 'l';
    case Cabs::typeSpecifier::Tint: return 'i';
    case Cabs::typeSpecifier::Tint64: return '6';
    case Cabs::typeSpecifier::Tfloat: return 'f';
    case Cabs::typeSpecifier::Tdouble: return 'd';
    case Cabs::typeSpecifier::Tbool: return 'b';
    case Cabs::typeSpecifier::Tsizet: return 'z';
    default: return '?';
  }
}

// The enumeration being defined: the bounds of its values and the kind
// they need.
struct EnumBounds {
  zopint smallest;
  zopint largest;

  ikind update(const zopint& k) {
    if (compare_zopint(k, smallest) < 0) smallest = k;
    if (compare_zopint(k, largest) > 0) largest = k;
    if (opts.msvcMode) return IInt;
    for (ikind c : {IInt, IUInt, ILong, IULong, ILongLong})
      if (truncateZopint(c, k).second == Zopint::TruncNone) return c;
    return IULongLong;
  }

  ikind finalKind(const attributes& eattr) const {
    bool u = compare_zopint(smallest, Zopint::zero_zopint) >= 0;
    ikind k1 = intKindForValue(smallest, !u ? false : true);
    ikind k2 = intKindForValue(largest, u);
    ikind k = bytesSizeOfInt(k1) > bytesSizeOfInt(k2) ? k1 : k2;
    if (bytesSizeOfInt(k) < bytesSizeOfInt(IInt) && filterAttributes("packed", eattr).empty())
      k = u ? IUInt : IInt;
    return k;
  }
};

const typ* doEnumDef(const Cabs::Tenum* te, const std::string& suggested, Cabs::attributes& attrList,
                     const std::function<Cabs::attributes()>& getTypeAttrs) {
  std::string tag = te->tag.empty() ? anonStructName("enum", suggested) : te->tag.str();
  // Structs, unions and enums share one namespace of tags at file level,
  // where every local tag ends up: their renaming draws on one table.
  std::string fresh = newAlphaName(true, "tag", tag).first;
  enuminfo* ei = createEnumInfo(fresh).first;
  Cabs::attributes all = te->attrs;
  Cabs::attributes ta = getTypeAttrs();
  all.insert(all.end(), ta.begin(), ta.end());
  ei->eattr = doAttributes(all);
  (void)attrList;
  const typ* res = mk<TEnum>(ei);
  EnumBounds bounds;
  std::vector<enumitem> items;
  std::vector<zopint> itemValues;
  items.reserve(te->items->size());
  const exp* running = zeroExp;
  zopint runningValue = Zopint::zero_zopint;
  for (const Cabs::enum_item& it : *te->items) {
    const exp* value;
    zopint k;
    if (Cabs::isa<Cabs::NOTHING>(it.value)) {
      // An item without a value is counted too: it can need a wider kind.
      k = runningValue;
      ikind kind = bounds.update(k);
      value = opts.lowerConstants ? kintegerZopint(kind, k) : running;
    } else {
      const exp* x = getIntConstExp(it.value);
      auto v = getInteger(constFold(true, x));
      if (!v) Errormsg::s(Zop::error("Constant initializer %a not an integer", d_exp(x)));
      k = *v;
      ikind kind = bounds.update(k);
      value = opts.lowerConstants ? kintegerZopint(kind, k) : x;
    }
    // A use prints the enumerator's own name, renamed where it hides
    // another of the same name.
    std::string itemName = newAlphaName(true, "", it.name).first;
    addLocalToEnv(it.name, envEntry::Enum(value, res, itemName));
    items.push_back(enumitem{std::move(itemName), value, convLoc(it.loc)});
    itemValues.push_back(k);
    // The next value as an expression is wanted only where constants stay
    // as written; lowered, the next item is made from its number.
    if (!opts.lowerConstants) running = constFold(false, increm(value, 1));
    runningValue = Zopint::add_zopint(k, Zopint::one_zopint);
  }
  ei->eitems = std::move(items);
  if (!opts.msvcMode) ei->ekind = bounds.finalKind(ei->eattr);
  // An enumerator that int cannot hold has the type of its enumeration,
  // known only now: its value and its binding are given that kind.
  if (!opts.msvcMode && bytesSizeOfInt(ei->ekind) > bytesSizeOfInt(IInt)) {
    Context& c = cx();
    for (std::size_t i = 0; i < ei->eitems.size(); ++i) {
      if (fitsInInt(IInt, itemValues[i])) continue;
      const Cabs::enum_item& it = (*te->items)[i];
      enumitem& item = ei->eitems[i];
      const exp* value = opts.lowerConstants ? kintegerZopint(ei->ekind, itemValues[i])
                                             : mkCastT(item.value, typeOf(item.value), mk<TInt>(ei->ekind));
      item.value = value;
      const EnvTable::binding* b = c.environment.find(it.name);
      if (!b || b->entry.kind != envEntry::EnumEntry) continue;
      location l = b->loc;
      c.environment.remove(it.name);
      c.environment.add(it.name, envEntry::Enum(value, res, item.name), l);
    }
  }
  addLocalToEnv(kindPlusName("enum", tag), envEntry::Type(res));
  cabsPushGlobal(mk<GEnumDef>(ei, currentLoc));
  return res;
}

const typ* typeofExp(const Cabs::expression* e) {
  expResult r;
  {
    Util::ScopedValue unevaluated(cx().unevaluated, cx().unevaluated + 1);
    r = doExp(false, e, resultAction::TypeOnly());
  }
  const typ* t = r.t;
  if (auto so = dyn_cast<StartOf>(r.e)) {
    t = typeOfLval(so->lv);
  } else if (auto c = dyn_cast<Const>(r.e); c && isa<CStr>(c->c)) {
    auto p = dyn_cast<TPtr>(typeOf(r.e));
    if (!p) Errormsg::s(Zop::bug("The typeOf a string is not a pointer type"));
    t = mk<TArray>(p->base, mk<SizeOfStr>(cast<CStr>(c->c)->s));
  }
  return t;
}

}  // namespace

bool plainSpecifierKey(const Cabs::specifier& spec, bool storage, std::vector<std::uintptr_t>& key) {
  key.clear();
  for (const Cabs::spec_elem* se : spec) {
    switch (se->kind) {
      case Cabs::spec_elem::SpecCV: key.push_back(0x100 | Cabs::cast<Cabs::SpecCV>(se)->cv); continue;
      case Cabs::spec_elem::SpecType: break;
      case Cabs::spec_elem::SpecTypedef:
        if (!storage) return false;
        key.push_back(0xb00);
        continue;
      case Cabs::spec_elem::SpecInline:
        if (!storage) return false;
        key.push_back(0xc00);
        continue;
      case Cabs::spec_elem::SpecStorage:
        if (!storage) return false;
        key.push_back(0xd00 | Cabs::cast<Cabs::SpecStorage>(se)->sto);
        continue;
      default: return false;
    }
    const Cabs::typeSpecifier* ts = Cabs::cast<Cabs::SpecType>(se)->ts;
    switch (ts->kind) {
      case Cabs::typeSpecifier::Tnamed:
        key.push_back(0x200);
        key.push_back(reinterpret_cast<std::uintptr_t>(Cabs::cast<Cabs::Tnamed>(ts)->name.record()));
        break;
      case Cabs::typeSpecifier::Tstruct: {
        auto s = Cabs::cast<Cabs::Tstruct>(ts);
        if (s->fields || !s->attrs.empty()) return false;
        key.push_back(0x300);
        key.push_back(reinterpret_cast<std::uintptr_t>(s->tag.record()));
        break;
      }
      case Cabs::typeSpecifier::Tunion: {
        auto u = Cabs::cast<Cabs::Tunion>(ts);
        if (u->fields || !u->attrs.empty()) return false;
        key.push_back(0x400);
        key.push_back(reinterpret_cast<std::uintptr_t>(u->tag.record()));
        break;
      }
      case Cabs::typeSpecifier::Tenum: {
        auto e = Cabs::cast<Cabs::Tenum>(ts);
        if (e->items || !e->attrs.empty()) return false;
        key.push_back(0x500);
        key.push_back(reinterpret_cast<std::uintptr_t>(e->tag.record()));
        break;
      }
      case Cabs::typeSpecifier::TtypeofExpr:
      case Cabs::typeSpecifier::TtypeofType: return false;
      default: key.push_back(0x600 | ts->kind); break;
    }
  }
  return true;
}

namespace {

specResult elaborateSpecList(const std::string& suggested, const Cabs::specifier& spec) {
  specResult res;
  Cabs::attributes attrList;
  std::vector<Cabs::cvspec> cvs;
  std::vector<const Cabs::typeSpecifier*> tss;
  for (auto it = spec.rbegin(); it != spec.rend(); ++it) {
    const Cabs::spec_elem* se = *it;
    switch (se->kind) {
      case Cabs::spec_elem::SpecTypedef: break;
      case Cabs::spec_elem::SpecInline: res.isinline = true; break;
      case Cabs::spec_elem::SpecStorage: {
        if (res.sto != NoStorage) Errormsg::s(Zop::error("Multiple storage specifiers"));
        switch (Cabs::cast<Cabs::SpecStorage>(se)->sto) {
          case Cabs::NO_STORAGE:
          case Cabs::AUTO_STORAGE: res.sto = NoStorage; break;
          case Cabs::STATIC_STORAGE: res.sto = Static; break;
          case Cabs::EXTERN_STORAGE: res.sto = Extern; break;
          case Cabs::REGISTER_STORAGE: res.sto = Register; break;
        }
        break;
      }
      case Cabs::spec_elem::SpecCV: cvs.insert(cvs.begin(), Cabs::cast<Cabs::SpecCV>(se)->cv); break;
      case Cabs::spec_elem::SpecAttr: attrList.insert(attrList.begin(), Cabs::cast<Cabs::SpecAttr>(se)->attr); break;
      case Cabs::spec_elem::SpecType: tss.insert(tss.begin(), Cabs::cast<Cabs::SpecType>(se)->ts); break;
      case Cabs::spec_elem::SpecPattern: Errormsg::s(Errormsg::bug("SpecPattern in cabs2zop input"));
    }
  }
  // "T long" where T was taken for a typedef name reads as long.
  if (!opts.msvcMode && tss.size() >= 2 && tss[0]->kind == Cabs::typeSpecifier::Tnamed &&
      std::any_of(tss.begin() + 1, tss.end(), [](auto* t) {
        return t->kind == Cabs::typeSpecifier::Tshort || t->kind == Cabs::typeSpecifier::Tlong;
      }))
    tss.erase(tss.begin());
  std::stable_sort(tss.begin(), tss.end(), [](auto* a, auto* b) { return rank(a) < rank(b); });

  auto getTypeAttrs = [&]() -> Cabs::attributes {
    auto [nameA, funA, typA] = cabsPartitionAttributes(AttrOfType(), attrList);
    attrList = std::move(nameA);
    if (!funA.empty()) Errormsg::s(Zop::error("Invalid position for function type attributes."));
    return std::move(typA);
  };

  const typ* bt = nullptr;
  if (tss.size() == 1 && rank(tss[0]) == 10 && letter(tss[0]) == '?') {
    const Cabs::typeSpecifier* ts = tss[0];
    switch (ts->kind) {
      case Cabs::typeSpecifier::Tnamed: {
        const std::string& n = Cabs::cast<Cabs::Tnamed>(ts)->name;
        if (n == "__builtin_va_list" && Machdep::currentMachine.builtin_va_list) {
          bt = mk<TBuiltin_va_list>();
          break;
        }
        if (const typ* f = floatNType(n); f && !lookupTypeNoError("type", n)) {
          bt = f;
          break;
        }
        const typ* t = lookupType("type", n).first;
        if (!isa<TNamed>(t)) Errormsg::s(Zop::error("Named type %s is not mapped correctly", n));
        bt = t;
        break;
      }
      case Cabs::typeSpecifier::Tstruct:
      case Cabs::typeSpecifier::Tunion: {
        bool isStruct = ts->kind == Cabs::typeSpecifier::Tstruct;
        const char* kind = isStruct ? "struct" : "union";
        const std::string& tag = isStruct ? Cabs::cast<Cabs::Tstruct>(ts)->tag : Cabs::cast<Cabs::Tunion>(ts)->tag;
        const auto& fields = isStruct ? Cabs::cast<Cabs::Tstruct>(ts)->fields : Cabs::cast<Cabs::Tunion>(ts)->fields;
        const Cabs::attributes& tagAttrs =
            isStruct ? Cabs::cast<Cabs::Tstruct>(ts)->attrs : Cabs::cast<Cabs::Tunion>(ts)->attrs;
        if (fields) {
          std::string name = tag.empty() ? anonStructName(kind, suggested) : tag;
          Cabs::attributes all = tagAttrs;
          Cabs::attributes ta = getTypeAttrs();
          all.insert(all.end(), ta.begin(), ta.end());
          bt = makeCompType(isStruct, name, *fields, doAttributes(all));
        } else {
          if (tag.empty())
            Errormsg::s(Zop::error(isStruct ? "Missing struct tag on incomplete struct"
                                            : "Missing union tag on incomplete union"));
          bt = findCompType(kind, tag, {});
        }
        break;
      }
      case Cabs::typeSpecifier::Tenum: {
        auto te = Cabs::cast<Cabs::Tenum>(ts);
        if (te->items) {
          bt = doEnumDef(te, suggested, attrList, getTypeAttrs);
        } else {
          if (te->tag.empty()) Errormsg::s(Zop::error("Missing enum tag on incomplete enum"));
          bt = findCompType("enum", te->tag, {});
        }
        break;
      }
      case Cabs::typeSpecifier::TtypeofExpr: bt = typeofExp(Cabs::cast<Cabs::TtypeofExpr>(ts)->expr); break;
      case Cabs::typeSpecifier::TtypeofType: {
        auto tt = Cabs::cast<Cabs::TtypeofType>(ts);
        bt = doOnlyType(tt->spec, tt->decl);
        break;
      }
      default: break;
    }
  } else {
    std::string key;
    for (auto* t : tss) key += letter(t);
    if (key.find('?') == std::string::npos) bt = keywordType(key);
  }
  if (!bt) Errormsg::s(Zop::error("Invalid combination of type specifiers"));
  res.bt = bt;
  Cabs::attributes cvAttrs = convertCVtoAttr(cvs);
  attrList.insert(attrList.end(), cvAttrs.begin(), cvAttrs.end());
  res.attrs.assign(attrList.rbegin(), attrList.rend());
  return res;
}

}  // namespace

// Every declaration, parameter and member starts with its specifiers, and
// most spell one of a few (int, const char, size_t, struct s): those that
// read nothing but the bindings of typedef names and tags and define
// nothing are elaborated once per spelling while those bindings stay the
// same (see doOnlyType).
specResult doSpecList(const std::string& suggested, const Cabs::specifier& spec) {
  Context& c = cx();
  if (!plainSpecifierKey(spec, true, c.specListKey)) return elaborateSpecList(suggested, spec);
  std::uint64_t generation = c.environment.typeGeneration();
  if (auto it = c.specLists.find(c.specListKey); it != c.specLists.end() && it->second.generation == generation)
    return it->second.spec;
  std::vector<std::uintptr_t> key = c.specListKey;
  specResult r = elaborateSpecList(suggested, spec);
  if (c.environment.typeGeneration() == generation) c.specLists[std::move(key)] = Context::specListEntry{generation, r};
  return r;
}

// ---------------------------------------------------------------------------
// Structs and unions

namespace {

fieldinfo* makeFieldInfo(compinfo* host, const specResult& sr, const Cabs::name& n, const Cabs::expression* width) {
  if (sr.sto != NoStorage || sr.isinline) Errormsg::s(Zop::error("Storage or inline not allowed for fields"));
  auto [ftype, nattr] =
      doType(AttrOfName(false), false, sr.bt, Cabs::mk<Cabs::PARENDECL>(sr.attrs, n.decl, n.attrs));
  const typ* u = unrollType(ftype);
  if (auto c = dyn_cast<TComp>(u); c && !c->ci->cdefined)
    Errormsg::s(Zop::error("Type of field %s is an undefined struct.", n.name));
  std::optional<int> w;
  if (width) {
    if (!isa<TInt>(u) && !isa<TEnum>(u)) Errormsg::s(Zop::error("Base type for bitfield is not an integer type"));
    std::optional<int64_t> v = isIntegerConstant(width);
    if (!v) Errormsg::s(Zop::error("bitfield width is not an integer constant"));
    // A width the type cannot hold would move the layout backwards or past
    // the member; C rejects them, and so does the compiler of the output.
    if (*v < 0) Errormsg::s(Zop::error("Negative width %d for bitfield %s", *v, n.name));
    if (*v > bitsSizeOf(ftype))
      Errormsg::s(Zop::error("Width %d of bitfield %s exceeds its type", *v, n.name));
    if (*v == 0 && n.name != missingFieldName) Errormsg::s(Zop::error("Zero width for named bitfield %s", n.name));
    w = static_cast<int>(*v);
  }
  std::string name = n.name;
  if (name == missingFieldName && isa<TComp>(u))
    name = std::string(anonFieldPrefix) + std::to_string(++cx().anonFieldCounter);
  fieldinfo* f = mk<fieldinfo>();
  f->fhost = host;
  f->fname = std::move(name);
  f->ftype = ftype;
  f->fwidth = w;
  f->fattr = nattr;
  f->floc = convLoc(n.loc);
  return f;
}

void doFieldGroup(compinfo* host, const Cabs::field_group& g, std::vector<fieldinfo*>& out) {
  std::string suggested = g.members.empty() ? "" : g.members.front().nm.name;
  specResult sr = doSpecList(suggested, g.spec);
  for (const Cabs::field_member& m : g.members) out.push_back(makeFieldInfo(host, sr, m.nm, m.width));
}

bool sameFieldsSig(const std::vector<fieldinfo*>& a, const std::vector<fieldinfo*>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!equal(typeSig(a[i]->ftype), typeSig(b[i]->ftype))) return false;
  return true;
}

}  // namespace

const typ* makeCompType(bool isStruct, const std::string& tag, const std::vector<Cabs::field_group>& groups,
                        const attributes& a) {
  const char* kind = isStruct ? "struct" : "union";
  std::string fresh = newAlphaName(true, "tag", tag).first;  // see doEnumDef
  compinfo* ci = createCompInfo(isStruct, fresh).first;
  std::vector<fieldinfo*> fields;
  for (const Cabs::field_group& g : groups) doFieldGroup(ci, g, fields);
  if (ci->cfields.empty())
    ci->cfields = std::move(fields);
  else if (!sameFieldsSig(ci->cfields, fields))
    Zop::error("%s seems to be multiply defined", compFullName(ci));
  ci->cattr = a;
  ci->cdefined = true;
  cabsPushGlobal(mk<GCompDef>(ci, currentLoc));
  const typ* res = mk<TComp>(ci);
  addLocalToEnv(kindPlusName(kind, tag), envEntry::Type(res));
  return res;
}

}  // namespace Cabs2zop
