#pragma once
// The type language: `typ` and its ten constructors, the shared records of
// structs and unions (`compinfo`, `fieldinfo`), enumerations (`enuminfo`) and
// typedefs (`typeinfo`), attributes with their parameter language, and the
// structural type signature `typsig`.
//
// Types are immutable and shared freely; recursion goes through the shared
// records only (a struct that points to itself holds a TPtr of a TComp of
// its own compinfo), so walkers stop at TComp, TEnum and TNamed.

#include "zop/base.h"

namespace Zop {

// ---------------------------------------------------------------------------
// typ

struct typ {
  enum Kind : uint8_t {
    TVoid,
    TInt,
    TFloat,
    TPtr,
    TArray,
    TFun,
    TNamed,
    TComp,
    TEnum,
    TBuiltin_va_list
  };
  const Kind kind;
  // The attributes of this layer of the type: the last component of every
  // constructor, kept here so that every kind reads them the same way.
  const attributes attrs;

 protected:
  typ(Kind k, attributes a) : kind(k), attrs(std::move(a)) {}
};

#define ZOP_NODE(Base, Ctor) static constexpr Base::Kind Tag = Base::Ctor;

struct TVoid : typ {
  ZOP_NODE(typ, TVoid)
  explicit TVoid(attributes a = {}) : typ(Tag, std::move(a)) {}
};

struct TInt : typ {
  ZOP_NODE(typ, TInt)
  const ikind ik;
  explicit TInt(ikind k, attributes a = {}) : typ(Tag, std::move(a)), ik(k) {}
};

struct TFloat : typ {
  ZOP_NODE(typ, TFloat)
  const fkind fk;
  explicit TFloat(fkind k, attributes a = {}) : typ(Tag, std::move(a)), fk(k) {}
};

struct TPtr : typ {
  ZOP_NODE(typ, TPtr)
  const typ* const base;
  explicit TPtr(const typ* t, attributes a = {}) : typ(Tag, std::move(a)), base(t) {}
};

struct TArray : typ {
  ZOP_NODE(typ, TArray)
  const typ* const base;
  const exp* const len;  // nullptr: unspecified length
  TArray(const typ* t, const exp* l, attributes a = {}) : typ(Tag, std::move(a)), base(t), len(l) {}
};

// One element of the argument list of a function type.
struct funarg {
  std::string name;  // empty when the declaration gives none
  const typ* type = nullptr;
  attributes attrs;
};

struct TFun : typ {
  ZOP_NODE(typ, TFun)
  const typ* const ret;
  // None: declared without a prototype (different from an empty list).
  const std::optional<std::vector<funarg>> args;
  const bool isva;
  TFun(const typ* r, std::optional<std::vector<funarg>> as, bool va, attributes a = {})
      : typ(Tag, std::move(a)), ret(r), args(std::move(as)), isva(va) {}
};

struct TNamed : typ {
  ZOP_NODE(typ, TNamed)
  typeinfo* const ti;
  explicit TNamed(typeinfo* t, attributes a = {}) : typ(Tag, std::move(a)), ti(t) {}
};

struct TComp : typ {
  ZOP_NODE(typ, TComp)
  compinfo* const ci;
  explicit TComp(compinfo* c, attributes a = {}) : typ(Tag, std::move(a)), ci(c) {}
};

struct TEnum : typ {
  ZOP_NODE(typ, TEnum)
  enuminfo* const ei;
  explicit TEnum(enuminfo* e, attributes a = {}) : typ(Tag, std::move(a)), ei(e) {}
};

struct TBuiltin_va_list : typ {
  ZOP_NODE(typ, TBuiltin_va_list)
  explicit TBuiltin_va_list(attributes a = {}) : typ(Tag, std::move(a)) {}
};

// ---------------------------------------------------------------------------
// Shared type records

// One struct or union, shared by every TComp naming it, by its fields and
// by its GCompDef/GCompDecl globals.
struct compinfo {
  bool cisstruct = true;
  std::string cname;  // never empty
  int ckey = 0;       // unique among the compinfos of the run
  std::vector<fieldinfo*> cfields;
  attributes cattr;
  bool cdefined = false;
  bool creferenced = false;
};

struct fieldinfo {
  compinfo* fhost = nullptr;  // the compinfo whose cfields holds this field
  std::string fname;
  const typ* ftype = nullptr;
  std::optional<int> fwidth;  // bit-field width
  attributes fattr;
  location floc = unknownLoc;
};

// One enumerator: name, value expression and location.
struct enumitem {
  std::string name;
  const exp* value = nullptr;
  location loc = unknownLoc;
};

struct enuminfo {
  std::string ename;
  std::vector<enumitem> eitems;
  attributes eattr;
  bool ereferenced = false;
  ikind ekind = IInt;
};

struct typeinfo {
  std::string tname;
  const typ* ttype = nullptr;
  bool treferenced = false;
};

// ---------------------------------------------------------------------------
// Attributes

// How many attributes carrying the thread translation's marks ("cps",
// "tav_need_cont") were made since start-up (initState). While there are
// none, no type or variable can carry a mark, and the translation skips the
// walks of the stages that act only on marked code.
struct threadMarkCount {
  std::size_t cps = 0, needCont = 0;
};
inline threadMarkCount threadMarksMade;

// The single constructor `Attr`: a name (stored without surrounding
// underscores) and its parameters.
struct attribute {
  const std::string name;
  const std::vector<const attrparam*> params;
  explicit attribute(std::string n, std::vector<const attrparam*> ps = {})
      : name(std::move(n)), params(std::move(ps)) {
    count();
  }
  attribute(const attribute& a) : name(a.name), params(a.params) { count(); }

 private:
  void count() const {
    if (name == "cps") ++threadMarksMade.cps;
    if (name == "tav_need_cont") ++threadMarksMade.needCont;
  }
};
using Attr = attribute;

struct attrparam {
  enum Kind : uint8_t {
    AInt,
    AStr,
    ACons,
    ASizeOf,
    ASizeOfE,
    ASizeOfS,
    AAlignOf,
    AAlignOfE,
    AAlignOfS,
    AUnOp,
    ABinOp,
    ADot,
    AStar,
    AAddrOf,
    AIndex,
    AQuestion
  };
  const Kind kind;

 protected:
  explicit attrparam(Kind k) : kind(k) {}
};

struct AInt : attrparam {
  ZOP_NODE(attrparam, AInt)
  const int value;
  explicit AInt(int v) : attrparam(Tag), value(v) {}
};

struct AStr : attrparam {
  ZOP_NODE(attrparam, AStr)
  const std::string s;
  explicit AStr(std::string v) : attrparam(Tag), s(std::move(v)) {}
};

struct ACons : attrparam {
  ZOP_NODE(attrparam, ACons)
  const std::string name;
  const std::vector<const attrparam*> args;
  explicit ACons(std::string n, std::vector<const attrparam*> as = {})
      : attrparam(Tag), name(std::move(n)), args(std::move(as)) {}
};

struct ASizeOf : attrparam {
  ZOP_NODE(attrparam, ASizeOf)
  const typ* const t;
  explicit ASizeOf(const typ* v) : attrparam(Tag), t(v) {}
};

struct ASizeOfE : attrparam {
  ZOP_NODE(attrparam, ASizeOfE)
  const attrparam* const a;
  explicit ASizeOfE(const attrparam* v) : attrparam(Tag), a(v) {}
};

struct ASizeOfS : attrparam {
  ZOP_NODE(attrparam, ASizeOfS)
  const typsig* const sig;
  explicit ASizeOfS(const typsig* v) : attrparam(Tag), sig(v) {}
};

struct AAlignOf : attrparam {
  ZOP_NODE(attrparam, AAlignOf)
  const typ* const t;
  explicit AAlignOf(const typ* v) : attrparam(Tag), t(v) {}
};

struct AAlignOfE : attrparam {
  ZOP_NODE(attrparam, AAlignOfE)
  const attrparam* const a;
  explicit AAlignOfE(const attrparam* v) : attrparam(Tag), a(v) {}
};

struct AAlignOfS : attrparam {
  ZOP_NODE(attrparam, AAlignOfS)
  const typsig* const sig;
  explicit AAlignOfS(const typsig* v) : attrparam(Tag), sig(v) {}
};

struct AUnOp : attrparam {
  ZOP_NODE(attrparam, AUnOp)
  const unop op;
  const attrparam* const a;
  AUnOp(unop o, const attrparam* v) : attrparam(Tag), op(o), a(v) {}
};

struct ABinOp : attrparam {
  ZOP_NODE(attrparam, ABinOp)
  const binop op;
  const attrparam* const a1;
  const attrparam* const a2;
  ABinOp(binop o, const attrparam* x, const attrparam* y) : attrparam(Tag), op(o), a1(x), a2(y) {}
};

struct ADot : attrparam {
  ZOP_NODE(attrparam, ADot)
  const attrparam* const a;
  const std::string field;
  ADot(const attrparam* v, std::string f) : attrparam(Tag), a(v), field(std::move(f)) {}
};

struct AStar : attrparam {
  ZOP_NODE(attrparam, AStar)
  const attrparam* const a;
  explicit AStar(const attrparam* v) : attrparam(Tag), a(v) {}
};

struct AAddrOf : attrparam {
  ZOP_NODE(attrparam, AAddrOf)
  const attrparam* const a;
  explicit AAddrOf(const attrparam* v) : attrparam(Tag), a(v) {}
};

struct AIndex : attrparam {
  ZOP_NODE(attrparam, AIndex)
  const attrparam* const a;
  const attrparam* const index;
  AIndex(const attrparam* v, const attrparam* i) : attrparam(Tag), a(v), index(i) {}
};

struct AQuestion : attrparam {
  ZOP_NODE(attrparam, AQuestion)
  const attrparam* const cond;
  const attrparam* const a1;
  const attrparam* const a2;
  AQuestion(const attrparam* c, const attrparam* x, const attrparam* y)
      : attrparam(Tag), cond(c), a1(x), a2(y) {}
};

// ---------------------------------------------------------------------------
// Type signatures

struct typsig {
  enum Kind : uint8_t { TSArray, TSPtr, TSComp, TSFun, TSEnum, TSBase };
  const Kind kind;

 protected:
  explicit typsig(Kind k) : kind(k) {}
};

struct TSArray : typsig {
  ZOP_NODE(typsig, TSArray)
  const typsig* const base;
  const std::optional<int64_t> len;  // none: not a constant length
  const attributes attrs;
  TSArray(const typsig* b, std::optional<int64_t> l, attributes a)
      : typsig(Tag), base(b), len(l), attrs(std::move(a)) {}
};

struct TSPtr : typsig {
  ZOP_NODE(typsig, TSPtr)
  const typsig* const base;
  const attributes attrs;
  TSPtr(const typsig* b, attributes a) : typsig(Tag), base(b), attrs(std::move(a)) {}
};

struct TSComp : typsig {
  ZOP_NODE(typsig, TSComp)
  const bool isstruct;
  const std::string name;
  const attributes attrs;
  TSComp(bool s, std::string n, attributes a)
      : typsig(Tag), isstruct(s), name(std::move(n)), attrs(std::move(a)) {}
};

struct TSFun : typsig {
  ZOP_NODE(typsig, TSFun)
  const typsig* const ret;
  const std::vector<const typsig*> args;
  const bool isva;
  const attributes attrs;
  TSFun(const typsig* r, std::vector<const typsig*> as, bool va, attributes a)
      : typsig(Tag), ret(r), args(std::move(as)), isva(va), attrs(std::move(a)) {}
};

struct TSEnum : typsig {
  ZOP_NODE(typsig, TSEnum)
  const std::string name;
  const attributes attrs;
  TSEnum(std::string n, attributes a) : typsig(Tag), name(std::move(n)), attrs(std::move(a)) {}
};

struct TSBase : typsig {
  ZOP_NODE(typsig, TSBase)
  const typ* const t;
  explicit TSBase(const typ* v) : typsig(Tag), t(v) {}
};

}  // namespace Zop
