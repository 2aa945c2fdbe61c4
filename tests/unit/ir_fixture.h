#pragma once
// Builders of intermediate-language code for the tests of the framework (the
// visitors, the copier, the control-flow graphs, use/def, removal of unused
// declarations, simplification, the checker): variables, expressions,
// statements, functions and whole files made by hand, printed, and run
// through gcc -m32. Code that comes from C source goes through the golden
// tests instead (tests/golden/).
//
// Free builders make statements (`set` gives an assignment statement);
// `IrTest`'s own static builders, seen first inside its tests, make
// instructions (`set` gives an assignment instruction) at locations whose
// byte is ten times the line.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gcc_harness.h"
#include "driver/initall.h"
#include "test_output.h"
#include "zop/init.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/typequery.h"
#include "zop/zop.h"

namespace ZopTest {

using namespace Zop;
// Named here, so that <cmath>'s ::exp cannot make it ambiguous.
using Zop::exp;

inline location at(int line) { return location{line, "t.c", 0}; }

inline varinfo* var_(std::string name, const typ* t, bool global = false) {
  varinfo* v = makeVarinfo(global, std::move(name), nullptr, t);
  return v;
}
inline const lval* lv(varinfo* v, const offset* o = noOffset()) { return mk<lval>(mk<Var>(v), o); }
inline const exp* rd(varinfo* v, const offset* o = noOffset()) { return mk<Lval>(lv(v, o)); }
inline const exp* num(int64_t n, ikind k = IInt) { return mk<Const>(mk<CInt64>(n, k)); }
inline const exp* str(std::string s) { return mk<Const>(mk<CStr>(std::move(s))); }
inline const exp* bin(binop op, const exp* a, const exp* b, const typ* t = nullptr) {
  return mk<BinOp>(op, a, b, t ? t : intType);
}
inline const exp* addrOf(varinfo* v) { return mk<AddrOf>(lv(v)); }

inline stmt* st(const stmtkind* k, std::vector<const label*> labels = {}) {
  stmt* s = mkStmt(k);
  s->slabels = std::move(labels);
  return s;
}
inline block* blk(std::vector<stmt*> ss = {}) { return mkBlock(std::move(ss)); }
inline stmt* assign(const lval* l, const exp* e, int line = 1) {
  return st(mk<Instr>(std::vector<const instr*>{mk<Assign>(l, e, at(line))}));
}
inline stmt* set(varinfo* v, const exp* e, int line = 1) { return assign(lv(v), e, line); }
inline stmt* call(const lval* dest, const exp* f, std::vector<const exp*> args, int line = 1) {
  return st(mk<Instr>(std::vector<const instr*>{mk<Call>(dest, f, std::move(args), at(line))}));
}
inline stmt* empty() { return st(mk<Instr>()); }
inline stmt* ret(const exp* e = nullptr, int line = 1) { return st(mk<Return>(e, at(line))); }
inline stmt* brk(int line = 1) { return st(mk<Break>(at(line))); }
inline stmt* cont(int line = 1) { return st(mk<Continue>(at(line))); }
inline stmt* ifs(const exp* c, block* t, block* e = nullptr, int line = 1) {
  return st(mk<If>(c, t, e ? e : blk(), at(line)));
}
inline stmt* loop(block* b, int line = 1) { return st(mk<Loop>(b, at(line))); }
inline stmt* sw(const exp* e, block* body, std::vector<stmt*> cases, int line = 1) {
  return st(mk<Switch>(e, body, std::move(cases), at(line)));
}
inline stmt* gotoS(stmt* target, int line = 1) { return st(mk<Goto>(newStmtCell(target), at(line))); }
inline const label* lab(std::string n, bool source = true) { return mk<Label>(std::move(n), at(1), source); }
inline const label* caseL(int64_t v) { return mk<Case>(num(v), at(1)); }
inline const label* rangeL(int64_t lo, int64_t hi) { return mk<CaseRange>(num(lo), num(hi), at(1)); }
inline const label* defaultL() { return mk<Default>(at(1)); }

// A function with a prototype made of the formals.
inline fundec* function(std::string name, const typ* ret, std::vector<varinfo*> formals = {},
                        bool va = false) {
  fundec* f = mk<fundec>();
  std::vector<funarg> args;
  for (varinfo* v : formals) args.push_back({v->vname, v->vtype, {}});
  f->sfunvar = var_(std::move(name), mk<TFun>(ret, std::move(args), va), true);
  f->sformals = std::move(formals);
  f->sbody = blk();
  return f;
}

// The external function int printf(const char *, ...).
inline varinfo* printfVar() {
  varinfo* v = var_("printf", mk<TFun>(intType, std::vector<funarg>{{"fmt", charPtrType, {}}}, true), true);
  v->vstorage = Extern;
  return v;
}

// Every statement of a block, a statement before those nested in it
// (entering nested cps functions).
inline void allStatements(const block* b, std::vector<stmt*>& out) {
  for (stmt* s : b->bstmts) {
    out.push_back(s);
    const stmtkind* k = s->skind;
    if (auto i = dyn_cast<If>(k)) {
      allStatements(i->thenBlock, out);
      allStatements(i->elseBlock, out);
    } else if (auto l = dyn_cast<Loop>(k)) {
      allStatements(l->body, out);
    } else if (auto w = dyn_cast<Switch>(k)) {
      allStatements(w->body, out);
    } else if (auto bl = dyn_cast<Block>(k)) {
      allStatements(bl->b, out);
    } else if (auto tf = dyn_cast<TavFun>(k)) {
      allStatements(tf->fd->sbody, out);
    }
  }
}

using TestOutput::written;

inline std::string printed(file* f) {
  return written([&](std::FILE* o) { dumpFile(*defaultZopPrinter, o, "out.c", f); });
}

using runResult = GccHarness::Result;

// Compiles and links the C text with gcc -m32, then runs the program.
inline runResult compileAndRun(const std::string& source) { return GccHarness::buildAndRun("cfg", "-m32", source); }

class CfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    initZOP();
    opts.printLnStyle = std::nullopt;
  }
  void TearDown() override { initAll(); }
};

class IrTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }

  static location L(int line) { return location{line, "t.c", line * 10}; }

  static const exp* plus(const exp* a, const exp* b) { return mk<BinOp>(PlusA, a, b, intType); }
  static const instr* set(varinfo* v, const exp* e, int line = 1) {
    return mk<Assign>(var(v), e, L(line));
  }
  static const instr* call(varinfo* f, std::vector<const exp*> args, int line = 1) {
    return mk<Call>(nullptr, rd(f), std::move(args), L(line));
  }
  static stmt* instrs(std::vector<const instr*> il) { return mkStmt(mk<Instr>(std::move(il))); }
  static stmt* ifs(const exp* c, std::vector<stmt*> t, std::vector<stmt*> e, int line = 1) {
    return mkStmt(mk<If>(c, mkBlock(std::move(t)), mkBlock(std::move(e)), L(line)));
  }
  static stmt* ret(const exp* e, int line = 1) { return mkStmt(mk<Return>(e, L(line))); }

  // int name(int a, int b) with the given locals (all int); no body yet.
  static fundec* function(const std::string& name, std::vector<std::string> formals = {},
                          std::vector<std::string> locals = {}) {
    fundec* f = emptyFunction(name);
    f->sfunvar->vtype = mk<TFun>(intType, std::vector<funarg>{}, false);
    for (auto& n : formals) makeFormalVar(f, n, intType);
    for (auto& n : locals) makeLocalVar(f, n, intType);
    return f;
  }

  static varinfo* globalVar(const std::string& name, const typ* t = intType) {
    return makeGlobalVar(name, t);
  }

  // Captures what goes to the log channel while it lives.
  struct LogCapture {
    std::FILE* saved = Errormsg::opts.logChannel;
    std::FILE* tmp = std::tmpfile();
    LogCapture() { Errormsg::opts.logChannel = tmp; }
    std::string text() {
      std::fflush(tmp);
      std::rewind(tmp);
      std::string s;
      int c;
      while ((c = std::fgetc(tmp)) != EOF) s.push_back(static_cast<char>(c));
      return s;
    }
    ~LogCapture() {
      Errormsg::opts.logChannel = saved;
      std::fclose(tmp);
    }
  };
};

}  // namespace ZopTest
