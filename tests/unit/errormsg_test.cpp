/*
 * Checks the text that the Errormsg reporters write, the hadErrors flag they set and the context
 * stack they print. The reporters write to a global channel in Errormsg::opts, which the fixture
 * points at a temporary file; a test triggers some reports and then calls logText() to read the
 * file and start an empty one. Options, flag and stack are global too, so initAll() runs before
 * and after the test body, and the channel is assigned after the reset so that the reset cannot
 * undo it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "errormsg.h"
#include "driver/initall.h"
#include "pretty.h"

using Pretty::doc;
using Pretty::text;

namespace {

// Sends the log channel to a temporary file for the test and reads it back.
class ErrormsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    log_ = std::tmpfile();
    Errormsg::opts.logChannel = log_;
  }
  // The reset comes before the close, so initAll() still finds the log channel open.
  void TearDown() override {
    initAll();
    std::fclose(log_);
  }
  // Returns what was logged since the previous call, because the file is replaced by a new one
  // after reading. A second call with no report in between gives an empty string, which the tests
  // use to show that nothing was written.
  std::string logText() {
    // The flush pushes buffered output into the file, and the rewind moves the shared read and
    // write position back to the start; without it fread would begin at the end.
    std::fflush(log_);
    std::rewind(log_);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) s.append(buf, n);
    std::fclose(log_);
    log_ = std::tmpfile();
    // The channel still holds the closed file until this assignment, so nothing may be logged
    // between the close and here.
    Errormsg::opts.logChannel = log_;
    return s;
  }
  std::FILE* log_ = nullptr;
};

TEST_F(ErrormsgTest, MessageKinds) {
  struct Case {
    const char* name;
    std::function<void()> report;
    std::string log;
    bool setsErrors;
  } cases[] = {
      {"error", [] { Errormsg::error("bad %s", "thing"); }, "Error: bad thing\n", true},
      {"bug", [] { Errormsg::bug("n=%d", 3); }, "Bug: n=3\n", true},
      {"unimp", [] { Errormsg::unimp("%a", text("x")); }, "Unimplemented: x\n", true},
      {"warn", [] { Errormsg::warn("w"); }, "Warning: w\n", false},
      {"warnOpt off", [] { Errormsg::warnOpt("w"); }, "", false},
      {"warnOpt on",
       [] {
         Errormsg::opts.warnFlag = true;
         Errormsg::warnOpt("w");
       },
       "Warning: w\n", false},
      {"log", [] { Errormsg::log("plain %d\n", 1); }, "plain 1\n", false},
      {"logg", [] { Errormsg::logg("plain"); }, "plain", false},
      {"null", [] { Errormsg::null("dropped %d", 1); }, "", false},
      {"colour error",
       [] {
         Errormsg::opts.colorFlag = true;
         Errormsg::error("e");
       },
       "\x1b[31;1mError: e\n\x1b[m", true},
      {"colour bug",
       [] {
         Errormsg::opts.colorFlag = true;
         Errormsg::bug("b");
       },
       "\x1b[32;1mBug: b\n\x1b[m", true},
      {"colour warning",
       [] {
         Errormsg::opts.colorFlag = true;
         Errormsg::warn("w");
       },
       "\x1b[33;1mWarning: w\n\x1b[m", false},
      {"colour unimplemented has none",
       [] {
         Errormsg::opts.colorFlag = true;
         Errormsg::unimp("u");
       },
       "Unimplemented: u\n", true},
  };
  for (const auto& c : cases) {
    // Rows must not depend on one another: "warn" expects hadErrors to be false although "unimp"
    // just before it set the flag.
    Errormsg::init();
    Errormsg::opts.logChannel = log_;
    c.report();
    EXPECT_EQ(logText(), c.log) << c.name;
    EXPECT_EQ(Errormsg::state.hadErrors, c.setsErrors) << c.name;
  }
}

TEST_F(ErrormsgTest, ContextLinesMostRecentFirst) {
  Errormsg::pushContext([] { return text("c1"); });
  Errormsg::pushContext([] { return Pretty::dprintf("c%d", 2); });
  Errormsg::error("m");
  // The stack is printed from the top down, so c2, pushed last, precedes c1.
  EXPECT_EQ(logText(), "Error: m\n  Context : c2\n  Context : c1\n");
  EXPECT_TRUE(Errormsg::state.hadErrors);
  EXPECT_EQ(Errormsg::state.contextStack.size(), 2u);
}

TEST_F(ErrormsgTest, ContextPrinterThatReportsSeesOnlyLowerContexts) {
  Errormsg::pushContext([] { return text("outer"); });
  // While this printer runs, its own entry and those above it are off the stack. Its warning
  // therefore lists just "outer" and does not call the printer again, which would recurse without
  // end. The outer warning then goes on with "inner" and "outer", so "outer" appears twice in the
  // log.
  Errormsg::pushContext([] {
    Errormsg::warn("from context");
    return text("inner");
  });
  Errormsg::warn("m");
  EXPECT_EQ(logText(),
            "Warning: m\nWarning: from context\n  Context : outer\n  Context : inner\n"
            "  Context : outer\n");
  EXPECT_EQ(Errormsg::state.contextStack.size(), 2u);
}

TEST_F(ErrormsgTest, ShowContextRestoresTheStackWhenAContextFails) {
  Errormsg::pushContext([] { return text("a"); });
  // The printer throws while the stack is partly unwound; both entries must be back once the
  // exception has left showContext().
  Errormsg::pushContext([]() -> doc { throw Errormsg::NotFound(); });
  EXPECT_THROW(Errormsg::showContext(), Errormsg::NotFound);
  EXPECT_EQ(Errormsg::state.contextStack.size(), 2u);
}

TEST_F(ErrormsgTest, WithContext) {
  int r = Errormsg::withContext([] { return text("ctx"); },
                                [] {
                                  Errormsg::warn("inside");
                                  return 5;
                                });
  EXPECT_EQ(r, 5);
  EXPECT_EQ(logText(), "Warning: inside\n  Context : ctx\n");
  EXPECT_TRUE(Errormsg::state.contextStack.empty());
  EXPECT_EQ(Errormsg::withContext([] { return text("c"); }, [](int x) { return x * 2; }, 21), 42);

  Errormsg::pushContext([] { return text("kept"); });
  // The context must also be popped when the body throws. The entry pushed beforehand shows that
  // exactly one is removed: the size stays 1, not 0 or 2.
  EXPECT_THROW(Errormsg::withContext([] { return text("c"); },
                                     [] { Errormsg::s(Errormsg::error("fatal")); }),
               Errormsg::Error);
  EXPECT_EQ(Errormsg::state.contextStack.size(), 1u);
}

TEST_F(ErrormsgTest, PopOnEmptyStack) {
  EXPECT_THROW(Errormsg::popContext(), Errormsg::Error);
  // Unlike a report through Errormsg::bug, this text has no final newline and leaves hadErrors
  // unset.
  EXPECT_EQ(logText(), "Bug: cannot pop error context");
  EXPECT_FALSE(Errormsg::state.hadErrors);
}

TEST_F(ErrormsgTest, WarnOptStillRunsPrinters) {
  int runs = 0;
  // Warnings are off here, yet the %t printer is still called once, so side effects in a printer
  // happen whether or not the text is shown.
  Errormsg::warnOpt("%t", [&] {
    ++runs;
    return text("x");
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(logText(), "");
}

TEST_F(ErrormsgTest, LongMessagesBreakAt80ExceptLogg) {
  std::string a(50, 'a'), b(50, 'b');
  // "Error: " takes 7 columns, and 7 + 50 + 1 + 50 = 108 exceeds 80, so the break becomes a
  // newline. The box opened by @[ starts at column 7, hence the 7 spaces of indent. For logg the
  // same break stays a space, although the line is 101 wide.
  Errormsg::error("@[%s@?%s@]", a, b);
  EXPECT_EQ(logText(), "Error: " + a + "\n       " + b + "\n");
  Errormsg::logg("@[%s@?%s@]", a, b);
  EXPECT_EQ(logText(), a + " " + b);
}

TEST_F(ErrormsgTest, MalformedFormatReportsNothing) {
  // The exception leaves before the flag is set or any text, even the valid "bad ", reaches the
  // log.
  EXPECT_THROW(Errormsg::error("bad %q"), Errormsg::InvalidArgument);
  EXPECT_FALSE(Errormsg::state.hadErrors);
  EXPECT_EQ(logText(), "");
}

TEST_F(ErrormsgTest, AbortAndFail) {
  try {
    Errormsg::s(Errormsg::bug("x"));
    FAIL();
  } catch (const Errormsg::Error& e) {
    EXPECT_STREQ(e.what(), "Errormsg.Error");
  }
  // The report is the argument of s, so it is logged before s throws. The lambda also shows that s
  // can stand as the return expression of a function with a value.
  auto valued = []() -> int { return Errormsg::s(Errormsg::unimp("u")); };
  EXPECT_THROW(valued(), Errormsg::Error);
  EXPECT_EQ(logText(), "Bug: x\nUnimplemented: u\n");

  // fail writes on standard error even with a log file set.
  Errormsg::state.hadErrors = false;
  testing::internal::CaptureStderr();
  try {
    Errormsg::fail("gone %d", 1);
  } catch (const Errormsg::Failure& e) {
    EXPECT_EQ(e.text(), "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "gone 1");
  EXPECT_EQ(logText(), "");
  EXPECT_FALSE(Errormsg::state.hadErrors);
}

}  // namespace
