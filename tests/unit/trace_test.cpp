/*
 * Checks how trace switches are parsed and turned on, and what the tracing calls write to standard
 * error. The list of active subsystems and the indentation level are shared state in Trace, so the
 * fixture runs initAll before and after each test. The tests change that state through the tracing
 * calls, then read it directly or compare the captured text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/initall.h"
#include "pretty.h"
#include "trace.h"
#include "test_output.h"

namespace {

class TraceTest : public ::testing::Test, protected TestOutput::StderrCapture {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }
};

TEST_F(TraceTest, ParseStringDropsEmptyPieces) {
  using L = std::vector<std::string>;
  struct Case {
    const char* text;
    L pieces;
  };
  const Case cases[] = {
      {"a,,b,", {"a", "b"}}, {",", {}}, {"", {}}, {",,x", {"x"}}, {"one", {"one"}}, {" a, b", {" a", " b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Trace::parseString(c.text, ','), c.pieces) << c.text;
}

TEST_F(TraceTest, AddMultiTurnsOnEachPieceNewestFirst) {
  Trace::traceAddMulti("a,,b,");
  EXPECT_EQ(Trace::opts.traceSubsystems, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(Trace::traceActive("a"));
  EXPECT_FALSE(Trace::traceActive("A"));
  EXPECT_FALSE(Trace::traceActive(""));
  // A lone separator yields no pieces and adds nothing, while the space in " c" becomes part of
  // the name.
  Trace::traceAddMulti(",");
  Trace::traceAddMulti(" c");
  EXPECT_FALSE(Trace::traceActive("c"));
  EXPECT_TRUE(Trace::traceActive(" c"));
}

TEST_F(TraceTest, InactiveSwitchPrintsNothing) {
  std::string err = stderrOf([] {
    Trace::trace("sm", Pretty::text("x\n"));
    Trace::tracei("sm", Pretty::text("x\n"));
    Trace::traceu("sm", Pretty::text("x\n"));
  });
  EXPECT_EQ(err, "");
  // An inactive tracei must not raise the level either, or later lines would be shifted.
  EXPECT_EQ(Trace::state.traceIndentLevel, 0);
}

TEST_F(TraceTest, LinesAndIndentation) {
  Trace::traceAddSys("sm");
  std::string err = stderrOf([] {
    Trace::tracei("sm", Pretty::text("open\n"));
    Trace::trace("sm", Pretty::dprintf("x%d@!", 1));
    Trace::traceu("sm", Pretty::text("close\n"));
    Trace::trace("sm", Pretty::text("after\n"));
    Trace::trace("other", Pretty::text("hidden\n"));
  });
  // tracei indents after printing and traceu outdents after printing, so the four lines stand at
  // levels 0, 1, 1 and 0.
  EXPECT_EQ(err,
            "%%% sm: open\n"
            "  %%% sm: x1\n"
            "  %%% sm: close\n"
            "%%% sm: after\n");
  // The level is already 0 here, and an outdent does not take it below that.
  Trace::traceOutdent("sm");
  EXPECT_EQ(Trace::state.traceIndentLevel, 0);
  Trace::traceIndent("other");
  EXPECT_EQ(Trace::state.traceIndentLevel, 0);
}

}  // namespace
