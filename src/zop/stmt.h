#pragma once
// Variables, function definitions, statements, instructions, labels, blocks,
// globals, files and the feature record.


#include "zop/exp.h"

namespace Zop {

// ---------------------------------------------------------------------------
// Variables and function definitions

// The initialiser slot of a variable; a defined global's varinfo and its
// GVar global hold the same slot.
struct initinfo {
  const Zop::init* init = nullptr;  // none when the variable has no initialiser
};

// One variable or function; exactly one record exists per variable and
// every use refers to it.
struct varinfo {
  std::string vname;
  const typ* vtype = nullptr;
  attributes vattr;
  storage vstorage = NoStorage;
  bool vglob = false;
  bool vinline = false;
  location vloc = unknownLoc;
  initinfo* vinit = nullptr;
  int vid = 0;  // unique among the varinfos of the run
  bool vaddrtaken = false;
  bool vreferenced = false;
  Pretty::doc vdescription;  // the empty document when there is none
  bool vdescriptionpure = true;
  // A function defined with empty parentheses: its type has the empty
  // argument list, but it prints without a prototype, so that calls that
  // pass arguments (which C allows to such a function) still compile.
  bool vnoprototype = false;
};

// The formals or the locals of a function: read like a vector. Appending
// keeps the list's stamp; every other change gives it a new one, so that an
// index of the names in the list (makeTempVar's) knows when a look at the
// tail is not enough and it must read the list again.
class VarList {
 public:
  using value_type = varinfo*;
  using const_iterator = std::vector<varinfo*>::const_iterator;
  using const_reverse_iterator = std::vector<varinfo*>::const_reverse_iterator;

  VarList() = default;
  VarList(std::vector<varinfo*> v) : v_(std::move(v)), stamp_(newStamp()) {}
  VarList(std::initializer_list<varinfo*> l) : v_(l), stamp_(newStamp()) {}
  VarList(const VarList& o) : v_(o.v_), stamp_(newStamp()) {}
  VarList& operator=(const VarList& o) { return *this = o.v_; }
  VarList& operator=(std::vector<varinfo*> v) {
    v_ = std::move(v);
    stamp_ = newStamp();
    return *this;
  }
  VarList& operator=(std::initializer_list<varinfo*> l) { return *this = std::vector<varinfo*>(l); }

  operator const std::vector<varinfo*>&() const { return v_; }
  const std::vector<varinfo*>& vec() const { return v_; }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  const_reverse_iterator rbegin() const { return v_.rbegin(); }
  const_reverse_iterator rend() const { return v_.rend(); }
  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  varinfo* operator[](std::size_t i) const { return v_[i]; }
  varinfo* front() const { return v_.front(); }
  varinfo* back() const { return v_.back(); }

  void reserve(std::size_t n) { v_.reserve(n); }
  void push_back(varinfo* v) { v_.push_back(v); }
  void emplace_back(varinfo* v) { v_.push_back(v); }
  void set(std::size_t i, varinfo* v) { reshaped()[i] = v; }
  const_iterator insert(const_iterator at, varinfo* v) { return reshaped().insert(at, v); }
  template <class It>
  const_iterator insert(const_iterator at, It first, It last) { return reshaped().insert(at, first, last); }
  const_iterator erase(const_iterator at) { return reshaped().erase(at); }
  const_iterator erase(const_iterator first, const_iterator last) { return reshaped().erase(first, last); }
  void pop_back() { reshaped().pop_back(); }
  template <class P>
  void erase_if(P p) {
    auto& v = reshaped();
    v.erase(std::remove_if(v.begin(), v.end(), p), v.end());
  }
  void clear() { reshaped().clear(); }

  // Changes other than appends since the stamp was read give a new one.
  std::uint64_t stamp() const { return stamp_; }

 private:
  static std::uint64_t newStamp() {
    static std::uint64_t last = 0;
    return ++last;
  }
  std::vector<varinfo*>& reshaped() {
    stamp_ = newStamp();
    return v_;
  }
  std::vector<varinfo*> v_;
  std::uint64_t stamp_ = 0;
};

struct fundec {
  varinfo* sfunvar = nullptr;
  VarList sformals;
  VarList slocals;
  int smaxid = 0;
  block* sbody = nullptr;
  std::optional<int> smaxsid;
  std::vector<stmt*> sstmts;
};

// ---------------------------------------------------------------------------
// Instructions

struct instr {
  enum Kind : uint8_t { Assign, Call, Asm };
  const Kind kind;

 protected:
  explicit instr(Kind k) : kind(k) {}
};

struct Assign : instr {
  ZOP_NODE(instr, Assign)
  const lval* const lv;
  const exp* const e;
  const location loc;
  Assign(const lval* l, const exp* x, location lc) : instr(Tag), lv(l), e(x), loc(lc) {}
};

struct Call : instr {
  ZOP_NODE(instr, Call)
  const lval* const result;  // nullptr: the result is dropped
  const exp* const fn;
  const std::vector<const exp*> args;
  const location loc;
  Call(const lval* r, const exp* f, std::vector<const exp*> as, location lc)
      : instr(Tag), result(r), fn(f), args(std::move(as)), loc(lc) {}
};

// An output of an inline asm: optional symbolic name, constraint, lvalue.
struct asmoutput {
  std::optional<std::string> name;
  std::string constraint;
  const lval* lv = nullptr;
};

// An input of an inline asm: optional symbolic name, constraint, expression.
struct asminput {
  std::optional<std::string> name;
  std::string constraint;
  const exp* e = nullptr;
};

struct Asm : instr {
  ZOP_NODE(instr, Asm)
  const attributes attrs;
  const std::vector<std::string> templates;
  const std::vector<asmoutput> outputs;
  const std::vector<asminput> inputs;
  const std::vector<std::string> clobbers;
  const location loc;
  Asm(attributes a, std::vector<std::string> t, std::vector<asmoutput> o, std::vector<asminput> i,
      std::vector<std::string> c, location lc)
      : instr(Tag),
        attrs(std::move(a)),
        templates(std::move(t)),
        outputs(std::move(o)),
        inputs(std::move(i)),
        clobbers(std::move(c)),
        loc(lc) {}
};

// ---------------------------------------------------------------------------
// Labels

struct label {
  enum Kind : uint8_t { Label, Case, CaseRange, Default };
  const Kind kind;

 protected:
  explicit label(Kind k) : kind(k) {}
};

struct Label : label {
  ZOP_NODE(label, Label)
  const std::string name;
  const location loc;
  const bool fromSource;  // false: made by the program
  Label(std::string n, location lc, bool src) : label(Tag), name(std::move(n)), loc(lc), fromSource(src) {}
};

struct Case : label {
  ZOP_NODE(label, Case)
  const exp* const e;
  const location loc;
  Case(const exp* x, location lc) : label(Tag), e(x), loc(lc) {}
};

struct CaseRange : label {
  ZOP_NODE(label, CaseRange)
  const exp* const lo;
  const exp* const hi;
  const location loc;
  CaseRange(const exp* l, const exp* h, location lc) : label(Tag), lo(l), hi(h), loc(lc) {}
};

struct Default : label {
  ZOP_NODE(label, Default)
  const location loc;
  explicit Default(location lc) : label(Tag), loc(lc) {}
};

// ---------------------------------------------------------------------------
// Statements and blocks

struct block {
  attributes battrs;
  std::vector<stmt*> bstmts;
};

// One statement, shared by reference and compared by identity.
struct stmt {
  std::vector<const label*> slabels;
  const stmtkind* skind = nullptr;
  int sid = -1;
  std::vector<stmt*> ssuccs;
  std::vector<stmt*> spreds;
  bool scps = false;
};

struct stmtkind {
  enum Kind : uint8_t {
    Instr,
    Return,
    Goto,
    ComputedGoto,
    Break,
    Continue,
    If,
    Switch,
    Loop,
    Block,
    TryFinally,
    TryExcept,
    TavSpawn,
    TavFun
  };
  const Kind kind;

 protected:
  explicit stmtkind(Kind k) : kind(k) {}
};

struct Instr : stmtkind {
  ZOP_NODE(stmtkind, Instr)
  const std::vector<const instr*> instrs;  // empty: the empty statement
  explicit Instr(std::vector<const instr*> is = {}) : stmtkind(Tag), instrs(std::move(is)) {}
};

struct Return : stmtkind {
  ZOP_NODE(stmtkind, Return)
  const exp* const e;  // nullptr: no value
  const location loc;
  Return(const exp* x, location lc) : stmtkind(Tag), e(x), loc(lc) {}
};

struct Goto : stmtkind {
  ZOP_NODE(stmtkind, Goto)
  stmtcell* const target;
  const location loc;
  Goto(stmtcell* c, location lc) : stmtkind(Tag), target(c), loc(lc) {}
};

struct ComputedGoto : stmtkind {
  ZOP_NODE(stmtkind, ComputedGoto)
  const exp* const e;
  const location loc;
  ComputedGoto(const exp* x, location lc) : stmtkind(Tag), e(x), loc(lc) {}
};

struct Break : stmtkind {
  ZOP_NODE(stmtkind, Break)
  const location loc;
  explicit Break(location lc) : stmtkind(Tag), loc(lc) {}
};

struct Continue : stmtkind {
  ZOP_NODE(stmtkind, Continue)
  const location loc;
  explicit Continue(location lc) : stmtkind(Tag), loc(lc) {}
};

struct If : stmtkind {
  ZOP_NODE(stmtkind, If)
  const exp* const cond;
  block* const thenBlock;
  block* const elseBlock;  // empty when the source has no else
  const location loc;
  If(const exp* c, block* t, block* e, location lc)
      : stmtkind(Tag), cond(c), thenBlock(t), elseBlock(e), loc(lc) {}
};

struct Switch : stmtkind {
  ZOP_NODE(stmtkind, Switch)
  const exp* const e;
  block* const body;
  const std::vector<stmt*> cases;  // the statements of the body with case labels
  const location loc;
  Switch(const exp* x, block* b, std::vector<stmt*> cs, location lc)
      : stmtkind(Tag), e(x), body(b), cases(std::move(cs)), loc(lc) {}
};

struct Loop : stmtkind {
  ZOP_NODE(stmtkind, Loop)
  block* const body;
  const location loc;
  stmt* const continueStmt;  // nullptr until breaks and continues are lowered
  stmt* const breakStmt;
  Loop(block* b, location lc, stmt* c = nullptr, stmt* br = nullptr)
      : stmtkind(Tag), body(b), loc(lc), continueStmt(c), breakStmt(br) {}
};

struct Block : stmtkind {
  ZOP_NODE(stmtkind, Block)
  block* const b;
  explicit Block(block* v) : stmtkind(Tag), b(v) {}
};

struct TryFinally : stmtkind {
  ZOP_NODE(stmtkind, TryFinally)
  block* const body;
  block* const finally;
  const location loc;
  TryFinally(block* b, block* f, location lc) : stmtkind(Tag), body(b), finally(f), loc(lc) {}
};

struct TryExcept : stmtkind {
  ZOP_NODE(stmtkind, TryExcept)
  block* const body;
  // The "__except" filter: instructions to run, then the filter expression.
  const std::vector<const instr*> filterInstrs;
  const exp* const filter;
  block* const handler;
  const location loc;
  TryExcept(block* b, std::vector<const instr*> fi, const exp* f, block* h, location lc)
      : stmtkind(Tag), body(b), filterInstrs(std::move(fi)), filter(f), handler(h), loc(lc) {}
};

struct TavSpawn : stmtkind {
  ZOP_NODE(stmtkind, TavSpawn)
  const exp* const fn;
  const std::vector<const exp*> args;
  const location loc;
  TavSpawn(const exp* f, std::vector<const exp*> as, location lc)
      : stmtkind(Tag), fn(f), args(std::move(as)), loc(lc) {}
};

struct TavFun : stmtkind {
  ZOP_NODE(stmtkind, TavFun)
  fundec* const fd;
  const location loc;
  TavFun(fundec* f, location lc) : stmtkind(Tag), fd(f), loc(lc) {}
};

// ---------------------------------------------------------------------------
// Globals and files

struct global {
  enum Kind : uint8_t {
    GType,
    GCompDef,
    GCompDecl,
    GEnumDef,
    GEnumDecl,
    GVarDecl,
    GVar,
    GFun,
    GAsm,
    GPragma,
    GText
  };
  const Kind kind;

 protected:
  explicit global(Kind k) : kind(k) {}
};

struct GType : global {
  ZOP_NODE(global, GType)
  typeinfo* const ti;
  const location loc;
  GType(typeinfo* t, location lc) : global(Tag), ti(t), loc(lc) {}
};

struct GCompDef : global {
  ZOP_NODE(global, GCompDef)
  compinfo* const ci;
  const location loc;
  GCompDef(compinfo* c, location lc) : global(Tag), ci(c), loc(lc) {}
};

struct GCompDecl : global {
  ZOP_NODE(global, GCompDecl)
  compinfo* const ci;
  const location loc;
  GCompDecl(compinfo* c, location lc) : global(Tag), ci(c), loc(lc) {}
};

struct GEnumDef : global {
  ZOP_NODE(global, GEnumDef)
  enuminfo* const ei;
  const location loc;
  GEnumDef(enuminfo* e, location lc) : global(Tag), ei(e), loc(lc) {}
};

struct GEnumDecl : global {
  ZOP_NODE(global, GEnumDecl)
  enuminfo* const ei;
  const location loc;
  GEnumDecl(enuminfo* e, location lc) : global(Tag), ei(e), loc(lc) {}
};

struct GVarDecl : global {
  ZOP_NODE(global, GVarDecl)
  varinfo* const v;
  const location loc;
  GVarDecl(varinfo* vi, location lc) : global(Tag), v(vi), loc(lc) {}
};

struct GVar : global {
  ZOP_NODE(global, GVar)
  varinfo* const v;
  initinfo* const ii;  // the same record as v->vinit
  const location loc;
  GVar(varinfo* vi, initinfo* i, location lc) : global(Tag), v(vi), ii(i), loc(lc) {}
};

struct GFun : global {
  ZOP_NODE(global, GFun)
  fundec* const fd;
  const location loc;
  GFun(fundec* f, location lc) : global(Tag), fd(f), loc(lc) {}
};

struct GAsm : global {
  ZOP_NODE(global, GAsm)
  const std::string text;
  const location loc;
  GAsm(std::string t, location lc) : global(Tag), text(std::move(t)), loc(lc) {}
};

struct GPragma : global {
  ZOP_NODE(global, GPragma)
  const attribute* const attr;
  const location loc;
  GPragma(const attribute* a, location lc) : global(Tag), attr(a), loc(lc) {}
};

struct GText : global {
  ZOP_NODE(global, GText)
  const std::string text;
  explicit GText(std::string t) : global(Tag), text(std::move(t)) {}
};

// One translation unit. Passes rewrite `globals` in place.
struct file {
  std::string fileName;
  std::vector<const global*> globals;
  fundec* globinit = nullptr;
  bool globinitdone = false;
};

}  // namespace Zop
