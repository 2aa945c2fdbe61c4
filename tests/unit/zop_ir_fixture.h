/*
 * Turns nested helper calls into intermediate-language trees, so that a test can write a small
 * function as one expression. Expressions go into instructions, instructions into statements and
 * statements into blocks, while the function builder supplies the declaration that such a body
 * belongs to. The fixture runs initAll before and after each test, because variables and functions
 * are created against global state. A separate walker flattens a finished tree into a list for
 * tests that compare visits.
 */
#pragma once
// Small builders of intermediate-language code for the traversal tests:
// variables, instructions, statements and functions at distinct locations.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "initall.h"
#include "zop/zop.h"

namespace ZopTest {

using namespace Zop;

class IrTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }

  // The third field follows from the line: L(3) is {3, "t.c", 30}.
  static location L(int line) { return location{line, "t.c", line * 10}; }

  static const exp* rd(varinfo* v) { return mk<Lval>(var(v)); }
  static const exp* num(int i) { return integer(i); }
  static const exp* plus(const exp* a, const exp* b) { return mk<BinOp>(PlusA, a, b, intType); }
  static const instr* set(varinfo* v, const exp* e, int line = 1) {
    return mk<Assign>(var(v), e, L(line));
  }
  static const instr* call(varinfo* f, std::vector<const exp*> args, int line = 1) {
    return mk<Call>(nullptr, rd(f), std::move(args), L(line));
  }
  static stmt* instrs(std::vector<const instr*> il) { return mkStmt(mk<Instr>(std::move(il))); }
  // An empty branch still becomes a block, so code that walks the If can enter both sides without
  // a null test.
  static stmt* ifs(const exp* c, std::vector<stmt*> t, std::vector<stmt*> e, int line = 1) {
    return mkStmt(mk<If>(c, mkBlock(std::move(t)), mkBlock(std::move(e)), L(line)));
  }
  static stmt* ret(const exp* e, int line = 1) { return mkStmt(mk<Return>(e, L(line))); }

  // int name(int a, int b) with the given locals (all int); no body yet.
  static fundec* function(const std::string& name, std::vector<std::string> formals = {},
                          std::vector<std::string> locals = {}) {
    fundec* f = emptyFunction(name);
    // The type gets an empty argument list before the formals are added, since makeFormalVar
    // extends the function type along with sformals.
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
    // Member initialisers run before the constructor body, so this holds the old channel by the
    // time tmp replaces it.
    std::FILE* saved = Errormsg::opts.logChannel;
    std::FILE* tmp = std::tmpfile();
    LogCapture() { Errormsg::opts.logChannel = tmp; }
    std::string text() {
      std::fflush(tmp);
      std::rewind(tmp);
      std::string s;
      // An int keeps EOF distinct from a byte of value 255.
      int c;
      while ((c = std::fgetc(tmp)) != EOF) s.push_back(static_cast<char>(c));
      return s;
    }
    ~LogCapture() {
      // The old channel goes back before tmp is closed, so the log never points at a closed file.
      Errormsg::opts.logChannel = saved;
      std::fclose(tmp);
    }
  };
};

// Every statement reachable from a block, in walk order (labels aside).
inline void collectStmts(const block* b, std::vector<stmt*>& out) {
  // A statement comes before its contents: an if with a in one branch and b in the other gives if,
  // a, b.
  for (stmt* s : b->bstmts) {
    out.push_back(s);
    const stmtkind* k = s->skind;
    if (auto x = dyn_cast<If>(k)) {
      collectStmts(x->thenBlock, out);
      collectStmts(x->elseBlock, out);
    } else if (auto x = dyn_cast<Switch>(k)) {
      collectStmts(x->body, out);
    } else if (auto x = dyn_cast<Loop>(k)) {
      collectStmts(x->body, out);
    } else if (auto x = dyn_cast<Block>(k)) {
      collectStmts(x->b, out);
    }
  }
}

}  // namespace ZopTest
