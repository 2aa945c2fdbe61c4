// Redeclarations: the combination of two types of one entity, and the
// merging of a file-level declaration into the one varinfo of its name.


#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

namespace {

// Signals a mismatch by exception, so the comparison can stop at any depth. combineComps catches
// it to undo its assumption, and makeGlobalVarinfo to report both declarations.
[[noreturn]] void fail(const char* why) { throw Errormsg::Failure(why); }

bool argOrReturn(combineContext c) { return c == InFunctionArgument || c == InFunctionReturn; }

// Besides equal kinds, an old int may give way to a kind of at most 32 bits in an argument or
// return value of a definition. With "int f(int)" declared and a definition taking short, the 16
// bits pass and the result is short. The reverse, old short and new int, fails.
ikind combineIK(combineContext what, ikind oldk, ikind k, const typ* t) {
  if (oldk == k) return k;
  if (!opts.msvcMode && oldk == IInt && argOrReturn(what) && bitsSizeOf(t) <= 32) return k;
  fail("different integer types");
}

// The floating counterpart of combineIK: an old double gives way to a new float in the argument
// and return contexts, not the other way round.
fkind combineFK(combineContext what, fkind oldk, fkind k) {
  if (oldk == k) return k;
  if (!opts.msvcMode && oldk == FDouble && k == FFloat && argOrReturn(what)) return k;
  fail("different floating point types");
}

// Without machdep the lengths must be equal after plain folding. With it both are first cast to
// sizeofType, so that constants of different integer types can compare equal, and are folded with
// machine-dependent values too, as sizeof(int) against 4 needs.
bool checkEqualSize(bool machdep, const exp* a, const exp* b) {
  if (!machdep) return equal(constFold(false, a), constFold(false, b));
  return equal(constFold(true, mkCastT(a, typeOf(a), sizeofType)), constFold(true, mkCastT(b, typeOf(b), sizeofType)));
}

// Matches when the marker is the sole attribute; a type that carries others besides is combined in
// the ordinary way.
bool isMissingProto(const attributes& a) { return a.size() == 1 && a[0]->name == "missingproto"; }

const typ* combineComps(const TComp* o, const TComp* n, const attributes& joined) {
  compinfo* oc = o->ci;
  compinfo* nc = n->ci;
  if (oc->cisstruct != nc->cisstruct) fail("different struct/union types");
  auto result = [&](compinfo* ci) { return mk<TComp>(ci, joined); };
  // Equal names mean the same type without a look at the fields, and a pair already recorded is
  // not compared again. If one side has no fields yet, the other side's definition is the result.
  if (oc->cname == nc->cname) return result(oc);
  auto& pairs = cx().sameStructPairs;
  std::pair<std::string, std::string> on{oc->cname, nc->cname}, no{nc->cname, oc->cname};
  if (pairs.count(on)) return result(oc);
  if (oc->cfields.empty()) return result(nc);
  if (nc->cfields.empty()) return result(oc);
  if (oc->cfields.size() != nc->cfields.size()) fail("different structs(number of fields)");
  // Assumed the same while the fields are compared, so that a field that
  // leads back to the pair (through a pointer) does not compare it again.
  pairs.insert(on);
  // Both orders are entered, since a nested comparison may meet the two structs with old and new
  // exchanged.
  pairs.insert(no);
  try {
    for (std::size_t i = 0; i < oc->cfields.size(); ++i) {
      fieldinfo* of = oc->cfields[i];
      fieldinfo* nf = nc->cfields[i];
      if (of->fwidth != nf->fwidth) fail("different structs(bitfield info)");
      if (!equal(of->fattr, nf->fattr)) fail("different structs(field attributes)");
      // Called for its check alone: the combined field type is dropped and the old compinfo stays
      // as it is.
      combineTypes(InOtherContext, of->ftype, nf->ftype);
    }
  } catch (const Errormsg::Failure&) {
    Errormsg::log("\tFailed in our assumption that %s and %s are isomorphic\n", oc->cname, nc->cname);
    // The assumption has proved false, so both entries go; left in place, a later comparison would
    // accept the pair at once. The failure is then passed on with its original reason.
    pairs.erase(on);
    pairs.erase(no);
    throw;
  }
  return result(oc);
}

const typ* combineFuns(combineContext what, const TFun* o, const TFun* n, const attributes& a2) {
  if (o->isva != n->isva) fail("diferent vararg specifiers");
  // The looser rules for arguments and return values hold for a definition that follows a
  // declaration. Between two declarations the kinds must match exactly.
  combineContext retWhat = what == InFunctionDefinition ? InFunctionReturn : InOtherContext;
  const typ* ret = combineTypes(retWhat, o->ret, n->ret);
  attributes a1 = o->attrs;
  std::optional<std::vector<funarg>> args;
  // A missing argument list says nothing about the parameters, so the other side's list is taken
  // unchecked. An empty list is different: it is present and has to match in length.
  if (!o->args) {
    args = n->args;
  } else if (!n->args) {
    args = o->args;
  } else {
    if (o->args->size() != n->args->size()) fail("different number of arguments");
    Context::paramRenaming renaming;
    // Parameter types may name other parameters. For "f(int n, int a[n])" followed by "f(int m,
    // int a[m])" the map holds n to m, and it is handed to argTypeHook with each old type before
    // the comparison.
    for (std::size_t i = 0; i < o->args->size(); ++i) renaming[(*o->args)[i].name] = (*n->args)[i].name;
    Context& c = cx();
    ret = combineTypes(retWhat, c.argTypeHook(renaming, o->ret), n->ret);
    combineContext argWhat = what == InFunctionDefinition ? InFunctionArgument : InOtherContext;
    args.emplace();
    for (std::size_t i = 0; i < o->args->size(); ++i) {
      const funarg& oa = (*o->args)[i];
      const funarg& na = (*n->args)[i];
      // The newer name wins unless it is empty, so "f(int)" after "f(int x)" keeps x.
      args->push_back(funarg{na.name.empty() ? oa.name : na.name,
                             combineTypes(argWhat, c.argTypeHook(renaming, oa.type), na.type),
                             addAttributes(oa.attrs, na.attrs)});
    }
  }
  return mk<TFun>(ret, std::move(args), o->isva, cabsAddAttributes(a1, a2));
}

}  // namespace

// Returns a type that agrees with both declarations, or throws through fail. Two uses of the same
// typedef keep its name; otherwise typedefs are peeled off, the new side first, and the attributes
// of the peeled reference are put back on the result.
const typ* combineTypes(combineContext what, const typ* oldt, const typ* t) {
  auto joined = [&] { return cabsAddAttributes(oldt->attrs, t->attrs); };
  auto on = dyn_cast<TNamed>(oldt);
  auto nn = dyn_cast<TNamed>(t);
  if (on && nn && on->ti->tname == nn->ti->tname) return mk<TNamed>(on->ti, joined());
  if (nn) return cabsTypeAddAttributes(t->attrs, combineTypes(what, oldt, nn->ti->ttype));
  if (on) return cabsTypeAddAttributes(oldt->attrs, combineTypes(what, on->ti->ttype, t));
  switch (oldt->kind) {
    case typ::TVoid:
      if (isa<TVoid>(t)) return mk<TVoid>(joined());
      break;
    case typ::TInt:
      if (auto ni = dyn_cast<TInt>(t)) return mk<TInt>(combineIK(what, cast<TInt>(oldt)->ik, ni->ik, t), joined());
      // An enum and a plain int agree in either order and the result is the enum; other integer
      // kinds do not match one.
      if (auto ne = dyn_cast<TEnum>(t); ne && cast<TInt>(oldt)->ik == IInt) return mk<TEnum>(ne->ei, joined());
      break;
    case typ::TEnum:
      if (auto ni = dyn_cast<TInt>(t); ni && ni->ik == IInt) return mk<TEnum>(cast<TEnum>(oldt)->ei, joined());
      if (auto ne = dyn_cast<TEnum>(t)) return mk<TEnum>(ne->ei, joined());
      break;
    case typ::TFloat:
      if (auto nf = dyn_cast<TFloat>(t)) return mk<TFloat>(combineFK(what, cast<TFloat>(oldt)->fk, nf->fk), joined());
      break;
    case typ::TPtr:
      // What a pointer or an array holds is compared in InOtherContext, so the looser argument
      // rules apply to the outermost type and not behind a pointer.
      if (auto np = dyn_cast<TPtr>(t)) return mk<TPtr>(combineTypes(InOtherContext, cast<TPtr>(oldt)->base, np->base), joined());
      break;
    case typ::TArray:
      if (auto na = dyn_cast<TArray>(t)) {
        auto oa = cast<TArray>(oldt);
        const typ* elt = combineTypes(InOtherContext, oa->base, na->base);
        const exp* len;
        // A missing length takes the other side's: "extern int a[]" followed by "int a[10]" gives
        // 10. When both are present and agree, the old expression is kept.
        if (!oa->len) {
          len = na->len;
        } else if (!na->len) {
          len = oa->len;
        } else if (checkEqualSize(false, oa->len, na->len)) {
          len = oa->len;
        } else if (checkEqualSize(true, oa->len, na->len)) {
          Zop::warn("Array type comparison succeeds only based on machine-dependent constant evaluation: %a and %a",
                    d_exp(oa->len), d_exp(na->len));
          len = oa->len;
        } else {
          fail("different array lengths");
        }
        return mk<TArray>(elt, len, joined());
      }
      break;
    case typ::TFun:
      if (auto nf = dyn_cast<TFun>(t)) {
        // The old type is no real prototype, so there is nothing to compare and the new type
        // replaces it whole.
        if (isMissingProto(oldt->attrs)) return t;
        return combineFuns(what, cast<TFun>(oldt), nf, t->attrs);
      }
      break;
    case typ::TComp:
      if (auto nc = dyn_cast<TComp>(t)) return combineComps(cast<TComp>(oldt), nc, joined());
      break;
    case typ::TBuiltin_va_list:
      if (isa<TBuiltin_va_list>(t)) return mk<TBuiltin_va_list>(joined());
      break;
    default: break;
  }
  fail("different type constructors");
}

// Returns the varinfo to use for this declaration and whether it was known before. For a known
// name the old varinfo is updated in place, so uses that already point at it see the merged type,
// storage and attributes.
std::pair<varinfo*, bool> makeGlobalVarinfo(bool isadef, varinfo* vi) {
  Context& c = cx();
  if (!c.lookupPreviousGlobal) return {vi, false};
  std::string lookupName = vi->vname;
  if (vi->vstorage == Static) {
    // NAME__extinline...: the last such mark after at least one character.
    std::size_t p = vi->vname.rfind("__extinline");
    if (p != std::string::npos && p > 0) lookupName = vi->vname.substr(0, p);
  }
  const EnvTable::binding* b = c.globalEnvironment.find(lookupName);
  if (!b || b->entry.kind != envEntry::VarEntry) return {alphaConvertVarAndAddToEnv(true, vi), false};
  varinfo* old = b->entry.vi;
  location oldloc = b->loc;
  if (!opts.renameExternInline && old->vstorage == Extern && old->vinline) {
    // The earlier extern inline definition is only a declaration now.
    c.definedGlobals.erase(old->vname);
    for (const global*& g : c.producedGlobals)
      if (auto f = dyn_cast<GFun>(g); f && f->fd->sfunvar == old) g = mk<GVarDecl>(old, f->loc);
  }
  storage os = old->vstorage, ns = vi->vstorage;
  // An old extern yields to the new storage, and a new extern or none changes nothing otherwise:
  // "static int f();" then "extern int f();" stays static. Two different explicit classes give a
  // warning and the new one wins.
  if (os == Extern) {
    old->vstorage = ns;
  } else if (ns == Extern) {
  } else if (os == NoStorage) {
    old->vstorage = ns;
  } else if (ns == NoStorage || ns == os) {
  } else {
    Zop::warn("Inconsistent storage class for %s. Previous declaration: %a", vi->vname, d_loc(oldloc));
    old->vstorage = ns;
  }
  old->vinline = old->vinline || vi->vinline;
  attributes oattr = old->vattr;
  // A new section attribute replaces the old one instead of standing beside it.
  if (hasAttribute("section", vi->vattr)) oattr = dropAttribute("section", oattr);
  // The attributes of all declarations are printed with the first one, where
  // an attribute naming the declared function itself (a deallocator given
  // as "malloc (f, 1)" in a redeclaration of f) would name it before it is
  // declared: such an attribute only helps diagnostics, and is left out.
  attributes nattr;
  for (const attribute* a : vi->vattr) {
    bool self = false;
    for (const attrparam* p : a->params)
      if (auto c = dyn_cast<ACons>(p); c && c->args.empty() && c->name == old->vname) self = true;
    if (!self) nattr.push_back(a);
  }
  old->vattr = cabsAddAttributes(oattr, nattr);
  try {
    // The type is assigned when the combination succeeds; on a mismatch old->vtype is still the
    // earlier type, which the messages below print.
    old->vtype = combineTypes(isadef ? InFunctionDefinition : InOtherContext, old->vtype, vi->vtype);
  } catch (const Errormsg::Failure& f) {
    Errormsg::log("old type = %a\n", d_plaintype(old->vtype));
    Errormsg::log("new type = %a\n", d_plaintype(vi->vtype));
    Errormsg::s(Zop::error("Declaration of %s does not match previous declaration from %a (%s).", vi->vname,
                           d_loc(oldloc), f.text()));
  }
  if (isadef) old->vloc = vi->vloc;
  return {old, true};
}

}  // namespace Cabs2zop
