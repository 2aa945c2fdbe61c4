// The merger: the whole procedure, the equivalence classes and the first
// pass, which groups same-named globals of all files into classes and checks
// that their types agree. The second pass is in mergezop2.cpp.

#include "passes/mergezop.h"

#include "passes/mergezop_internal.h"
#include "trace.h"

namespace Mergezop {

using namespace Zop;

Options opts;

// Puts every option back to its default, so settings left by an earlier run don't carry over.
void init() { opts = {}; }

namespace {

// The first pass uses this exception as its "these two do not match" answer. doMergeSynonyms and
// matchVarinfo catch it, while matchCompInfo and matchTypeInfo catch it to add their own names to
// the text and throw again.
[[noreturn]] void fail(const std::string& reason) { throw MergeFailure(reason); }

template <class... Args>
[[noreturn]] void failf(int width, std::string_view fmt, Args&&... args) {
  fail(Pretty::sprint(width, Pretty::dprintf(fmt, std::forward<Args>(args)...)));
}

// The size test matters: a function type carrying any attribute besides missingproto is compared
// in full, not waved through.
bool onlyMissingProto(const attributes& as) { return as.size() == 1 && as[0]->name == "missingproto"; }

}  // namespace

// Builds the class into which matchEnumInfo puts enums that disagree. The exclamation marks cannot
// occur in a C identifier, so no enum from the sources can share its name. The node is its own
// representative, and its declaration index 0 lies below those given to real globals, which start
// at 1.
Merger::Merger() {
  intEnumPlaceholder = mk<enuminfo>();
  intEnumPlaceholder->ename = "!!!intEnumInfo!!!";
  intEnumPlaceholder->ekind = IInt;
  intEnumPlaceholderNode = mk<eqNode<enuminfo>>();
  intEnumPlaceholderNode->nodeName = intEnumPlaceholder->ename;
  intEnumPlaceholderNode->nodeFile = 0;
  intEnumPlaceholderNode->nodeData = intEnumPlaceholder;
  intEnumPlaceholderNode->nodeDef = std::make_pair(unknownLoc, 0);
  intEnumPlaceholderNode->nodeRep = intEnumPlaceholderNode;
}

// --- Types ----------------------------------------------------------------

const typ* Merger::combineTypes(int oldFile, const typ* oldt, int file, const typ* t) {
  // Kept as a function so that attributes are combined only once the two types are known to agree.
  auto merged = [&] { return addAttributes(oldt->attrs, t->attrs); };
  auto constructors = [&]() -> const typ* {
    failf(1000, "(different type constructors: %a vs. %a)", Pretty::A(d_type, oldt), Pretty::A(d_type, t));
  };
  switch (oldt->kind) {
    case typ::TVoid:
      if (isa<TVoid>(t)) return mk<TVoid>(merged());
      break;
    case typ::TInt: {
      auto o = cast<TInt>(oldt);
      if (auto n = dyn_cast<TInt>(t)) {
        if (o->ik != n->ik)
          failf(80, "(different integer types %a and %a)", Pretty::A(d_type, oldt), Pretty::A(d_type, t));
        return mk<TInt>(o->ik, merged());
      }
      // A plain int agrees with an enum and the enum wins, as it says more: int against enum e
      // gives enum e, but unsigned int against enum e fails. The TEnum case below mirrors this.
      if (auto n = dyn_cast<TEnum>(t)) {
        if (o->ik == IInt) return mk<TEnum>(n->ei, merged());
        return constructors();
      }
      break;
    }
    case typ::TFloat: {
      auto o = cast<TFloat>(oldt);
      if (auto n = dyn_cast<TFloat>(t)) {
        if (o->fk != n->fk) fail("(different floating point types)");
        return mk<TFloat>(o->fk, merged());
      }
      break;
    }
    case typ::TPtr:
      if (auto n = dyn_cast<TPtr>(t))
        return mk<TPtr>(combineTypes(oldFile, cast<TPtr>(oldt)->base, file, n->base), merged());
      break;
    case typ::TArray:
      if (auto n = dyn_cast<TArray>(t)) {
        auto o = cast<TArray>(oldt);
        const typ* elem = combineTypes(oldFile, o->base, file, n->base);
        // A missing length yields to a known one, so int a[] against int a[10] gives int a[10].
        const exp* len = o->len ? o->len : n->len;
        // Lengths are compared as folded values, so [2 + 2] agrees with [4]. A length that does
        // not fold to an integer counts as a mismatch, even if both are written alike.
        if (o->len && n->len) {
          auto l1 = isInteger(constFold(true, o->len));
          auto l2 = isInteger(constFold(true, n->len));
          if (!l1 || !l2 || *l1 != *l2) fail("(different array sizes)");
        }
        return mk<TArray>(elem, len, merged());
      }
      break;
    case typ::TFun:
      if (auto n = dyn_cast<TFun>(t)) {
        auto o = cast<TFun>(oldt);
        // A type made up for a function without a prototype says nothing reliable, so the other
        // type is returned whole, with no check of result or arguments.
        if (onlyMissingProto(o->attrs)) return t;
        if (onlyMissingProto(n->attrs)) return oldt;
        const typ* ret = combineTypes(oldFile, o->ret, file, n->ret);
        if (o->isva != n->isva) fail("(diferent vararg specifiers)");
        // Stays empty when neither side has an argument list, which differs from a list of length
        // zero. If just one side has a list, that list is taken unchecked.
        std::optional<std::vector<funarg>> args;
        if (!o->args) {
          args = n->args;
        } else if (!n->args) {
          args = o->args;
        } else {
          if (o->args->size() != n->args->size()) fail("(different number of arguments)");
          args.emplace();
          for (std::size_t k = 0; k < o->args->size(); ++k) {
            const funarg& a1 = (*o->args)[k];
            const funarg& a2 = (*n->args)[k];
            // The newer file's name for a formal wins unless it is empty: f(int a) against f(int
            // b) gives b, and against f(int) keeps a.
            args->push_back({a2.name.empty() ? a1.name : a2.name, combineTypes(oldFile, a1.type, file, a2.type),
                             addAttributes(a1.attrs, a2.attrs)});
          }
        }
        return mk<TFun>(ret, std::move(args), o->isva, merged());
      }
      break;
    case typ::TNamed: {
      auto o = cast<TNamed>(oldt);
      if (auto n = dyn_cast<TNamed>(t)) {
        matchTypeInfo(oldFile, o->ti, file, n->ti);
        return mk<TNamed>(o->ti, merged());
      }
      // Only the old type is a typedef name here, so it is opened one level and tried again. The
      // attributes on this use of the name are carried over to the result.
      return typeAddAttributes(oldt->attrs, combineTypes(oldFile, o->ti->ttype, file, t));
    }
    case typ::TComp:
      if (auto n = dyn_cast<TComp>(t)) {
        matchCompInfo(oldFile, cast<TComp>(oldt)->ci, file, n->ci);
        return mk<TComp>(cast<TComp>(oldt)->ci, merged());
      }
      break;
    case typ::TEnum: {
      auto o = cast<TEnum>(oldt);
      if (auto n = dyn_cast<TEnum>(t)) {
        matchEnumInfo(oldFile, o->ei, file, n->ei);
        return mk<TEnum>(o->ei, merged());
      }
      if (auto n = dyn_cast<TInt>(t)) {
        if (n->ik == IInt) return mk<TEnum>(o->ei, merged());
        return constructors();
      }
      break;
    }
    case typ::TBuiltin_va_list:
      if (isa<TBuiltin_va_list>(t)) return mk<TBuiltin_va_list>(merged());
      break;
  }
  // Reached when the old type is not a typedef name and the kinds differ. If the new type is a
  // typedef name, it is opened one level and tried again, so int against a typedef of int agrees.
  if (auto n = dyn_cast<TNamed>(t)) return typeAddAttributes(t->attrs, combineTypes(oldFile, oldt, file, n->ti->ttype));
  return constructors();
}

// --- Matchers -------------------------------------------------------------

void Merger::matchCompInfo(int oldFile, compinfo* c1, int file, compinfo* c2) {
  if (c1->cisstruct != c2->cisstruct) fail("(different struct/union types)");
  eqNode<compinfo>* n1 = getNode(compEq, compSyn, oldFile, c1->cname, c1, std::nullopt);
  eqNode<compinfo>* n2 = getNode(compEq, compSyn, file, c2->cname, c2, std::nullopt);
  if (n1 == n2) return;
  compinfo* r1 = n1->nodeData;
  compinfo* r2 = n2->nodeData;
  std::size_t len1 = r1->cfields.size(), len2 = r2->cfields.size();
  // A record without fields has only been declared so far and can match one of any length; 3
  // fields against 0 pass, 3 against 2 fail. Checking before the join means there is nothing to
  // undo on this failure.
  if (len1 != 0 && len2 != 0 && len1 != len2) {
    Trace::trace("merge", Pretty::dprintf("different # of fields\n%d: %a\n%d: %a\n", static_cast<int>(len1),
                                          Pretty::A(d_global, mk<GCompDef>(r1, unknownLoc)), static_cast<int>(len2),
                                          Pretty::A(d_global, mk<GCompDef>(r2, unknownLoc))));
    failf(80, "(different number of fields in %s and %s: %d != %d.)", r1->cname, r2->cname,
          static_cast<int>(len1), static_cast<int>(len2));
  }
  // Joined before the fields are compared, so that a field that refers back
  // to the pair (through a pointer) matches at once.
  auto [rep, undo] = join(n1, n2);
  if (len1 == len2) {
    // A failed match leaves r1's fields as they were, not half combined
    // with the other file's types.
    std::vector<const typ*> saved;
    saved.reserve(len1);
    for (fieldinfo* f : r1->cfields) saved.push_back(f->ftype);
    try {
      for (std::size_t k = 0; k < len1; ++k) {
        fieldinfo* f1 = r1->cfields[k];
        fieldinfo* f2 = r2->cfields[k];
        if (f1->fwidth != f2->fwidth) fail("(different bitfield info)");
        if (!equal(f1->fattr, f2->fattr)) fail("(different field attributes)");
        f1->ftype = combineTypes(n1->nodeFile, f1->ftype, n2->nodeFile, f2->ftype);
      }
    } catch (const MergeFailure& x) {
      // The join was made on the assumption that the records match, so it has to be taken back
      // before the failure leaves this method. Otherwise the two would stay one class.
      undo();
      for (std::size_t k = 0; k < len1; ++k) r1->cfields[k]->ftype = saved[k];
      // The inner reason is embedded in the new text, so a mismatch deep inside nested records
      // reports the whole chain of records leading to it.
      failf(80, "\n\tFailed assumption that %s and %s are isomorphic %s@!%a@!%a", compFullName(r1),
            compFullName(r2), x.text(), Pretty::A(dn_global, mk<GCompDef>(r1, unknownLoc)),
            Pretty::A(dn_global, mk<GCompDef>(r2, unknownLoc)));
    }
  } else if (len1 == 0) {
    // The declared-only record takes over the list itself, so both records now point to the same
    // field objects.
    r1->cfields = r2->cfields;
  }
  // Comparing the fields may have joined this class with another, so the representative is looked
  // up again instead of trusting the one join returned.
  compinfo* rc = find(rep)->nodeData;
  rc->cattr = addAttributes(r1->cattr, r2->cattr);
}

// Unlike the other matchers, this one does not throw on a mismatch: it sends both enums to the
// placeholder class instead.
void Merger::matchEnumInfo(int oldFile, enuminfo* e1, int file, enuminfo* e2) {
  eqNode<enuminfo>* n1 = getNode(enumEq, enumSyn, oldFile, e1->ename, e1, std::nullopt);
  eqNode<enuminfo>* n2 = getNode(enumEq, enumSyn, file, e2->ename, e2, std::nullopt);
  if (n1 == n2) return;
  enuminfo* r1 = n1->nodeData;
  enuminfo* r2 = n2->nodeData;
  // Items must agree in number, order, name and folded value. {A = 1, B = 2} matches {A = 1, B = 1
  // + 1}, but not {B = 2, A = 1}. A value that does not fold to a constant makes the enums differ.
  bool same = r1->eitems.size() == r2->eitems.size();
  for (std::size_t k = 0; same && k < r1->eitems.size(); ++k) {
    const enumitem& i1 = r1->eitems[k];
    const enumitem& i2 = r2->eitems[k];
    if (i1.name != i2.name) {
      same = false;
      break;
    }
    const CInt64* v1 = intConstOf(constFold(true, i1.value));
    const CInt64* v2 = intConstOf(constFold(true, i2.value));
    same = v1 && v2 && v1->value == v2->value;
  }
  if (same) {
    auto [rep, undo] = join(n1, n2);
    (void)undo;
    rep->nodeData->eattr = addAttributes(r1->eattr, r2->eattr);
    return;
  }
  // Enums that differ between files become plain int everywhere.
  if (n1 != intEnumPlaceholderNode) join(n1, intEnumPlaceholderNode);
  if (n2 != intEnumPlaceholderNode) join(n2, intEnumPlaceholderNode);
}

void Merger::matchTypeInfo(int oldFile, typeinfo* t1, int file, typeinfo* t2) {
  if (t1->tname.empty() || t2->tname.empty()) {
    Zop::bug("matchTypeInfo for anonymous type\n");
    throw Errormsg::Error();
  }
  eqNode<typeinfo>* n1 = getNode(typedefEq, typedefSyn, oldFile, t1->tname, t1, std::nullopt);
  eqNode<typeinfo>* n2 = getNode(typedefEq, typedefSyn, file, t2->tname, t2, std::nullopt);
  if (n1 == n2) return;
  try {
    (void)combineTypes(n1->nodeFile, n1->nodeData->ttype, n2->nodeFile, n2->nodeData->ttype);
  } catch (const MergeFailure& x) {
    failf(80, "\n\tFailed assumption that %s and %s are isomorphic %s", n1->nodeData->tname, n2->nodeData->tname,
          x.text());
  }
  // Joined only after the underlying types agree, so a failure above leaves the typedefs' own
  // classes untouched.
  join(n1, n2);
}

// Brings the types and attributes of two static inline functions together but does not join their
// nodes, because nothing here compares the bodies.
void Merger::matchInlines(int oldFile, varinfo* f1, int file, varinfo* f2) {
  eqNode<varinfo>* n1 = getNode(inlineEq, inlineSyn, oldFile, f1->vname, f1, std::nullopt);
  eqNode<varinfo>* n2 = getNode(inlineEq, inlineSyn, file, f2->vname, f2, std::nullopt);
  if (n1 == n2) return;
  varinfo* r1 = n1->nodeData;
  varinfo* r2 = n2->nodeData;
  // Comes first because it may throw; the attributes are then left as they were.
  r1->vtype = combineTypes(n1->nodeFile, r1->vtype, n2->nodeFile, r2->vtype);
  r1->vattr = addAttributes(r1->vattr, r2->vattr);
}

template <class D, class M>
void Merger::doMergeSynonyms(synTable<D>& syn, M matcher) {
  // Bindings added while matching (nodes made for referenced records) are
  // visited too, in the order they were made.
  for (std::size_t b = 0; b < syn.bindings().size(); ++b) {
    std::string name = syn.bindings()[b].key;
    if (syn.bindings()[b].value->nodeSynDone) continue;
    // Holds one node for each group of same-named records that agree. With struct s alike in files
    // 0 and 2 but different in file 1, node 0 becomes a head, node 1 fails against it and becomes
    // a second head, and node 2 is filed with node 0.
    std::vector<eqNode<D>*> heads;
    for (eqNode<D>* n : syn.findAll(name)) {
      if (n->nodeSynDone) continue;
      n->nodeSynDone = true;
      bool filed = false;
      for (eqNode<D>* h : heads) {
        try {
          (this->*matcher)(h->nodeFile, h->nodeData, n->nodeFile, n->nodeData);
          filed = true;
          break;
        } catch (const MergeFailure&) {
        }
      }
      if (!filed) heads.push_back(n);
    }
  }
}

// --- The first pass --------------------------------------------------------

void Merger::matchVarinfo(varinfo* v, const std::pair<location, int>& def) {
  Alpha::registerAlphaName(ordinaryAlpha, nullptr, v->vname, currentLoc);
  eqNode<varinfo>* n = mkSelfNode(varEq, varSyn, currentFileIndex, v->vname, v, def);
  auto it = varEnv.find(v->vname);
  if (it == varEnv.end()) {
    varEnv.emplace(v->vname, n);
    return;
  }
  eqNode<varinfo>* o = find(it->second);
  if (!o->nodeDef) {
    Zop::bug("old variable is undefined");
    throw Errormsg::Error();
  }
  varinfo* ov = o->nodeData;
  const typ* t;
  try {
    // Done before the join, so that an incompatible declaration never enters the old variable's
    // class.
    t = combineTypes(o->nodeFile, ov->vtype, currentFileIndex, v->vtype);
  } catch (const MergeFailure& x) {
    const char* fmt = "Incompatible declaration for %s (from %s(%d)).@! Previous was at %a (from %s (%d)) %s ";
    if (opts.ignoreMergeConflicts)
      Zop::warn(fmt, v->vname, fileNames[currentFileIndex], currentFileIndex, d_loc(o->nodeDef->first),
                fileNames[o->nodeFile], o->nodeFile, x.text());
    else
      Zop::error(fmt, v->vname, fileNames[currentFileIndex], currentFileIndex, d_loc(o->nodeDef->first),
                 fileNames[o->nodeFile], o->nodeFile, x.text());
    // The two stay in separate classes, and later declarations of this name are compared with the
    // newer one.
    it->second = n;
    return;
  }
  auto [rep, undo] = join(o, n);
  (void)undo;
  varinfo* w = rep->nodeData;
  // If only one declaration is const, the merged variable is not: const int x against int x gives
  // int x. Otherwise code that writes to x in one file would be writing to a const object.
  if (hasAttribute("const", typeAttrs(ov->vtype)) != hasAttribute("const", typeAttrs(v->vtype)))
    t = typeRemoveAttributes({"const"}, t);
  w->vtype = t;
  // Extern gives way to the other storage, as it only announces the variable: extern against no
  // storage class gives no storage class. Other differences draw a warning and the newer one wins.
  storage s;
  if (ov->vstorage == v->vstorage)
    s = v->vstorage;
  else if (v->vstorage == Extern)
    s = ov->vstorage;
  else if (ov->vstorage == Extern)
    s = v->vstorage;
  else {
    Zop::warn("Inconsistent storage class for %s. Now is %a and previous was %a at %a", v->vname,
              d_storage(v->vstorage), d_storage(ov->vstorage), d_loc(o->nodeDef->first));
    s = v->vstorage;
  }
  // Computed before the representative is written to, since w may be the same object as ov or v.
  attributes as = addAttributes(ov->vattr, v->vattr);
  w->vstorage = s;
  w->vattr = std::move(as);
}

// Makes the nodes for one file's globals and clears their referenced marks. Non-static variables
// and functions are matched at once through matchVarinfo; types and static inline functions wait
// for doMergeSynonyms, when the nodes of all files exist.
void Merger::oneFilePass1(file* f) {
  fileNames[currentFileIndex] = f->fileName;
  if (Errormsg::opts.verboseFlag) Errormsg::log("Pre-merging (%d) %s\n", currentFileIndex, f->fileName);
  // Counts from 1 within each file, as each case raises it before use. Kinds that fall to the
  // default case do not advance it.
  currentDeclIndex = 0;
  if (f->globinit || f->globinitdone) {
    Errormsg::warn("Merging file %s has global initializer", f->fileName);
    throw Errormsg::Error();
  }
  for (const global* g : f->globals) {
    switch (g->kind) {
      case global::GType: {
        auto x = cast<GType>(g);
        currentDeclIndex++;
        typeinfo* ti = x->ti;
        ti->treferenced = false;
        if (!ti->tname.empty()) {
          getNode(typedefEq, typedefSyn, currentFileIndex, ti->tname, ti, std::make_pair(x->loc, currentDeclIndex));
        } else if (auto c = dyn_cast<TComp>(ti->ttype)) {
          c->ci->creferenced = false;
          getNode(compEq, compSyn, currentFileIndex, c->ci->cname, c->ci, std::nullopt);
        } else if (auto e = dyn_cast<TEnum>(ti->ttype)) {
          e->ei->ereferenced = false;
          getNode(enumEq, enumSyn, currentFileIndex, e->ei->ename, e->ei, std::nullopt);
        } else {
          Zop::bug("Anonymous Gtype is not TComp");
          throw Errormsg::Error();
        }
        break;
      }
      case global::GCompDef: {
        auto x = cast<GCompDef>(g);
        currentDeclIndex++;
        x->ci->creferenced = false;
        getNode(compEq, compSyn, currentFileIndex, x->ci->cname, x->ci, std::make_pair(x->loc, currentDeclIndex));
        break;
      }
      case global::GEnumDef: {
        auto x = cast<GEnumDef>(g);
        currentDeclIndex++;
        x->ei->ereferenced = false;
        getNode(enumEq, enumSyn, currentFileIndex, x->ei->ename, x->ei, std::make_pair(x->loc, currentDeclIndex));
        break;
      }
      case global::GVarDecl:
      case global::GVar: {
        varinfo* v = isa<GVar>(g) ? cast<GVar>(g)->v : cast<GVarDecl>(g)->v;
        location l = get_globalLoc(g);
        currentDeclIndex++;
        currentLoc = l;
        v->vreferenced = false;
        // A static variable is private to its file, so equal names in two files do not mean the
        // same variable.
        if (v->vstorage != Static) matchVarinfo(v, {l, currentDeclIndex});
        break;
      }
      case global::GFun: {
        auto x = cast<GFun>(g);
        currentDeclIndex++;
        currentLoc = x->loc;
        varinfo* v = x->fd->sfunvar;
        std::vector<std::string> names;
        if (auto ft = dyn_cast<TFun>(unrollType(v->vtype)))
          for (const funarg& a : argsToList(ft->args)) names.push_back(a.name);
        // Saved before matchVarinfo, which may give the function a combined type carrying another
        // file's formal names.
        formalNames[{currentFileIndex, v->vname}] = std::move(names);
        v->vreferenced = false;
        if (v->vstorage != Static)
          matchVarinfo(v, {x->loc, currentDeclIndex});
        else if (v->vinline)
          getNode(inlineEq, inlineSyn, currentFileIndex, v->vname, v, std::make_pair(x->loc, currentDeclIndex));
        break;
      }
      default: break;
    }
  }
}

// --- The whole merge ---------------------------------------------------------

Zop::file* Merger::merge(const std::vector<file*>& files, const std::string& name) {
  currentFileIndex = 0;
  for (file* f : files) {
    oneFilePass1(f);
    currentFileIndex++;
  }
  // Runs after every file has been through the first pass, so that all same-named records are
  // known.
  doMergeSynonyms(compSyn, &Merger::matchCompInfo);
  doMergeSynonyms(enumSyn, &Merger::matchEnumInfo);
  doMergeSynonyms(typedefSyn, &Merger::matchTypeInfo);
  for (const auto& b : inlineEq.bindings()) varEq.add(b.key, b.value);
  doMergeSynonyms(inlineSyn, &Merger::matchInlines);
  // The numbering starts again in the same file order, so each file has the index under which its
  // nodes were made.
  currentFileIndex = 0;
  for (file* f : files) {
    oneFilePass2(f);
    currentFileIndex++;
  }
  file* out = mk<file>();
  out->fileName = name;
  // Types go ahead of the other globals, because C needs them declared before use.
  out->globals = std::move(typeGlobals);
  out->globals.insert(out->globals.end(), otherGlobals.begin(), otherGlobals.end());
  return out;
}

Zop::file* merge(const std::vector<Zop::file*>& files, const std::string& mergedName) {
  file* out;
  {
    // The tables live for one merge and are gone when it ends, however it ends.
    Merger m;
    out = m.merge(files, mergedName);
  }
  uniqueVarNames(out);
  return out;
}

}  // namespace Mergezop
