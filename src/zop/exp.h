#pragma once
// Expressions, lvalues, constants and initialisers. Expressions are free of
// side effects (assignments, calls and asm are instructions, see stmt.h);
// every implicit conversion is an explicit CastE, and the operators whose
// result type is not evident carry it.

#include "zop/types.h"

namespace Zop {

// ---------------------------------------------------------------------------
// constant

struct constant {
  enum Kind : uint8_t { CInt64, CStr, CWStr, CChr, CReal, CEnum };
  const Kind kind;

 protected:
  explicit constant(Kind k) : kind(k) {}
};

// The text a constant keeps of its literal, kept for the run; null for none.
const std::string* keepConstText(std::optional<std::string> t);

// 24 bytes: a table of constants makes one per element, and the text is
// nearly always absent.
struct CInt64 : constant {
  ZOP_NODE(constant, CInt64)
  const ikind ik;
  const int64_t value;
  const std::string* const text;  // the literal as written, if any
  CInt64(int64_t v, ikind k) : constant(Tag), ik(k), value(v), text(nullptr) {}
  CInt64(int64_t v, ikind k, std::optional<std::string> t)
      : constant(Tag), ik(k), value(v), text(keepConstText(std::move(t))) {}
};

struct CStr : constant {
  ZOP_NODE(constant, CStr)
  const std::string s;  // the bytes, no escapes, no terminating zero
  explicit CStr(std::string v) : constant(Tag), s(std::move(v)) {}
};

struct CWStr : constant {
  ZOP_NODE(constant, CWStr)
  const std::vector<int64_t> chars;  // one value per wide character
  explicit CWStr(std::vector<int64_t> v) : constant(Tag), chars(std::move(v)) {}
};

struct CChr : constant {
  ZOP_NODE(constant, CChr)
  const char c;  // its type is int
  explicit CChr(char v) : constant(Tag), c(v) {}
};

struct CReal : constant {
  ZOP_NODE(constant, CReal)
  const double value;
  const fkind fk;
  const std::optional<std::string> text;
  CReal(double v, fkind k, std::optional<std::string> t = std::nullopt)
      : constant(Tag), value(v), fk(k), text(std::move(t)) {}
};

struct CEnum : constant {
  ZOP_NODE(constant, CEnum)
  const exp* const value;
  const std::string name;
  enuminfo* const ei;
  CEnum(const exp* v, std::string n, enuminfo* e) : constant(Tag), value(v), name(std::move(n)), ei(e) {}
};

// ---------------------------------------------------------------------------
// lval = (lhost, offset)

struct lval {
  const lhost* const host;
  const offset* const off;
  lval(const lhost* h, const offset* o) : host(h), off(o) {}
};

struct lhost {
  enum Kind : uint8_t { Var, Mem };
  const Kind kind;

 protected:
  explicit lhost(Kind k) : kind(k) {}
};

struct Var : lhost {
  ZOP_NODE(lhost, Var)
  varinfo* const v;
  explicit Var(varinfo* vi) : lhost(Tag), v(vi) {}
};

struct Mem : lhost {
  ZOP_NODE(lhost, Mem)
  const exp* const e;  // of pointer type
  explicit Mem(const exp* x) : lhost(Tag), e(x) {}
};

struct offset {
  enum Kind : uint8_t { NoOffset, Field, Index };
  const Kind kind;

 protected:
  explicit offset(Kind k) : kind(k) {}
};

struct NoOffset : offset {
  ZOP_NODE(offset, NoOffset)
  NoOffset() : offset(Tag) {}
};

struct Field : offset {
  ZOP_NODE(offset, Field)
  fieldinfo* const fi;
  const offset* const rest;
  Field(fieldinfo* f, const offset* r) : offset(Tag), fi(f), rest(r) {}
};

struct Index : offset {
  ZOP_NODE(offset, Index)
  const exp* const index;
  const offset* const rest;
  Index(const exp* i, const offset* r) : offset(Tag), index(i), rest(r) {}
};

// The one shared NoOffset node (any NoOffset node is equal to it).
const offset* noOffset();

// ---------------------------------------------------------------------------
// exp

struct exp {
  enum Kind : uint8_t {
    Const,
    Lval,
    SizeOf,
    SizeOfE,
    SizeOfStr,
    AlignOf,
    AlignOfE,
    UnOp,
    BinOp,
    Question,
    CastE,
    AddrOf,
    AddrOfLabel,
    StartOf
  };
  const Kind kind;

 protected:
  explicit exp(Kind k) : kind(k) {}
};

struct Const : exp {
  ZOP_NODE(exp, Const)
  const constant* const c;
  explicit Const(const constant* v) : exp(Tag), c(v) {}
};

struct Lval : exp {
  ZOP_NODE(exp, Lval)
  const lval* const lv;
  explicit Lval(const lval* v) : exp(Tag), lv(v) {}
};

struct SizeOf : exp {
  ZOP_NODE(exp, SizeOf)
  const typ* const t;
  explicit SizeOf(const typ* v) : exp(Tag), t(v) {}
};

struct SizeOfE : exp {
  ZOP_NODE(exp, SizeOfE)
  const exp* const e;
  explicit SizeOfE(const exp* v) : exp(Tag), e(v) {}
};

struct SizeOfStr : exp {
  ZOP_NODE(exp, SizeOfStr)
  const std::string s;
  explicit SizeOfStr(std::string v) : exp(Tag), s(std::move(v)) {}
};

struct AlignOf : exp {
  ZOP_NODE(exp, AlignOf)
  const typ* const t;
  explicit AlignOf(const typ* v) : exp(Tag), t(v) {}
};

struct AlignOfE : exp {
  ZOP_NODE(exp, AlignOfE)
  const exp* const e;
  explicit AlignOfE(const exp* v) : exp(Tag), e(v) {}
};

struct UnOp : exp {
  ZOP_NODE(exp, UnOp)
  const unop op;
  const exp* const e;
  const typ* const t;  // result type
  UnOp(unop o, const exp* x, const typ* r) : exp(Tag), op(o), e(x), t(r) {}
};

struct BinOp : exp {
  ZOP_NODE(exp, BinOp)
  const binop op;
  const exp* const e1;
  const exp* const e2;
  const typ* const t;  // result type
  BinOp(binop o, const exp* x, const exp* y, const typ* r) : exp(Tag), op(o), e1(x), e2(y), t(r) {}
};

struct Question : exp {
  ZOP_NODE(exp, Question)
  const exp* const cond;
  const exp* const e1;
  const exp* const e2;
  const typ* const t;  // result type
  Question(const exp* c, const exp* x, const exp* y, const typ* r)
      : exp(Tag), cond(c), e1(x), e2(y), t(r) {}
};

struct CastE : exp {
  ZOP_NODE(exp, CastE)
  const typ* const t;
  const exp* const e;
  CastE(const typ* to, const exp* x) : exp(Tag), t(to), e(x) {}
};

struct AddrOf : exp {
  ZOP_NODE(exp, AddrOf)
  const lval* const lv;
  explicit AddrOf(const lval* v) : exp(Tag), lv(v) {}
};

// A mutable cell holding a statement: the target of a Goto or of an
// AddrOfLabel. Passes that copy or move statements redirect the jump by
// writing the cell, without rebuilding the node that holds it.
using stmtcell = stmt*;
stmtcell* newStmtCell(stmt* s);

// How many label addresses were made since start-up (initState). While
// there are none, no expression holds one, and a pass that looks for the
// labels in use (the removal of unused labels) need not walk expressions.
inline std::size_t labelAddressesMade = 0;

struct AddrOfLabel : exp {
  ZOP_NODE(exp, AddrOfLabel)
  stmtcell* const target;
  explicit AddrOfLabel(stmtcell* c) : exp(Tag), target(c) { ++labelAddressesMade; }
  AddrOfLabel(const AddrOfLabel& a) : exp(a), target(a.target) { ++labelAddressesMade; }
};

struct StartOf : exp {
  ZOP_NODE(exp, StartOf)
  const lval* const lv;
  explicit StartOf(const lval* v) : exp(Tag), lv(v) {}
};

// ---------------------------------------------------------------------------
// init

struct init {
  enum Kind : uint8_t { SingleInit, CompoundInit };
  const Kind kind;

 protected:
  explicit init(Kind k) : kind(k) {}
};

struct SingleInit : init {
  ZOP_NODE(init, SingleInit)
  const exp* const e;
  explicit SingleInit(const exp* v) : init(Tag), e(v) {}
};

// One initialised part of a compound initialiser: a single offset step from
// the object and the part's initialiser.
using initpart = std::pair<const offset*, const Zop::init*>;

struct CompoundInit : init {
  ZOP_NODE(init, CompoundInit)
  const typ* const t;
  const std::vector<initpart> inits;
  CompoundInit(const typ* ty, std::vector<initpart> is) : init(Tag), t(ty), inits(std::move(is)) {}
};

}  // namespace Zop
