// The "makeCFG" feature: calls end basic blocks, variable ids are unique in
// the file, and every function is lowered and numbered with statement
// numbers that continue from function to function.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ir_fixture.h"
#include "errormsg.h"
#include "passes/partial/partial.h"
#include "driver/main.h"
#include "zop/makers.h"

namespace ZopTest {
namespace {

class MakeCFGTest : public CfgTest {
 protected:
  file* fl = nullptr;
  varinfo* f_ = nullptr;  // void f(void), declared
  void SetUp() override {
    CfgTest::SetUp();
    fl = mk<file>();
    fl->fileName = "t.c";
    f_ = var_("f", mk<TFun>(voidType, std::vector<funarg>{}, false), true);
    fl->globals.push_back(mk<GVarDecl>(f_, at(1)));
  }
  fundec* define(const std::string& name, std::vector<std::string> locals, std::vector<stmt*> body) {
    fundec* fd = function(name, intType);
    for (auto& n : locals) makeLocalVar(fd, n, intType);
    fd->sbody = blk(std::move(body));
    fl->globals.push_back(mk<GFun>(fd, at(1)));
    return fd;
  }
  static const instr* setI(varinfo* v, int n) { return mk<Assign>(lv(v), num(n), at(1)); }
};

TEST_F(MakeCFGTest, CallsEndBasicBlocks) {
  fundec* fd = define("m", {"x", "y"}, {});
  varinfo* x = fd->slocals[0];
  varinfo* y = fd->slocals[1];
  stmt* withCall = st(mk<Instr>(std::vector<const instr*>{setI(x, 1), mk<Call>(nullptr, rd(f_), std::vector<const exp*>{}, at(1)), setI(y, 2)}),
                      {lab("L")});
  stmt* noCall = st(mk<Instr>(std::vector<const instr*>{setI(x, 1), setI(y, 2)}));
  const stmtkind* noCallKind = noCall->skind;
  fd->sbody->bstmts = {withCall, noCall, gotoS(withCall), ret(num(0))};
  Main::makeCFGFeature.ft_run(fl);

  // The statement keeps its label and identity and now holds the block.
  ASSERT_EQ(withCall->skind->kind, stmtkind::Block);
  EXPECT_EQ(withCall->slabels.size(), 1u);
  const auto& inner = cast<Block>(withCall->skind)->b->bstmts;
  ASSERT_EQ(inner.size(), 3u);
  for (stmt* s : inner) {
    EXPECT_TRUE(s->slabels.empty());
    EXPECT_EQ(cast<Instr>(s->skind)->instrs.size(), 1u);
  }
  EXPECT_EQ(noCall->skind, noCallKind);
  // Numbered: the block, then its three statements, in order.
  EXPECT_EQ(withCall->sid + 1, inner[0]->sid);
  EXPECT_EQ(inner[2]->ssuccs, std::vector<stmt*>{noCall});
}

TEST_F(MakeCFGTest, IdsAreUniqueInTheFile) {
  fundec* a = define("a", {"x", "t"}, {ret(num(0))});
  fundec* b = define("b", {"x", "u"}, {ret(num(1))});
  varinfo* g = var_("g", intType, true);
  fl->globals.push_back(mk<GVar>(g, g->vinit = mk<initinfo>(), at(1)));
  // Force a clash of the kind functions elaborated apart can have.
  b->slocals[0]->vid = a->slocals[0]->vid;
  // And a run-wide counter that lags behind them (as after reading a saved
  // file): the renumbering must still leave it past every id it gives.
  nextVID = 1;
  Main::makeCFGFeature.ft_run(fl);

  std::set<int> ids;
  std::vector<varinfo*> all = {f_, a->sfunvar, b->sfunvar, g};
  for (fundec* fd : {a, b}) all.insert(all.end(), fd->slocals.begin(), fd->slocals.end());
  for (varinfo* v : all) EXPECT_TRUE(ids.insert(v->vid).second) << v->vname << " " << v->vid;
  // A variable made afterwards does not share an id with them.
  varinfo* later = makeVarinfo(false, "later", nullptr, intType);
  EXPECT_FALSE(ids.count(later->vid)) << later->vid;
  // Statement numbers continue from a to b.
  EXPECT_EQ(b->sbody->bstmts[0]->sid, *a->smaxsid);
}

// A nested function of gcc's: the enclosing graph steps over its
// definition, and the nested body is lowered and numbered on its own, with
// numbers after the enclosing function's. A nested cps function is refused.
TEST_F(MakeCFGTest, NestedFunctionsGetGraphsOfTheirOwn) {
  fundec* inner = function("inner", intType);
  varinfo* i = makeLocalVar(inner, "i", intType);
  stmt* brk = st(mk<Break>(at(3)));
  inner->sbody = blk({loop(blk({brk})), ret(rd(i))});
  stmt* def = st(mk<TavFun>(inner, at(2)));
  const stmtkind* defKind = def->skind;
  fundec* outer = define("m", {"x"}, {});
  stmt* first = st(mk<Instr>(std::vector<const instr*>{setI(outer->slocals[0], 1)}));
  stmt* last = ret(num(0));
  outer->sbody->bstmts = {first, def, last};
  Main::makeCFGFeature.ft_run(fl);

  EXPECT_EQ(def->skind, defKind);
  EXPECT_EQ(first->ssuccs, std::vector<stmt*>{def});
  EXPECT_EQ(def->ssuccs, std::vector<stmt*>{last});
  EXPECT_EQ(outer->sstmts.size(), 3u);
  // The break became a goto, and the nested numbers follow the outer ones.
  EXPECT_EQ(brk->skind->kind, stmtkind::Goto);
  ASSERT_FALSE(inner->sstmts.empty());
  EXPECT_EQ(inner->sstmts.front()->sid, *outer->smaxsid);
  EXPECT_EQ(brk->ssuccs.size(), 1u);

  // Marked cps, the same definition is the translation's and is refused.
  inner->sfunvar->vtype = typeAddAttributes({mk<Attr>("cps")}, inner->sfunvar->vtype);
  try {
    Main::makeCFGFeature.ft_run(fl);
    FAIL() << "no failure";
  } catch (const Errormsg::Failure& e) {
    EXPECT_EQ(e.text(), "computeCFGInfo: TAV constructs handling not implemented");
  }
  EXPECT_EQ(def->skind, defKind);
}

TEST_F(MakeCFGTest, SpawnStopsTheRun) {
  fundec* fd = define("m", {}, {st(mk<TavSpawn>(rd(f_), std::vector<const exp*>{}, at(2))), ret(num(0))});
  (void)fd;
  try {
    Main::makeCFGFeature.ft_run(fl);
    FAIL() << "no failure";
  } catch (const Errormsg::Failure& e) {
    EXPECT_EQ(e.text(), "computeCFGInfo: TAV constructs handling not implemented");
  }
}

}  // namespace
}  // namespace ZopTest
