// Switch and loop elimination: the tests, labels and gotos a switch or loop
// becomes, and what it leaves to the switches and loops around and inside.
#include "ir_fixture.h"
#include "tav_fixture.h"
#include "zop/makers.h"
#include "zop/state.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

class TavSwitchLoop : public TavFixture {
 protected:
  void SetUp() override {
    TavFixture::SetUp();
    Zop::opts.printLnStyle = std::nullopt;
  }
  // The body of "void t(int x, int y)" after eliminating its first switch
  // (or loop, when asked), printed squeezed.
  std::string eliminated(const std::string& body, bool loop = false, int skip = 0) {
    file* f = elab("void t(int x, int y) { " + body + " }");
    fundec* fd = fun(f, "t");
    stmt* s = loop ? first<Loop>(fd, skip) : first<Switch>(fd, skip);
    Tav::eliminate_switch_loop(s);
    return show(s);
  }
};

struct Elimination {
  const char* body;  // of "void t(int x, int y)"; the first switch (or loop) goes
  bool loop;
  const char* want;
  friend void PrintTo(const Elimination& e, std::ostream* os) { *os << e.body; }
};

const Elimination kEliminations[] = {
    // Tests in case order, the fallback to the default, breaks to the end.
    {"switch (x) { case 1: y = 1; break; case 2: y = 2; default: y = 3; }", false,
     "{ if (x == 1) { goto case_1_2; } if (x == 2) { goto case_2_3; } goto switch_default_4; "
     "case_1_2: /* ZOP Label */ y = 1; goto switch_break_1; case_2_3: /* ZOP Label */ y = 2; "
     "switch_default_4: /* ZOP Label */ y = 3; switch_break_1: /* ZOP Label */ ; }"},
    // Without a default the fallback leaves the switch.
    {"switch (x) { case 1: y = 1; break; case 2: y = 2; }", false,
     "{ if (x == 1) { goto case_1_2; } if (x == 2) { goto case_2_3; } goto switch_break_1; "
     "case_1_2: /* ZOP Label */ y = 1; goto switch_break_1; case_2_3: /* ZOP Label */ y = 2; "
     "switch_break_1: /* ZOP Label */ ; }"},
    // A negative case, a wide range (two nested tests), and a statement
    // with a case and the default: no test for the case.
    {"switch (x) { case -1: y = 1; case 1 ... 500: y = 2; case 3: default: y = 4; }", false,
     "{ if (x == -1) { goto case_neg_1_2; } if (x >= 1) { if (x <= 500) { goto caserange_1_500_3; } } "
     "goto switch_default_4; case_neg_1_2: /* ZOP Label */ y = 1; caserange_1_500_3: /* ZOP Label */ y = 2; "
     "switch_default_4: /* ZOP Label */ case_3_5: /* ZOP Label */ y = 4; switch_break_1: /* ZOP Label */ ; }"},
    // A continue directly in the switch stays bound to the loop around it.
    {"while (y) { switch (x) { case 1: continue; case 2: break; } y--; }", false,
     "{ if (x == 1) { goto case_1_2; } if (x == 2) { goto case_2_3; } goto switch_break_1; "
     "case_1_2: /* ZOP Label */ continue; case_2_3: /* ZOP Label */ goto switch_break_1; "
     "switch_break_1: /* ZOP Label */ ; }"},
    // A nested switch keeps its labels and breaks.
    {"switch (x) { case 1: switch (y) { case 1: break; } break; }", false,
     "{ if (x == 1) { goto case_1_2; } goto switch_break_1; case_1_2: /* ZOP Label */ "
     "switch (y) { case 1: break; } goto switch_break_1; switch_break_1: /* ZOP Label */ ; }"},
    // A loop: while_continue first (numbered after while_break), the body,
    // the jump back, while_break last; a nested loop keeps its own breaks
    // and continues.
    {"while (x) { if (y) break; while (y) { y--; if (x) continue; break; } x--; continue; }", true,
     "{ while_continue_2: /* ZOP Label */ ; if (! x) { goto while_break_1; } if (y) { goto while_break_1; } "
     "while (y) { y --; if (x) { continue; } break; } x --; goto while_continue_2; goto while_continue_2; "
     "while_break_1: /* ZOP Label */ ; }"},
    // The continues of a switch in the loop belong to the loop; the
    // switch's breaks stay its own.
    {"while (x) { switch (y) { case 1: continue; case 2: break; } x--; }", true,
     "{ while_continue_2: /* ZOP Label */ ; if (! x) { goto while_break_1; } "
     "switch (y) { case 1: goto while_continue_2; case 2: break; } x --; goto while_continue_2; "
     "while_break_1: /* ZOP Label */ ; }"},
    // Case labels in a loop body belong to the switch around the loop,
    // which still dispatches to them.
    {"switch (x) { case 1: while (y) { case 2: y--; } }", true,
     "case 1: { while_continue_2: /* ZOP Label */ ; if (! y) { goto while_break_1; } case 2: y --; "
     "goto while_continue_2; while_break_1: /* ZOP Label */ ; }"},
};

class TavEliminations : public TavSwitchLoop, public ::testing::WithParamInterface<Elimination> {};

TEST_P(TavEliminations, Text) { EXPECT_EQ(eliminated(GetParam().body, GetParam().loop), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Statements, TavEliminations, ::testing::ValuesIn(kEliminations));

TEST_F(TavSwitchLoop, LogicalOperatorsJoinTheTestsOfOneStatement) {
  Zop::opts.useLogicalOperators = true;
  EXPECT_EQ(eliminated("switch (x) { case 1: case 3 ... 400: y = 1; }"),
            "{ if ((x >= 3 && x <= 400) || x == 1) { goto caserange_3_400_2; } goto switch_break_1; "
            "caserange_3_400_2: /* ZOP Label */ case_1_3: /* ZOP Label */ y = 1; switch_break_1: /* ZOP Label */ ; }");
}

// Eliminations are asked for one at a time, by the marking and by the
// functionalisation; the breaks they turn into gotos are recorded, and the
// label numbers keep growing.
TEST_F(TavSwitchLoop, LabelNumbersGrowAndBreaksAreRecorded) {
  file* f = elab("void t(int x) { while (x) { x--; if (x == 3) break; } switch (x) { case 0: break; } }");
  fundec* fd = fun(f, "t");
  stmt* l = first<Loop>(fd);
  stmt* s = first<Switch>(fd);
  Tav::run().tables.labelTable.clear();
  Tav::eliminate_switch_loop(l);
  Tav::eliminate_switch_loop(s);
  EXPECT_EQ(Tav::run().marking.labelCounter, 4);
  EXPECT_EQ(Tav::freshLabel("x"), "x_5");
  // The loop's guard break, its inner break, its closing continue and the
  // switch's break.
  EXPECT_EQ(Tav::run().tables.labelTable.size(), 4u);
  for (auto& [target, g] : Tav::run().tables.labelTable) EXPECT_EQ(*cast<Goto>(g->skind)->target, target);
  EXPECT_EQ(Tav::run().marking.breakTarget, dummyStmt);
  EXPECT_EQ(Tav::run().marking.continueTarget, dummyStmt);
}

TEST_F(TavSwitchLoop, SuffixOfCaseValues) {
  using ZopTest::num;
  varinfo* v = ZopTest::var_("v", intType);
  EXPECT_EQ(Tav::suffix(num(7)), "7");
  EXPECT_EQ(Tav::suffix(num(-12)), "neg_12");
  EXPECT_EQ(Tav::suffix(ZopTest::rd(v)), "exp");
}

// A switch whose case is no constant (made in code; C does not allow it)
// still gets its test and a label.
TEST_F(TavSwitchLoop, CaseOfNoConstantValue) {
  using namespace ZopTest;
  varinfo* x = var_("x", intType);
  varinfo* k = var_("k", intType);
  stmt* c = st(mk<Instr>(), {mk<Case>(rd(k), at(1))});
  stmt* s = sw(rd(x), blk({c}), {c});
  Tav::eliminate_switch_loop(s);
  EXPECT_EQ(show(s), "{ if (x == k) { goto case_exp_2; } goto switch_break_1; case_exp_2: /* ZOP Label */ ; "
                     "switch_break_1: /* ZOP Label */ ; }");
}

TEST_F(TavSwitchLoop, CaseStatementWithoutCaseLabelStopsTheRun) {
  using namespace ZopTest;
  varinfo* x = var_("x", intType);
  stmt* c = empty();
  stmt* s = sw(rd(x), blk({c}), {c});
  testing::internal::CaptureStderr();
  EXPECT_THROW(Tav::eliminate_switch_loop(s), Errormsg::Error);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Block missing 'case' and 'default' in switch statement"),
            std::string::npos);
}

}  // namespace
