// Type signatures.
#include "zop/typesig.h"

#include "zop/attrs.h"
#include "zop/constants.h"
#include "zop/print.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Zop {

namespace {

// Makes attribute parameters that take the size or alignment of a type take
// that of its signature, so that differently spelt equal types give equal
// attributes.
class typeSigVisitor : public nopZopVisitor {
 public:
  explicit typeSigVisitor(std::function<const typsig*(const typ*)> conv) : conv_(std::move(conv)) {}
  visitAction<const attrparam*> vattrparam(const attrparam* a) override {
    if (auto s = dyn_cast<ASizeOf>(a)) return ChangeTo(mk<ASizeOfS>(conv_(s->t)));
    if (auto s = dyn_cast<AAlignOf>(a)) return ChangeTo(mk<AAlignOfS>(conv_(s->t)));
    return DoChildren;
  }

 private:
  std::function<const typsig*(const typ*)> conv_;
};

ikind unsignedKind(ikind k) {
  switch (k) {
    case IChar:
    case ISChar:
      return IUChar;
    case IInt:
      return IUInt;
    case IShort:
      return IUShort;
    case ILong:
      return IULong;
    case ILongLong:
      return IULongLong;
    default:
      return k;
  }
}

class SigBuilder {
 public:
  SigBuilder(bool ignoreSign, const attrFilter& filter) : ignoreSign_(ignoreSign), filter_(filter) {}

  const typsig* sig(const typ* t) {
    switch (t->kind) {
      case typ::TVoid:
      case typ::TFloat:
      case typ::TBuiltin_va_list: {
        attributes a = attrs(t->attrs);
        return mk<TSBase>(equal(a, t->attrs) ? t : setTypeAttrs(t, std::move(a)));
      }
      case typ::TInt: {
        auto x = cast<TInt>(t);
        ikind k = ignoreSign_ ? unsignedKind(x->ik) : x->ik;
        attributes a = attrs(t->attrs);
        if (k == x->ik && equal(a, t->attrs)) return mk<TSBase>(t);
        return mk<TSBase>(mk<TInt>(k, std::move(a)));
      }
      case typ::TPtr: {
        attributes a = attrs(t->attrs);
        return mk<TSPtr>(sig(cast<TPtr>(t)->base), std::move(a));
      }
      case typ::TArray: {
        auto x = cast<TArray>(t);
        std::optional<int64_t> len;
        const exp* folded = nullptr;
        if (x->len) {
          folded = constFold(true, x->len);
          if (const CInt64* ci = intConstOf(folded)) len = ci->value;
        }
        attributes a = attrs(t->attrs);
        if (folded && !len) {
          // A length known only at run time: the array stands for itself.
          return mk<TSBase>(mk<TArray>(unrollTypeDeep(x->base), folded, std::move(a)));
        }
        return mk<TSArray>(sig(x->base), len, std::move(a));
      }
      case typ::TFun: {
        auto x = cast<TFun>(t);
        attributes a = attrs(t->attrs);
        std::vector<const typsig*> args;
        if (x->args) {
          args.reserve(x->args->size());
          for (const funarg& fa : *x->args) args.push_back(sig(fa.type));
        }
        const typsig* r = sig(x->ret);
        return mk<TSFun>(r, std::move(args), x->isva, std::move(a));
      }
      case typ::TNamed: {
        const typsig* named = sig(cast<TNamed>(t)->ti->ttype);
        return typeSigAddAttrs(attrs(t->attrs), named);
      }
      case typ::TComp: {
        const compinfo* ci = cast<TComp>(t)->ci;
        return mk<TSComp>(ci->cisstruct, ci->cname, attrs(addAttributes(ci->cattr, t->attrs)));
      }
      case typ::TEnum:
        return mk<TSEnum>(cast<TEnum>(t)->ei->ename, attrs(t->attrs));
    }
    return mk<TSBase>(t);
  }

 private:
  // The filtered list, with sizeof and alignof of types turned into those
  // of signatures.
  attributes attrs(const attributes& a) {
    attributes f = filter_(a);
    if (f.empty()) return f;
    if (!vis_) vis_.emplace([this](const typ* t) { return sig(t); });
    return visitZopAttributes(*vis_, f);
  }

  bool ignoreSign_;
  const attrFilter& filter_;
  std::optional<typeSigVisitor> vis_;
};

}  // namespace

const typsig* typeSigWithAttrs(bool ignoreSign, const attrFilter& filter, const typ* t) {
  SigBuilder b(ignoreSign, filter);
  return b.sig(t);
}

const typsig* typeSigWithAttrs(const attrFilter& filter, const typ* t) {
  return typeSigWithAttrs(false, filter, t);
}

const typsig* typeSig(const typ* t) {
  static const attrFilter keep = [](const attributes& a) { return a; };
  return typeSigWithAttrs(false, keep, t);
}

bool sameTypeSig(const typ* a, const typ* b) {
  // A typedef use without attributes has the signature of the type it names.
  auto plain = [](const typ* t) {
    while (t->kind == typ::TNamed && t->attrs.empty()) t = cast<TNamed>(t)->ti->ttype;
    return t;
  };
  // Attributes without parameters stand in a signature as they are (only
  // sizes and alignments of types in parameters change), each name once.
  auto plainAttrs = [](const attributes& l) {
    for (const attribute* x : l)
      if (!x->params.empty()) return false;
    return true;
  };
  a = plain(a);
  b = plain(b);
  // Pointers with such attributes have the same signature when they carry
  // the same ones and what they point to has: most casts compare two such,
  // and no signature need be built for the layers they share.
  while (a != b && a->kind == typ::TPtr && b->kind == typ::TPtr && plainAttrs(a->attrs) && plainAttrs(b->attrs)) {
    if (!equal(a->attrs, b->attrs)) return false;
    a = plain(cast<TPtr>(a)->base);
    b = plain(cast<TPtr>(b)->base);
  }
  if (a == b) return true;
  // Outside typedef uses, each kind of type has signatures of its own kind
  // (an array of run-time length stands for itself): a conversion between
  // kinds (an integer to a pointer) builds none.
  if (a->kind != b->kind && a->kind != typ::TNamed && b->kind != typ::TNamed) return false;
  if (a->attrs.empty() && b->attrs.empty()) {
    if (a->kind == typ::TComp && b->kind == typ::TComp && cast<TComp>(a)->ci == cast<TComp>(b)->ci) return true;
    if (a->kind == typ::TInt && b->kind == typ::TInt) return cast<TInt>(a)->ik == cast<TInt>(b)->ik;
    if (a->kind == typ::TFloat && b->kind == typ::TFloat) return cast<TFloat>(a)->fk == cast<TFloat>(b)->fk;
    if (a->kind == typ::TVoid && b->kind == typ::TVoid) return true;
  }
  // A number type whose attributes, and those of the typedef uses that
  // lead to it, have no parameters has the signature of the unrolled type
  // (the attributes gathered on the way are a set): a table of a qualified
  // type compares each element's type with it. The kind that the typedefs
  // lead to, or 0xff when some attribute on the way has parameters.
  auto numberKind = [&](const typ* t) -> int {
    for (;; t = cast<TNamed>(t)->ti->ttype) {
      if (!plainAttrs(t->attrs)) return 0xff;
      if (t->kind != typ::TNamed) return t->kind;
    }
  };
  int ka = numberKind(a), kb = numberKind(b);
  auto number = [](int k) { return k == typ::TInt || k == typ::TFloat; };
  if (number(ka) && number(kb)) return ka == kb && equal(unrollType(a), unrollType(b));
  // A number against a kind of type whose signature is never a number's.
  if ((number(ka) && kb != 0xff && !number(kb)) || (number(kb) && ka != 0xff && !number(ka))) return false;
  return equal(typeSig(a), typeSig(b));
}

const typsig* typeSigAddAttrs(const attributes& a, const typsig* s) {
  if (a.empty()) return s;
  switch (s->kind) {
    case typsig::TSArray: {
      auto x = cast<TSArray>(s);
      return mk<TSArray>(x->base, x->len, addAttributes(a, x->attrs));
    }
    case typsig::TSPtr: {
      auto x = cast<TSPtr>(s);
      return mk<TSPtr>(x->base, addAttributes(a, x->attrs));
    }
    case typsig::TSComp: {
      auto x = cast<TSComp>(s);
      return mk<TSComp>(x->isstruct, x->name, addAttributes(a, x->attrs));
    }
    case typsig::TSFun: {
      auto x = cast<TSFun>(s);
      return mk<TSFun>(x->ret, x->args, x->isva, addAttributes(a, x->attrs));
    }
    case typsig::TSEnum: {
      auto x = cast<TSEnum>(s);
      return mk<TSEnum>(x->name, addAttributes(a, x->attrs));
    }
    case typsig::TSBase:
      return mk<TSBase>(typeAddAttributes(a, cast<TSBase>(s)->t));
  }
  return s;
}

const typsig* setTypeSigAttrs(const attributes& a, const typsig* s) {
  switch (s->kind) {
    case typsig::TSArray: {
      auto x = cast<TSArray>(s);
      return mk<TSArray>(x->base, x->len, a);
    }
    case typsig::TSPtr:
      return mk<TSPtr>(cast<TSPtr>(s)->base, a);
    case typsig::TSComp: {
      auto x = cast<TSComp>(s);
      return mk<TSComp>(x->isstruct, x->name, a);
    }
    case typsig::TSFun: {
      auto x = cast<TSFun>(s);
      return mk<TSFun>(x->ret, x->args, x->isva, a);
    }
    case typsig::TSEnum:
      return mk<TSEnum>(cast<TSEnum>(s)->name, a);
    case typsig::TSBase:
      return mk<TSBase>(setTypeAttrs(cast<TSBase>(s)->t, a));
  }
  return s;
}

attributes typeSigAttrs(const typsig* s) {
  switch (s->kind) {
    case typsig::TSArray:
      return cast<TSArray>(s)->attrs;
    case typsig::TSPtr:
      return cast<TSPtr>(s)->attrs;
    case typsig::TSComp:
      return cast<TSComp>(s)->attrs;
    case typsig::TSFun:
      return cast<TSFun>(s)->attrs;
    case typsig::TSEnum:
      return cast<TSEnum>(s)->attrs;
    case typsig::TSBase:
      return typeAttrs(cast<TSBase>(s)->t);
  }
  return {};
}

void initTypeSig() { pTypeSig = typeSig; }

}  // namespace Zop
