// Every cps call ends an instruction statement; what follows starts a new
// statement, labelled and reached by a goto recorded in the label table.
#include "tav_stage_fixture.h"

namespace TavTest {
namespace {

const char* kPrelude =
    "int glob;\n"
    "__attribute__((cps)) void c1(void);\n"
    "__attribute__((cps)) void c2(void);\n";

class CpsGotosTest : public StageFixture {
 protected:
  Zop::file* cut(const std::string& body, const std::string& name = "g", bool cps = true) {
    std::string proto = cps ? "__attribute__((cps)) void " + name + "(void);\n" : "";
    return through(std::string(kPrelude) + proto + "void " + name + "(void) { " + body + " }\n",
                   {Tav::stageGotosAfterCps});
  }
};

TEST_F(CpsGotosTest, PiecesOfTwoCalls) {
  Tav::run().tables.labelTable.clear();
  int before = Tav::run().tables.pcLabelCounter;
  Zop::file* f = cut("glob = 1; c1(); glob = 2; c2();");
  // (i1, c1) goto; (i2, c2) goto; the empty last piece. The pieces are
  // joined from the last backwards, so the last one has the first label;
  // the cleaner has flattened the unlabelled blocks into the body.
  const std::vector<Zop::stmt*>& ps = fun(f, "g")->sbody->bstmts;
  ASSERT_EQ(ps.size(), 5u) << def(f, "g");
  std::string second = "pc" + std::to_string(before + 2), third = "pc" + std::to_string(before + 1);
  EXPECT_EQ(show(ps[0]), "glob = 1; c1();");
  EXPECT_EQ(show(ps[1]), "goto " + second + ";");
  EXPECT_EQ(show(ps[2]), second + ": /* ZOP Label */ { glob = 2; c2(); goto " + third + "; }");
  EXPECT_EQ(show(ps[3]), third + ": /* ZOP Label */ ;");
  EXPECT_EQ(show(ps[4]), "return;");
  ASSERT_EQ(Tav::run().tables.labelTable.size(), 2u);
  EXPECT_EQ(Tav::run().tables.labelTable[0].first, ps[2]);
  EXPECT_EQ(Tav::run().tables.labelTable[0].second, ps[1]);
  EXPECT_EQ(Tav::run().tables.labelTable[1].first, ps[3]);
  EXPECT_EQ(show(Tav::run().tables.labelTable[1].second), "goto " + third + ";");
}

TEST_F(CpsGotosTest, WithoutCpsCallsNothingIsCut) {
  int before = Tav::run().tables.pcLabelCounter;
  for (bool cps : {true, false}) {
    Zop::file* f = cut("glob = 1; glob = glob + 2;", "g", cps);
    EXPECT_EQ(def(f, "g").find("goto"), std::string::npos) << def(f, "g");
  }
  EXPECT_EQ(Tav::run().tables.pcLabelCounter, before);
}

TEST_F(CpsGotosTest, LabelsStayOnTheOuterStatement) {
  Zop::file* f = cut("goto here; here: glob = 1; c1(); glob = 3;");
  std::string t = def(f, "g");
  inOrder(t, {"goto here;", "here: { glob = 1; c1();", "goto pc", "pc", ": /* ZOP Label */ glob = 3;"});
}

TEST_F(CpsGotosTest, NestedStatementsAreCut) {
  Zop::file* f = cut("while (glob) { if (glob > 2) { c1(); glob--; } else c2(); }");
  std::string t = def(f, "g");
  inOrder(t, {"while", "c1();", "goto pc", "glob --;", "else", "c2();", "goto pc", ": /* ZOP Label */ ;"});
}

}  // namespace
}  // namespace TavTest
