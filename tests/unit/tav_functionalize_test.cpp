// Goto functionalisation: which code moves into the new function, what the
// label and the gotos to it become, and the goto modes.
#include "ir_fixture.h"
#include "tav_fixture.h"
#include "passes/cfg.h"
#include "zop/makers.h"
#include "zop/state.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

const char* kHeader =
    "__attribute__((cps)) void h(int x);\n"
    "__attribute__((cps)) int g(int x);\n";

class TavFunctionalize : public TavFixture {
 protected:
  void SetUp() override {
    TavFixture::SetUp();
    Zop::opts.printLnStyle = std::nullopt;
  }
  file* prepared(const std::string& src) {
    file* f = elab(std::string(kHeader) + src);
    Tav::initLabelTbl(f);
    Tav::cleanFile(f);
    for (const global* g : f->globals)
      if (auto d = dyn_cast<GFun>(g)) {
        Cfg::clearCFGinfo(d->fd);
        Cfg::cfgFun(d->fd);
      }
    return f;
  }
  static stmt* labelled(fundec* fd, const std::string& name) {
    for (stmt* s : statements(fd))
      for (const label* l : s->slabels)
        if (auto n = dyn_cast<Label>(l); n && n->name == name) return s;
    ADD_FAILURE() << "no label " << name;
    return nullptr;
  }
  // The nested functions of the file, in visit order.
  static std::vector<fundec*> nested(file* f) {
    std::vector<fundec*> out;
    for (const global* g : f->globals)
      if (auto d = dyn_cast<GFun>(g))
        for (stmt* s : statements(d->fd))
          if (auto t = dyn_cast<TavFun>(s->skind)) out.push_back(t->fd);
    return out;
  }
  static int count(fundec* fd, stmtkind::Kind k) {
    int n = 0;
    for (stmt* s : statements(fd)) n += s->skind->kind == k;
    return n;
  }
};

// The new function is named after the top-level function and the label,
// without their leading underscores; a name already taken gets a number.
TEST_F(TavFunctionalize, NamesOfNewFunctions) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  } cases[] = {
      {"__attribute__((cps)) void _f(int x) { h(x); __L: x = 1; }", {"__f_L"}},
      {"int __f_L; __attribute__((cps)) void _f(int x) { h(x); __L: x = 1; }", {"__f_L_1"}},
      {"int __f_L; void __f_L_1(void) {} __attribute__((cps)) void _f(int x) { h(x); __L: x = 1; }", {"__f_L_2"}},
      {"__attribute__((cps)) void _f(int x) { h(x); L: x = 1; }"
       "__attribute__((cps)) void f(int x) { h(x); L: x = 1; }",
       {"__f_L", "__f_L_1"}},
  };
  for (const Case& c : cases) {
    start();
    file* f = elab(std::string(kHeader) + c.src);
    Tav::initLabelTbl(f);
    Tav::cps_marking(f);
    std::vector<std::string> names;
    for (fundec* n : nested(f)) names.push_back(n->sfunvar->vname);
    EXPECT_EQ(names, c.want) << c.src;
  }
}

TEST_F(TavFunctionalize, TheLabelAndItsGotosCallTheNewFunction) {
  file* f = prepared(
      "__attribute__((cps)) void f(int x) { if (x) goto L; x = 2; L: x = 1; h(x); if (x > 5) goto L; }");
  fundec* fd = fun(f, "f");
  Tav::functionalize(labelled(fd, "L"), f);
  std::vector<fundec*> made = nested(f);
  ASSERT_EQ(made.size(), 1u);
  fundec* n = made[0];
  EXPECT_EQ(n->sfunvar->vname, "__f_L");
  EXPECT_TRUE(Tav::isCpsType(n->sfunvar->vtype));
  EXPECT_TRUE(n->sformals.empty());
  // The moved copy of the label statement has lost its label; the goto in
  // the moved code and the one before it, and the label's old place, call
  // the function and return.
  EXPECT_TRUE(n->sbody->bstmts.front()->slabels.empty());
  EXPECT_EQ(count(fd, stmtkind::Goto), 0);
  int calls = 0;
  for (stmt* s : statements(fd))
    if (auto in = dyn_cast<Instr>(s->skind))
      for (const instr* i : in->instrs)
        if (auto c = dyn_cast<Call>(i); c && c->fn->kind == exp::Lval &&
                                        cast<Var>(cast<Lval>(c->fn)->lv->host)->v == n->sfunvar)
          ++calls;
  EXPECT_EQ(calls, 3);
}

// A value a cps call stored just before the goto to the label is passed
// on: the new function takes it as its formal, and a value-returning
// function's calls store into fresh "__retres" temporaries.
TEST_F(TavFunctionalize, TheLastCpsResultBecomesTheFormal) {
  file* f = elab(std::string(kHeader) + "__attribute__((cps)) int f(int x) { int z; z = g(x); return z + 1; }");
  Tav::initLabelTbl(f);
  Tav::cps_marking(f);
  std::vector<fundec*> made = nested(f);
  ASSERT_EQ(made.size(), 1u);
  ASSERT_EQ(made[0]->sformals.size(), 1u);
  EXPECT_EQ(made[0]->sformals[0]->vname, "z");
  int retres = 0;
  for (varinfo* v : fun(f, "f")->slocals) retres += v->vname.rfind("__retres", 0) == 0;
  EXPECT_GE(retres, 1);
}

// How much moves, and whether the moved code jumps back after the
// statement around the label.
TEST_F(TavFunctionalize, GotoModes) {
  struct Case {
    int mode;
    const char* body;
    int moved;       // statements of the new function's body
    int gotosBack;   // gotos in the new function
  } cases[] = {
      {0, "if (x) { L: x = 1; return; } x = 2;", 2, 1},
      {1, "if (x) { L: x = 1; return; } x = 2;", 2, 0},
      {1, "if (x) { L: x = 1; } x = 2;", 1, 1},
      {2, "if (x) { L: x = 1; return; M: x = 3; } x = 2;", 2, 0},
      {1, "if (x) { L: x = 1; return; M: x = 3; } x = 2;", 3, 1},
      // At the top of the body there is nothing to come back to; the goto
      // to the label in the moved code calls the new function too.
      {0, "L: x = 1; if (x) goto L;", 3, 0},
  };
  for (const Case& c : cases) {
    start();
    Zop::opts.printLnStyle = std::nullopt;
    Tav::opts.gotoMode = c.mode;
    file* f = prepared(std::string("__attribute__((cps)) void f(int x) { ") + c.body + " }");
    Tav::functionalize(labelled(fun(f, "f"), "L"), f);
    std::vector<fundec*> made = nested(f);
    ASSERT_EQ(made.size(), 1u) << c.body;
    EXPECT_EQ(made[0]->sbody->bstmts.size(), static_cast<std::size_t>(c.moved)) << c.mode << ": " << c.body;
    EXPECT_EQ(count(made[0], stmtkind::Goto), c.gotosBack) << c.mode << ": " << c.body;
  }
}

// A break that would move with the code, and a label inside a loop, make
// the loop go first; nothing is functionalised that time.
TEST_F(TavFunctionalize, SwitchesAndLoopsAroundTheCodeGoFirst) {
  const char* bodies[] = {
      "while (x) { L: x--; if (x == 2) break; }",
      "goto L; while (x) { L: x--; }",
  };
  for (const char* b : bodies) {
    start();
    file* f = prepared(std::string("__attribute__((cps)) void f(int x) { ") + b + " }");
    fundec* fd = fun(f, "f");
    stmt* loop = first<Loop>(fd);
    Tav::functionalize(labelled(fd, "L"), f);
    EXPECT_TRUE(isa<Block>(loop->skind)) << b;
    EXPECT_TRUE(nested(f).empty()) << b;
  }
}

TEST_F(TavFunctionalize, FallingThroughAndBreaking) {
  struct Case {
    const char* body;
    bool falls, breaks;
  } cases[] = {
      {"x = 1;", true, false},
      {"return;", false, false},
      {"if (x) return; else x = 2;", true, false},
      {"if (x) return; else return;", false, false},
      {"{ return; x = 1; }", false, false},
      {"{ return; M: x = 1; }", true, false},
      {"while (1) { x++; }", false, false},
      {"while (1) { if (x) break; }", true, false},
      {"switch (x) { case 1: return; }", true, false},
      {"switch (x) { default: return; }", false, false},
      {"switch (x) { case 1: break; default: return; }", true, false},
  };
  for (const Case& c : cases) {
    start();
    // The case's statements are the then block of the first if.
    file* f = elab(std::string("void t(int x, int y) { if (y) { ") + c.body + " } }");
    block* part = cast<If>(first<If>(fun(f, "t"))->skind)->thenBlock;
    EXPECT_EQ(Tav::blockFallsThrough(part), c.falls) << c.body;
    EXPECT_EQ(Tav::blockCanBreak(part), c.breaks) << c.body;
  }
  using namespace ZopTest;
  EXPECT_TRUE(Tav::stmtCanBreak(brk()));
  EXPECT_FALSE(Tav::stmtFallsThrough(brk()));
  EXPECT_TRUE(Tav::stmtCanBreak(ifs(num(1), blk({brk()}), blk())));
  EXPECT_FALSE(Tav::stmtCanBreak(loop(blk({brk()}))));
}

}  // namespace
