// The label table and the goto insertion that keeps it current.
#include "ir_fixture.h"
#include "tav_fixture.h"
#include "zop/makers.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

// Exercises the table of pairs of a target statement and a goto to it, and the operations that
// rewrite statements while keeping those pairs right. Some tests elaborate C text, others build
// bare statements by hand, and they then read the table of the current run. That table and the
// numbering of the pc labels are shared state: the tests count on an empty table and on pc1 being
// the next name.
class TavLabels : public TavFixture {
 protected:
  static stmt* gotoTo(stmt* t) { return ZopTest::gotoS(t); }
  // The goto refers to its target through a further pointer, hence the dereference. The argument
  // has to be a goto.
  static stmt* target(const stmt* g) { return *cast<Goto>(g->skind)->target; }
  static std::vector<std::string> labelNames(const stmt* s) {
    std::vector<std::string> out;
    for (const label* l : s->slabels) {
      // Any label without a name shows as "case", so the order of named and other labels can be
      // compared in one list.
      if (auto n = dyn_cast<Label>(l)) out.push_back(n->name);
      else out.push_back("case");
    }
    return out;
  }
};

TEST_F(TavLabels, TableFromAFile) {
  Zop::file* f = elab(
      "int g(int x) { if (x) goto a; goto b; a: x++; b: return x; }\n"
      "int h(void) { return 0; }\n"
      "int k(int x) { again: if (x--) goto again; return x; }\n");
  Tav::initLabelTbl(f);
  // Two gotos in g, none in h and one in k make three.
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 3u);
  // Newest first: the last goto of the file leads.
  EXPECT_EQ(Tav::run().tables.labelTable[0].second, first<Goto>(fun(f, "k")));
  EXPECT_EQ(Tav::run().tables.labelTable[2].second, first<Goto>(fun(f, "g")));
  for (auto& [t, g] : Tav::run().tables.labelTable) EXPECT_EQ(t, target(g));
  // A rebuild starts from an empty table; a file without gotos gives none.
  Tav::initLabelTbl(f);
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 3u);
  Tav::initLabelTbl(elab("int z(void) { return 1; }"));
  EXPECT_TRUE(Tav::run().tables.labelTable.empty());
}

// Split by function, a rebuild walks the function worked on; the others
// are rebuilt when next worked on, and the table put back together is the
// one a rebuild of the whole file makes. Until a rebuild, what was recorded
// stays, also a goto since dropped.
TEST_F(TavLabels, TablesSplitByFunction) {
  Zop::file* f = elab(
      "int g(int x) { if (x) goto a; goto b; a: x++; b: return x; }\n"
      "int h(void) { return 0; }\n"
      "int k(int x) { again: if (x--) goto again; return x; }\n");
  // The split table is addressed by a function's position among the file's globals, not by its
  // name. Prototypes are passed over.
  auto index = [&](const char* name) {
    for (std::size_t i = 0; i < f->globals.size(); ++i)
      if (auto d = dyn_cast<GFun>(f->globals[i]); d && d->fd->sfunvar->vname == name) return i;
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  Tav::initLabelTbl(f);
  // A copy, because the table itself is split and rebuilt before the comparison at the end.
  const std::deque<Tav::labelPair> whole = Tav::run().tables.labelTable;
  ASSERT_TRUE(Tav::splitLabelTable(f));
  Tav::focusLabelTable(index("k"));
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 1u);
  // This goto is recorded but never put into the body of k, so only a rebuild, which walks the
  // body, can lose it.
  stmt* dropped = Tav::recordGoto(gotoTo(target(first<Goto>(fun(f, "k")))));
  Tav::focusLabelTable(index("g"));
  // Still the two gotos of g: what was recorded while k was worked on stays with k.
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 2u);
  Tav::focusLabelTable(index("k"));
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 2u);
  EXPECT_EQ(Tav::run().tables.labelTable.front().second, dropped);
  Tav::focusLabelTable(index("g"));
  // Brings g to three entries, so that the rebuild on the next line has something to drop.
  Tav::recordGoto(gotoTo(target(first<Goto>(fun(f, "g")))));
  Tav::initLabelTbl(f);
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 2u) << "g rebuilt";
  Tav::focusLabelTable(index("k"));
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 1u) << "k rebuilt when worked on again";
  Tav::joinLabelTable();
  EXPECT_FALSE(Tav::labelTableSplit());
  EXPECT_EQ(Tav::run().tables.labelTable, whole);
  // A goto into another function keeps the table whole.
  fun(f, "h")->sbody->bstmts.push_back(gotoTo(target(first<Goto>(fun(f, "k")))));
  // The three gotos of the source and the one just added to h make four.
  Tav::initLabelTbl(f);
  EXPECT_FALSE(Tav::splitLabelTable(f));
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 4u);
}

TEST_F(TavLabels, RecordOnlyGotos) {
  stmt* t = ZopTest::empty();
  stmt* other = ZopTest::ret();
  // The argument comes back unchanged, so a call can wrap the making of a statement; anything but
  // a goto leaves the table alone.
  EXPECT_EQ(Tav::recordGoto(other), other);
  EXPECT_TRUE(Tav::run().tables.labelTable.empty());
  stmt* g1 = gotoTo(t);
  stmt* g2 = gotoTo(t);
  EXPECT_EQ(Tav::recordGoto(g1), g1);
  Tav::recordGoto(g2);
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 2u);
  EXPECT_EQ(Tav::run().tables.labelTable[0], (Tav::labelPair{t, g2}));
  EXPECT_EQ(Tav::run().tables.labelTable[1], (Tav::labelPair{t, g1}));
}

TEST_F(TavLabels, AddGotoKeepsLabelsAndPutsPcFirst) {
  stmt* last = ZopTest::st(mk<Instr>(), {ZopTest::lab("L")});
  last->scps = true;
  stmt* next = ZopTest::st(mk<Instr>(), {ZopTest::caseL(2)});
  // Kept because the statement gets a new kind, while its old one must move into the block as the
  // same object.
  const stmtkind* oldKind = last->skind;
  // The statement turns into a block of its old content and a goto to next. Its label stays on the
  // outside, so a jump to L still runs both.
  Tav::add_goto(last, next);
  // A second goto to the same target shows that each call adds a pc label of its own.
  Tav::add_goto(ZopTest::empty(), next);
  EXPECT_EQ(labelNames(last), (std::vector<std::string>{"L"}));
  auto b = cast<Block>(last->skind)->b;
  ASSERT_EQ(b->bstmts.size(), 2u);
  EXPECT_EQ(b->bstmts[0]->skind, oldKind);
  EXPECT_TRUE(b->bstmts[0]->slabels.empty());
  EXPECT_TRUE(b->bstmts[0]->scps);
  EXPECT_EQ(target(b->bstmts[1]), next);
  // Newest pc label first; the case label stays behind them.
  EXPECT_EQ(labelNames(next), (std::vector<std::string>{"pc2", "pc1", "case"}));
  EXPECT_FALSE(cast<Label>(next->slabels[0])->fromSource);
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 2u);
  // The newer goto stands at index 0, so the first call's is at 1.
  EXPECT_EQ(Tav::run().tables.labelTable[1].second, b->bstmts[1]);
}

TEST_F(TavLabels, CopyClearRedirectsGotosToTheCopy) {
  stmt* s = ZopTest::st(mk<Return>(nullptr, ZopTest::at(3)), {ZopTest::lab("L")});
  s->scps = true;
  // Recording comes first: the gotos to redirect are found through the table.
  stmt* g = Tav::recordGoto(gotoTo(s));
  // The copy takes over the label, the kind and the cps mark, and the original remains as an
  // empty, unlabelled statement.
  stmt* c = Tav::copyClearStmt(s);
  EXPECT_EQ(labelNames(c), (std::vector<std::string>{"L"}));
  EXPECT_TRUE(isa<Return>(c->skind));
  EXPECT_TRUE(c->scps);
  EXPECT_TRUE(s->slabels.empty());
  EXPECT_FALSE(s->scps);
  EXPECT_TRUE(cast<Instr>(s->skind)->instrs.empty());
  // The old goto now holds a new goto to the copy, recorded in the table.
  auto b = cast<Block>(g->skind)->b;
  ASSERT_EQ(b->bstmts.size(), 1u);
  EXPECT_EQ(target(b->bstmts[0]), c);
  // The pair with the old target is gone, not kept beside the new one.
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 1u);
  EXPECT_EQ(Tav::run().tables.labelTable[0], (Tav::labelPair{c, b->bstmts[0]}));
}

TEST_F(TavLabels, CopyClearOfAGotoAndOfAnUnlabelledStatement) {
  stmt* t = ZopTest::st(mk<Instr>(), {ZopTest::lab("T")});
  stmt* g = Tav::recordGoto(gotoTo(t));
  // The copy is now the goto, so the entry for t must name it in place of g.
  stmt* c = Tav::copyClearStmt(g);  // a goto without named labels
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 1u);
  EXPECT_EQ(Tav::run().tables.labelTable[0], (Tav::labelPair{t, c}));
  stmt* plain = ZopTest::st(mk<Instr>(), {ZopTest::caseL(1)});
  // A case label is no target of a goto, so there is nothing to redirect and the count stays at
  // one.
  Tav::copyClearStmt(plain);
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 1u);
}

TEST_F(TavLabels, AddGotoAfterLandsBehindTheEnclosingStatement) {
  stmt* last = ZopTest::empty();
  stmt* enclosing = ZopTest::st(mk<Loop>(ZopTest::blk({last}), ZopTest::at(1)), {ZopTest::lab("E")});
  // The enclosing loop becomes a block of its copy and a landing statement with the pc label.
  // Unlike in add_goto, label E moves inward with the copy.
  Tav::add_goto_after(last, enclosing);
  auto b = cast<Block>(enclosing->skind)->b;
  ASSERT_EQ(b->bstmts.size(), 2u);
  stmt* c = b->bstmts[0];
  stmt* p = b->bstmts[1];
  EXPECT_TRUE(isa<Loop>(c->skind));
  EXPECT_EQ(labelNames(c), (std::vector<std::string>{"E"}));
  EXPECT_TRUE(enclosing->slabels.empty());
  EXPECT_EQ(labelNames(p), (std::vector<std::string>{"pc1"}));
  // The goto sits in the loop's body and its target behind the loop, so taking it leaves the loop.
  EXPECT_EQ(target(cast<Block>(last->skind)->b->bstmts[1]), p);
}

TEST_F(TavLabels, ReplaceGotosOnlyOfThatTarget) {
  stmt* t = ZopTest::empty();
  stmt* u = ZopTest::empty();
  stmt* g1 = Tav::recordGoto(gotoTo(t));
  g1->slabels = {ZopTest::lab("keep")};
  stmt* g2 = Tav::recordGoto(gotoTo(u));
  stmt* g3 = Tav::recordGoto(gotoTo(t));
  std::vector<stmt*> seen;
  // The callback supplies the replacement: none for the first goto seen, a return for the second.
  // An empty answer leaves an empty instruction, any other a block.
  Tav::replaceGotos(t, [&](stmt* g) {
    seen.push_back(g);
    return seen.size() == 1 ? std::vector<stmt*>{} : std::vector<stmt*>{ZopTest::ret()};
  });
  EXPECT_EQ(seen, (std::vector<stmt*>{g3, g1}));  // newest first
  EXPECT_TRUE(cast<Instr>(g3->skind)->instrs.empty());
  EXPECT_TRUE(isa<Block>(g1->skind));
  EXPECT_EQ(labelNames(g1), (std::vector<std::string>{"keep"}));
  // Both entries for t are dropped, and the goto to u is untouched.
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 1u);
  EXPECT_EQ(Tav::run().tables.labelTable[0].second, g2);
}

}  // namespace
