// The translation's feature record, its stage list and the runner: numbering
// in both modes, the early stop, and stepping through the marking.
#include <sstream>

#include "tav_fixture.h"
#include "trace.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

// Checks the option record, the stage list and the runner through what they leave behind: the
// globals of the elaborated file, the settings in Tav::opts and the text on the standard streams.
// The settings are shared state that the tests change in place, so the order of a change and the
// call that reads it matters.
class TavFeature : public TavFixture {
 protected:
  static std::vector<std::string> descriptions() {
    std::vector<std::string> out;
    // The last character of each description is cut off, so the names expected below are written
    // without it.
    for (const Tav::stage& s : Tav::stages()) out.push_back(s.description.substr(0, s.description.size() - 1));
    return out;
  }
  // The reference points into the feature's own option list. An unknown key throws, which fails
  // the test that asked for it.
  static const optionEntry& option(const std::string& key) {
    for (const optionEntry& e : Tav::feature.ft_options)
      if (e.key == key) return e;
    throw std::runtime_error("no option " + key);
  }
  // A file in which stage 0 leaves a comment and stage 2 lifts a spawn.
  const char* src = "#pragma tav_no_retain(\"f\")\nvoid f(void) { tav_spawn { f(); } }\n";
  static int count(Zop::file* f, global::Kind k) {
    int n = 0;
    for (const global* g : f->globals) n += g->kind == k;
    return n;
  }
};

TEST_F(TavFeature, StageNumbersInBothModes) {
  const std::vector<std::string> common = {"Initialize safe functions", "Add defaults arguments", "Lambda-lifting",
                                           "Initialize label table"};
  std::vector<std::string> plain = descriptions();
  // The list depends on this switch at the time of the call, so the plain list has to be taken
  // before it is set.
  Tav::opts.useEnvironments = true;
  std::vector<std::string> etav = descriptions();
  ASSERT_EQ(plain.size(), 18u);
  ASSERT_EQ(etav.size(), 17u);
  for (std::size_t i = 0; i < common.size(); ++i) {
    EXPECT_EQ(plain[i], common[i]);
    EXPECT_EQ(etav[i], common[i]);
  }
  struct Case {
    const char* name;
    // Positions count from 0: the last stage is 17 of 18 without environments and 16 of 17 with
    // them.
    int plain, etav;  // -1: not in that mode
  } cases[] = {{"Initialize ampersand table", 4, -1},
               {"Remove nasty expressions", 6, -1},
               {"Adding an empty environment with frees and mallocs", -1, 4},
               {"Cps marking", 9, 7},
               {"Filling environments", -1, 8},
               {"Dumping Cfg", 13, 12},
               {"Cps conversion", 14, 13},
               {"Removing unused variables", 17, 16}};
  auto at = [](const std::vector<std::string>& l, const std::string& n) {
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i] == n) return static_cast<int>(i);
    return -1;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at(plain, c.name), c.plain) << c.name;
    EXPECT_EQ(at(etav, c.name), c.etav) << c.name;
  }
  // Checked by index because the lambda returns the first match, and this name already stands at
  // 2.
  EXPECT_EQ(plain[11], "Lambda-lifting");
  Tav::opts.dumpCfg = true;  // never renumbers
  EXPECT_EQ(descriptions(), etav);
}

TEST_F(TavFeature, StopsAfterTheLastStageAsked) {
  struct Case {
    int last;
    int comments, funs;  // stage 0 makes the comment, stage 2 lifts the spawns
  } cases[] = {{-1, 0, 1}, {0, 1, 1}, {2, 1, 2}};
  for (const Case& c : cases) {
    Zop::file* f = elab(src);
    Tav::opts.lastStage = c.last;
    // The "Stage" and "Exit" lines looked for below come from the trace on standard error.
    Trace::traceAddSys("tav");
    std::string err = stderrOf([&] { Tav::doit(f); });
    Trace::init();
    EXPECT_EQ(count(f, global::GText), c.comments) << c.last;
    EXPECT_EQ(count(f, global::GFun), c.funs) << c.last;
    EXPECT_NE(err.find("Exit\n"), std::string::npos) << c.last;
    // The next stage must not have begun: with last 0, "Stage 0: " is there and "Stage 1:" is not.
    // The colon keeps "Stage 1" from matching "Stage 10".
    EXPECT_EQ(err.find("Stage " + std::to_string(c.last + 1) + ":"), std::string::npos) << err;
    if (c.last >= 0) EXPECT_NE(err.find("Stage " + std::to_string(c.last) + ": "), std::string::npos) << err;
  }
}

TEST_F(TavFeature, GotoModeIsClamped) {
  auto set = std::get<std::function<void(int)>>(option("--goto").action);
  // Values outside 0 to 2 go to the nearer end: 5 becomes 2 and -3 becomes 0.
  for (auto [n, mode] : std::vector<std::pair<int, int>>{{5, 2}, {-3, 0}, {1, 1}}) {
    set(n);
    EXPECT_EQ(Tav::opts.gotoMode, mode) << n;
  }
  EXPECT_EQ(option("--no-etav").help, " do not use environments (default)");
  EXPECT_EQ(option("--etav").help, " use environments");
}

TEST_F(TavFeature, SteppingThroughTheMarking) {
  // "d" prints the file and asks again, "r" runs on and turns pausing off, "q" throws before the
  // marking. An unknown answer such as "x" goes on like an empty line, so the "d" after it prints
  // nothing.
  struct Case {
    std::string lines;
    int marks;      // visits of the marking
    int dumps;      // files printed on standard output
    bool stopped;   // "q"
    bool pauseAfter;
  } cases[] = {{"d\nr\n", 1, 1, false, false}, {"q\n", 0, 0, true, true}, {"\n", 1, 0, false, true},
               {"x\nd\n", 1, 0, false, true}};
  for (const Case& c : cases) {
    Zop::file* f = elab("int x;\n");
    Tav::opts.pauseStages = true;
    std::istringstream in(c.lines);
    // Setting the buffer also clears the stream's state, so an end of input does not carry over.
    // The old buffer must come back before the local stream dies.
    std::streambuf* old = std::cin.rdbuf(in.rdbuf());
    int marks = 0;
    bool stopped = false;
    testing::internal::CaptureStdout();
    try {
      Tav::markingTurn(f, [&] { marks++; });
    } catch (const Tav::StopTranslation&) {
      stopped = true;
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::cin.rdbuf(old);
    int dumps = 0;
    for (std::size_t p = out.find("int x"); p != std::string::npos; p = out.find("int x", p + 1)) dumps++;
    EXPECT_EQ(marks, c.marks) << c.lines;
    EXPECT_EQ(dumps, c.dumps) << c.lines;
    EXPECT_EQ(stopped, c.stopped) << c.lines;
    EXPECT_EQ(Tav::opts.pauseStages, c.pauseAfter) << c.lines;
  }
}

TEST_F(TavFeature, SteppingAtTheEndOfInputStopsTheRun) {
  Zop::file* f = elab("int x;\n");
  Tav::opts.pauseStages = true;
  // After "d" the prompt asks again and finds no more input, which has to abort with an error
  // instead of going on.
  std::istringstream in("d\n");
  std::streambuf* old = std::cin.rdbuf(in.rdbuf());
  testing::internal::CaptureStdout();
  std::string msg = abortOf([&] { Tav::markingTurn(f, [] {}); });
  testing::internal::GetCapturedStdout();
  std::cin.rdbuf(old);
  EXPECT_EQ(msg.substr(0, 6), "Error:");
}

}  // namespace
