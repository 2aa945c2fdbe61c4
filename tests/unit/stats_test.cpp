/*
 * Checks the phase timers: calls to Stats::time build a tree under Stats::top, and the printed
 * report is compared as text. Since that tree and its options are global, the fixture calls init
 * around each test, and tests that need timers first switch them on with reset(true). Measured
 * figures vary between runs, so reports usually pass through shape, which masks them, before being
 * compared with lines built by line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "stats.h"
#include "test_output.h"

namespace {

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override { Stats::init(); }
  void TearDown() override { Stats::init(); }
  static std::string report(const std::string& header) {
    return TestOutput::written([&](std::FILE* f) { Stats::print(f, header); });
  }
  // The report with every time replaced by T and every memory figure by M.
  static std::string shape(const std::string& r) {
    // Just one digit before the point is matched: 0.012 s becomes T.TTT s, but 12.345 s would
    // become 1T.TTT s, so expected lines hold only for times under ten seconds.
    std::string s = std::regex_replace(r, std::regex(R"(\d\.\d{3} s)"), "T.TTT s");
    return std::regex_replace(s, std::regex(R"(\d+\.\d\dMB)"), "M");
  }
};

// A timer line as the report lays it out: the name in 25 columns, six
// blanks, the time in six columns (T.TTT after shape) and " s".
std::string line(int indent, const std::string& name, const std::string& calls = "") {
  // A name of 25 characters or more is kept whole and pushes the time to the right.
  std::string padded = name.size() < 25 ? name + std::string(25 - name.size(), ' ') : name;
  return std::string(static_cast<std::size_t>(indent), ' ') + padded + "      " + " T.TTT s" + calls + "\n";
}

const char* kMemoryLine =
    "Memory statistics: total=M, max=M, minor=M, major=M, promoted=M\n"
    "    minor collections=0  major collections=0 compactions=0\n";

TEST_F(StatsTest, TimingOffAddsNoTimer) {
  EXPECT_EQ(Stats::time("parse", [] { return 3; }), 3);
  std::string r = report("Timings:\n");
  EXPECT_EQ(r.substr(0, 9 + 40), "Timings:\nTOTAL                           0.000 s\n");
  EXPECT_EQ(shape(r), "Timings:\n" + line(0, "TOTAL") + "Timing used\n" + kMemoryLine);
}

TEST_F(StatsTest, TreeMirrorsNesting) {
  Stats::reset(true);
  Stats::time("parse", [] {});
  // A second parse at the same level joins the first node, so top ends with three children from
  // four calls: parse, tav, merge. The parse inside tav gets a node of its own.
  Stats::time("parse", [] {});
  Stats::time("tav", [] {
    Stats::time("parse", [] {});
    Stats::time("a timer whose name is longer than the column", [] {});
  });
  Stats::time("merge", [] {});
  ASSERT_EQ(Stats::top->children.size(), 3u);
  EXPECT_EQ(Stats::top->children[0]->name, "parse");
  EXPECT_EQ(Stats::top->children[1]->children.size(), 2u);
  EXPECT_EQ(shape(report("")),
            line(0, "TOTAL") + line(2, "parse") + line(2, "tav") + line(4, "parse") +
                line(4, "a timer whose name is longer than the column") + line(2, "merge") + "Timing used\n" +
                kMemoryLine);
  // Times are summed over the nodes of that name at whatever depth they stand.
  EXPECT_DOUBLE_EQ(Stats::lookupTime("parse"),
                   Stats::top->children[0]->time + Stats::top->children[1]->children[0]->time);
  EXPECT_EQ(Stats::lookupTime("nothing"), 0.0);
  Stats::reset(false);
  EXPECT_TRUE(Stats::top->children.empty());
}

TEST_F(StatsTest, ExceptionRestoresTheStack) {
  Stats::reset(true);
  EXPECT_THROW(Stats::time("bad", []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  // Only the root may remain. Were "bad" still on the stack, "after" would become its child and
  // top would have one child instead of two.
  EXPECT_EQ(Stats::current.size(), 1u);
  Stats::time("after", [] {});
  ASSERT_EQ(Stats::top->children.size(), 2u);
  EXPECT_EQ(Stats::top->children[1]->name, "after");
}

TEST_F(StatsTest, CallCounts) {
  Stats::reset(true);
  Stats::opts.countCalls = true;
  Stats::time("once", [] {});
  for (int i = 0; i < 3; i++) Stats::time("thrice", [] {});
  std::string r = shape(report(""));
  EXPECT_EQ(r.substr(0, r.find("Timing used")),
            line(0, "TOTAL") + line(2, "once", "  (1 call)") + line(2, "thrice", "  (3 calls)"));
}

TEST_F(StatsTest, RepeattimeRunsUntilTheLimit) {
  Stats::reset(true);
  int runs = 0;
  // Burn a little processor time per run so the limit is reached.
  auto burn = [&] {
    runs++;
    double start = Stats::get_current_time();
    while (Stats::get_current_time() - start < 0.002) {
    }
    return runs;
  };
  // EXPECT_EQ takes runs by reference and compares after repeattime has returned, so the final
  // count is used. Each run burns a fifth of the limit, which leaves room for more than one.
  EXPECT_EQ(Stats::repeattime(0.01, "loop", burn), runs);
  EXPECT_GT(runs, 1);
  Stats::timethis([] {});
  EXPECT_GE(Stats::lastTime, 0.0);
}

}  // namespace
