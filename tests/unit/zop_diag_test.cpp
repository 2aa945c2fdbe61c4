/*
 * Checks what the diagnostic functions write to stderr and what they leave behind: the error flag,
 * the current location and a Nil document as result. The fixture starts the library afresh and
 * pushes one context entry, so a message that shows its context ends with the line for "in f".
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/initall.h"
#include "zop/zop.h"
#include "test_output.h"

using namespace Zop;

namespace {

class ZopDiag : public ::testing::Test, protected TestOutput::StderrCapture {
 protected:
  void SetUp() override {
    initAll();
    Errormsg::pushContext([] { return Pretty::text("in f"); });
  }
  void TearDown() override { Errormsg::state.contextStack.clear(); }
};

TEST_F(ZopDiag, EachKindPrintsItsLineAndItsContext) {
  // The current and the given location differ in file and line, so the prefix shows which one a
  // function used.
  currentLoc = location{7, "a.c", 0};
  const location given{3, "b.c", 0};
  struct Case {
    const char* what;
    std::function<Pretty::doc()> call;
    std::string want;
    bool setsErrors;
  };
  const std::string ctx = "  Context : in f\n";
  // The last two rows need warnFlag off. They differ: warnOpt prints nothing, but warnContextOpt
  // still prints the context line.
  const Case cases[] = {
      {"error", [] { return error("x=%d", 1); }, "a.c:7: Error: x=1\n", true},
      {"unimp", [] { return unimp("x"); }, "a.c:7: Unimplemented: x\n", true},
      {"bug", [] { return bug("x"); }, "a.c:7: Bug: x\n" + ctx, true},
      {"errorLoc", [&] { return errorLoc(given, "x"); }, "b.c:3: Error: x\n" + ctx, true},
      {"warn", [] { return warn("x"); }, "a.c:7: Warning: x\n", false},
      {"warnContext", [] { return warnContext("x"); }, "a.c:7: Warning: x\n" + ctx, false},
      {"warnLoc", [&] { return warnLoc(given, "x"); }, "b.c:3: Warning: x\n" + ctx, false},
      {"warnOpt off", [] { return warnOpt("x"); }, "", false},
      {"warnContextOpt off", [] { return warnContextOpt("x"); }, ctx, false},
  };
  for (const Case& c : cases) {
    // Cleared for each row, or an earlier error row would leave the flag set for the warning rows.
    Errormsg::state.hadErrors = false;
    Pretty::doc r;
    EXPECT_EQ(stderrOf([&] { r = c.call(); }), c.want) << c.what;
    EXPECT_EQ(Errormsg::state.hadErrors, c.setsErrors) << c.what;
    EXPECT_EQ(r.kind(), Pretty::DocKind::Nil) << c.what;
    EXPECT_EQ(currentLoc.line, 7) << c.what;
  }

  Errormsg::opts.warnFlag = true;
  EXPECT_EQ(stderrOf([] { warnOpt("x"); }), "a.c:7: Warning: x\n");
  EXPECT_EQ(stderrOf([] { warnContextOpt("x"); }), "a.c:7: Warning: x\n" + ctx);
}

TEST_F(ZopDiag, UnknownLocationAndLineBreaks) {
  Errormsg::state.contextStack.clear();
  // No location has been set in this test, so the file name is empty and the line is -1.
  EXPECT_EQ(stderrOf([] { error("bad"); }), ":-1: Error: bad\n");
  EXPECT_EQ(stderrOf([] { warn("one\ntwo"); }), ":-1: Warning: one\ntwo\n");
}

TEST_F(ZopDiag, SilentWarningsStillRunTheirPrinters) {
  int ran = 0;
  EXPECT_EQ(stderrOf([&] { warnOpt("%t", [&] {
              ++ran;
              return Pretty::text("p");
            }); }),
            "");
  EXPECT_EQ(ran, 1);
}

TEST_F(ZopDiag, AbortingAfterABug) {
  // bug() returns after printing; it is Errormsg::s that throws. The throw is caught inside the
  // lambda, so the capture can finish normally.
  std::string err = stderrOf([] { EXPECT_THROW(Errormsg::s(bug("cannot go on")), Errormsg::Error); });
  EXPECT_EQ(err, ":-1: Bug: cannot go on\n  Context : in f\n");
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

}  // namespace
