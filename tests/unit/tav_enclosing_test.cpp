// Which function a statement belongs to, with nested cps functions.
#include "tav_fixture.h"
#include "zop/makers.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

// Tests which function a statement belongs to when a tav_spawn block has become a function nested
// in another. findEnclosingFunction must give the innermost one, and containsStmt must not look
// into nested functions. A visitor derived from enclosingFunction must switch its current function
// on the way in and restore it on the way out.
class TavEnclosing : public TavFixture {
 protected:
  const char* src =
      "int g = 3;\n"
      "void f(int x) { tav_spawn { x++; } x--; }\n";
};

TEST_F(TavEnclosing, FindsTheInnermostFunction) {
  Zop::file* f = elab(src);
  fundec* outer = fun(f, "f");
  stmt* spawn = first<TavFun>(outer);
  fundec* inner = cast<TavFun>(spawn->skind)->fd;
  stmt* innerStmt = inner->sbody->bstmts[0];
  stmt* outerStmt = outer->sbody->bstmts.back();
  EXPECT_EQ(Tav::findEnclosingFunction(innerStmt, f), inner);
  EXPECT_EQ(Tav::findEnclosingFunction(outerStmt, f), outer);
  // The nested function's own statement belongs to the outer function.
  EXPECT_EQ(Tav::findEnclosingFunction(spawn, f), outer);
  EXPECT_TRUE(Tav::containsStmt(outerStmt, outer));
  EXPECT_TRUE(Tav::containsStmt(spawn, outer));
  EXPECT_FALSE(Tav::containsStmt(innerStmt, outer));
  EXPECT_TRUE(Tav::containsStmt(innerStmt, inner));
}

TEST_F(TavEnclosing, StatementNotInTheFile) {
  Zop::file* f = elab(src);
  // A freshly made statement is in no function: the lookup throws, while containsStmt just answers
  // false.
  EXPECT_THROW(Tav::findEnclosingFunction(mkEmptyStmt(), f), Errormsg::NotFound);
  EXPECT_FALSE(Tav::containsStmt(mkEmptyStmt(), fun(f, "f")));
}

TEST_F(TavEnclosing, TrackingPutsTheOuterFunctionBack) {
  Zop::file* f = elab(src);
  // Records the function current at every statement and at the global's
  // initialiser.
  struct Track : Tav::enclosingFunction {
    // Starts from the dummy function, which stays current outside function bodies, as at g's
    // initialiser.
    Track() : enclosingFunction(dummyFunDec) {}
    std::vector<std::string> seen;
    visitAction<stmt*> vstmt(stmt* s) override {
      if (isa<Instr>(s->skind) || isa<TavSpawn>(s->skind)) seen.push_back(ef->sfunvar->vname);
      return DoChildren;
    }
    visitAction<const init*> vinit(varinfo*, const initOffset&, const init*) override {
      seen.push_back(ef == dummyFunDec ? "dummy" : ef->sfunvar->vname);
      return SkipChildren;
    }
  } t;
  visitZopFileSameGlobals(t, f);
  std::string inner = cast<TavFun>(first<TavFun>(fun(f, "f"))->skind)->fd->sfunvar->vname;
  // The initialiser of g comes first, then x++ in the nested function, then the spawn and x--. The
  // two entries for f after the inner one show that the outer function was put back.
  EXPECT_EQ(t.seen, (std::vector<std::string>{"dummy", inner, "f", "f"}));
}

}  // namespace
