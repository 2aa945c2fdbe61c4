// The cps marking: chains found and marked, and the repairs that give every
// chain the shape the conversion needs.
#include "ir_fixture.h"
#include "gcc_harness.h"
#include "tav_fixture.h"
#include "passes/cfg.h"
#include "zop/makers.h"
#include "zop/stmtwalk.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

namespace {

using namespace Zop;
using TavTest::TavFixture;

const char* kHeader =
    "int printf(const char *format, ...);\n"
    "__attribute__((cps)) void tav_yield(void);\n"
    "__attribute__((cps)) int g(int x);\n"
    "__attribute__((cps)) void h(int x);\n"
    "int plain(int x);\n";

class TavMarking : public TavFixture {
 protected:
  void SetUp() override {
    TavFixture::SetUp();
    Zop::opts.printLnStyle = std::nullopt;
  }
  file* marked(const std::string& src) {
    file* f = elab(std::string(kHeader) + src);
    Tav::initLabelTbl(f);
    Tav::cleanFile(f);
    Tav::cps_marking(f);
    return f;
  }
  // The stages up to the marking that are built, the marking, and the
  // second lifting, which turns the functions the marking made into globals
  // so that the result is C a compiler builds.
  static void clean(file* f) {
    Tav::cleanFile(f);
  }
  // The stages of the default pipeline up to the marking.
  static file* throughMarking(file* f) {
    for (auto stage : {Tav::stageSafeFunctions, Tav::stageDefaultArgs, Tav::stageLambdaLifting, Tav::initLabelTbl,
                       Tav::stageAmpersandTable, Tav::stageAvoidAmpersand, Tav::stageNastyExpressions,
                       Tav::stageCpsReturnValues, Tav::stageGotosAfterCps, Tav::cps_marking}) {
      stage(f);
      clean(f);
    }
    return f;
  }
  // The second lifting turns the functions the marking made into globals,
  // so that the result is C a compiler builds.
  static std::string sequentialC(file* f) {
    Tav::lambdaLift(f, false);
    clean(f);
    return printFile(f);
  }

  // What the conversion relies on, checked over every function of the file
  // (nested ones included) on a freshly built graph: in cps functions every
  // cps call stands in a marked statement, marked statements are cps
  // instruction statements, empty statements, nested functions or returns,
  // and a marked statement that goes on reaches, through unlabelled blocks,
  // a marked statement without labels; no goto leaves its function.
  static std::vector<std::string> chainFaults(file* f) {
    std::vector<std::string> faults;
    std::vector<fundec*> funs;
    for (const global* g : f->globals)
      if (auto d = dyn_cast<GFun>(g)) funs.push_back(d->fd);
    for (std::size_t i = 0; i < funs.size(); ++i) {
      fundec* fd = funs[i];
      Cfg::clearCFGinfo(fd);
      Cfg::cfgFun(fd);
      bool cps = Tav::isCpsType(fd->sfunvar->vtype);
      for (stmt* s : statements(fd)) {
        if (!Tav::containsStmt(s, fd)) continue;  // a nested function's: checked with it
        auto bad = [&](const std::string& why) { faults.push_back(fd->sfunvar->vname + ": " + why + ": " + show(s)); };
        if (auto t = dyn_cast<TavFun>(s->skind)) funs.push_back(t->fd);
        if (auto g = dyn_cast<Goto>(s->skind); g && !Tav::containsStmt(*g->target, fd)) bad("goto out");
        bool callsCps = false, allCps = true;
        if (auto in = dyn_cast<Instr>(s->skind))
          for (const instr* x : in->instrs) {
            auto c = dyn_cast<Call>(x);
            bool isCps = c && Tav::is_cps_exp(c->fn);
            callsCps = callsCps || isCps;
            allCps = allCps && isCps;
          }
        if (cps && callsCps && !s->scps) bad("cps call outside a chain");
        if (!s->scps) continue;
        if (!cps) bad("marked outside a cps function");
        if (!isa<Instr>(s->skind) && !isa<Return>(s->skind) && !isa<TavFun>(s->skind)) bad("marked kind");
        if (isa<Instr>(s->skind) && !allCps) bad("plain instruction in a chain");
        if (isa<Return>(s->skind) || s->ssuccs.empty()) continue;
        if (s->ssuccs.size() > 1) {
          bad("several successors");
          continue;
        }
        stmt* n = s->ssuccs[0];
        while (isa<Block>(n->skind) && n->slabels.empty() && n->ssuccs.size() == 1) n = n->ssuccs[0];
        if (!n->scps || !n->slabels.empty()) bad("chain goes on into " + show(n));
      }
    }
    return faults;
  }
  std::string text(file* f) {
    std::string out;
    for (const global* g : f->globals)
      if (isa<GFun>(g)) out += Pretty::sprint(100, dn_global(g)) + "\n";
    return out;
  }
};

// Programs whose cps code needs every kind of repair. Each must print, after
// the marking (and the lifting that makes its new functions global), what it
// printed before, under every goto mode: the marking only moves code.
struct Program {
  const char* name;
  const char* body;  // after the common declarations; defines run()
};

const char* kProgramHeader =
    "int printf(const char *format, ...);\n"
    "__attribute__((cps)) void h(int x) { printf(\"h%d\\n\", x); }\n"
    "__attribute__((cps)) int g(int x) { printf(\"g%d\\n\", x); return x * 2; }\n"
    "int plain(int x) { return x + 100; }\n"
    "__attribute__((cps)) void tav_yield_stub(void) { }\n";

const char* kProgramMain = "int main(void) { tav_spawn run(); return 0; }\n";

const Program kPrograms[] = {
    {"value_chain",
     "__attribute__((cps)) int twice(int x) { int y, z; y = g(x); z = g(y); return z; }\n"
     "__attribute__((cps)) int plus1(int x) { int z; z = g(x); return z + 1; }\n"
     "__attribute__((cps)) int other(int x) { int y, z; y = g(x); z = g(x); return y + z; }\n"
     "__attribute__((cps)) void run(void) { int a; a = twice(1); printf(\"%d\\n\", a); a = plus1(a);"
     " printf(\"%d\\n\", a); a = other(a); printf(\"%d\\n\", a); }\n"},
    {"mixed_instructions",
     "__attribute__((cps)) void run(void) { int y; y = plain(1); h(y); y = y + 1; printf(\"%d\\n\", y);"
     " h(y); h(y + 1); y = plain(y); printf(\"%d\\n\", y); }\n"},
    {"branches",
     "__attribute__((cps)) void pick(int x) { if (x > 1) { h(x); } else { x = -x; }"
     " printf(\"after %d\\n\", x); if (x) h(1); else h(2); }\n"
     "__attribute__((cps)) void run(void) { pick(5); pick(0); pick(-3); }\n"},
    {"loops",
     "__attribute__((cps)) void run(void) { int i, s; s = 0;"
     " for (i = 0; i < 6; i++) { if (i == 1) continue; h(i); if (i == 4) break; s += i; }"
     " printf(\"s=%d\\n\", s); i = 3; do { h(i); } while (--i);"
     " while (1) { i++; if (i > 2) break; h(i * 10); } printf(\"i=%d\\n\", i); }\n"},
    {"switches",
     "__attribute__((cps)) void sw(int x) { int k; for (k = 0; k < 2; k++) {"
     " switch (x + k) { case 1: h(1); break; case 2: h(2); case 3: printf(\"three\\n\"); break;"
     " case 4: if (k) continue; h(4); break; case -1: h(-1); default: h(99); }"
     " printf(\"k=%d\\n\", k); } }\n"
     "__attribute__((cps)) void run(void) { int v; for (v = -1; v < 6; v++) sw(v); }\n"},
    {"gotos",
     "__attribute__((cps)) void run(void) { int n; n = 3; h(0); again: h(n); n--;"
     " if (n > 0) goto again; if (n == 0) goto out; h(77); out: printf(\"out %d\\n\", n);"
     " n = g(n); if (n == 0) goto again2; h(55); again2: printf(\"end\\n\"); }\n"},
    {"recursion",
     "__attribute__((cps)) int fib(int n) { int a, b; if (n < 2) return n; a = fib(n - 1);"
     " b = fib(n - 2); return a + b; }\n"
     "__attribute__((cps)) void run(void) { int r; r = fib(7); printf(\"fib %d\\n\", r); }\n"},
    // What the stages before the marking prepare: results stored into
    // places that are not plain locals, addresses of locals, a cps int into
    // a double.
    {"results_and_addresses",
     "int gl; struct S { int a; } s;\n"
     "__attribute__((cps)) void bump(int *p) { tav_yield_stub(); *p += 1; }\n"
     "__attribute__((cps)) void run(void) { int v; double d; int arr[2]; v = 1; bump(&v); gl = g(v);"
     " s.a = g(gl); arr[1] = g(s.a); d = g(3); g(9); printf(\"%d %d %d %d %.1f\\n\", v, gl, s.a, arr[1], d); }\n"},
    {"nested_deep",
     "__attribute__((cps)) void run(void) { int a, b, c, d, e, f, t; t = 0;"
     " for (a = 0; a < 2; a++) switch (a) { case 0: h(a); for (b = 0; b < 2; b++)"
     " switch (b) { case 1: h(10 + b); while (t < 3) { t++; switch (t) { case 2: h(100 + t); break;"
     " default: for (c = 0; c < 2; c++) { switch (c) { case 0: h(1000); break; case 1:"
     " for (d = 0; d < 1; d++) switch (d) { case 0: h(2000); for (e = 0; e < 1; e++) { h(3000);"
     " switch (e) { case 0: for (f = 0; f < 1; f++) h(4000 + f); break; } } break; } } } } } break;"
     " default: h(20 + b); } break; default: h(5); } printf(\"t=%d\\n\", t); }\n"},
};

class TavMarkingRuns : public TavMarking, public ::testing::WithParamInterface<std::tuple<Program, int>> {};

TEST_P(TavMarkingRuns, BehavesAsBefore) {
  if (!GccHarness::available("-m32")) GTEST_SKIP() << "gcc -m32 cannot build programs here";
  auto [prog, mode] = GetParam();
  std::string src = std::string(kProgramHeader) + prog.body + kProgramMain;
  const std::string flags = "-m32 -Dtav_spawn=";
  GccHarness::Result want = GccHarness::buildAndRun(std::string(prog.name) + "_in", flags, src);
  ASSERT_EQ(want.status, 0) << want.output;
  Tav::opts.gotoMode = mode;
  file* f = throughMarking(elab(src));
  EXPECT_EQ(chainFaults(f), std::vector<std::string>{});
  std::string out = sequentialC(f);
  GccHarness::Result got =
      GccHarness::buildAndRun(std::string(prog.name) + "_out" + std::to_string(mode), flags, out);
  EXPECT_EQ(got.status, 0) << got.output << "\n" << out;
  EXPECT_EQ(got.output, want.output) << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, TavMarkingRuns,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_goto" +
                                  std::to_string(std::get<1>(info.param));
                         });
// ---------------------------------------------------------------------------
// One turn: the repair the marking asks for first

// Every statement of the file with its kind and labels, to see that a
// repair request thrown through the visitor engine left everything as it
// was.
struct Picture {
  std::vector<const global*> globals;
  std::vector<stmt*> stmts;
  std::vector<const void*> kinds;
  std::vector<std::vector<const label*>> labels;
  bool operator==(const Picture&) const = default;
};

Picture picture(file* f) {
  Picture p;
  p.globals = f->globals;
  for (const global* g : f->globals)
    if (auto d = dyn_cast<GFun>(g))
      forEachStmt({d->fd->sbody}, [&](stmt* s) {
        p.stmts.push_back(s);
        // Building the graph notes a loop's continue and break statements
        // in a new Loop node over the same body.
        auto l = dyn_cast<Loop>(s->skind);
        p.kinds.push_back(l ? static_cast<const void*>(l->body) : s->skind);
        p.labels.push_back(s->slabels);
        return true;
      });
  return p;
}

struct FirstRepair {
  const char* body;  // of "cps void f(int x)", with locals y and z
  const char* want;
  friend void PrintTo(const FirstRepair& r, std::ostream* os) { *os << r.body; }
};

const FirstRepair kFirstRepairs[] = {
    {"h(x); h(x); return;", "none"},
    {"y = g(x); z = g(y); h(z); return;", "none"},
    {"y = plain(x); h(y);", "SplitInstr"},
    {"h(x); y = 2;", "SplitInstr with goto"},
    {"y = g(x); z = g(x);", "SplitInstr with goto"},
    {"y = g(x); z = g(x + 1);", "SplitInstr with goto"},
    {"h(x); if (x) x = 1;", "AddGoto"},
    {"h(x); while (x) x--;", "AddGoto"},
    {"h(x); tav_spawn h(1);", "AddGoto"},
    {"if (x) h(x); x = 1;", "AddGoto"},
    {"h(x); L: x = 1;", "FunctionalizeGoto"},
    {"h(x); goto L; x = 2; L: x = 1;", "FunctionalizeGoto"},
    {"goto L; x = 2; L: x = 1;", "none"},
    {"while (x) { h(x); }", "TrivializeStmt loop"},
    {"while (x) { h(x); break; }", "TrivializeStmt loop"},
    {"switch (x) { case 1: h(x); case 2: x = 3; }", "TrivializeStmt switch"},
    {"switch (x) { case 1: h(x); break; case 2: x = 3; }", "TrivializeStmt switch"},
};

class TavMarkingTurn : public TavMarking, public ::testing::WithParamInterface<FirstRepair> {};

TEST_P(TavMarkingTurn, AsksForTheRepair) {
  file* f = elab(std::string(kHeader) + "__attribute__((cps)) void f(int x) { int y, z; " + GetParam().body + " }");
  Tav::initLabelTbl(f);
  clean(f);
  Picture before = picture(f);
  Tav::markRequest r = Tav::markFile(f);
  std::string got = "none";
  if (auto* x = std::get_if<Tav::SplitInstr>(&r)) got = x->addGoto ? "SplitInstr with goto" : "SplitInstr";
  if (std::holds_alternative<Tav::AddGoto>(r)) got = "AddGoto";
  if (std::holds_alternative<Tav::FunctionalizeGoto>(r)) got = "FunctionalizeGoto";
  if (auto* x = std::get_if<Tav::TrivializeStmt>(&r))
    got = std::string("TrivializeStmt ") + (isa<Loop>(x->s->skind) ? "loop" : isa<Switch>(x->s->skind) ? "switch" : "?");
  EXPECT_EQ(got, GetParam().want);
  EXPECT_TRUE(picture(f) == before) << "the visit changed the file";
}

INSTANTIATE_TEST_SUITE_P(Bodies, TavMarkingTurn, ::testing::ValuesIn(kFirstRepairs));

TEST_F(TavMarking, ChainsInTheRightShapeAreMarkedAndLeftAlone) {
  file* f = marked("__attribute__((cps)) void f(int x) { int y, z; y = g(x); z = g(y); h(z); return; }"
                   "void p(int x) { x = plain(x); return; }");
  fundec* fd = fun(f, "f");
  int instrStmts = 0;
  for (stmt* s : statements(fd)) {
    EXPECT_FALSE(isa<TavFun>(s->skind)) << show(s);
    if (auto in = dyn_cast<Instr>(s->skind); in && !in->instrs.empty()) {
      ++instrStmts;
      EXPECT_TRUE(s->scps) << show(s);
    }
    if (isa<Return>(s->skind)) {
      EXPECT_TRUE(s->scps);
    }
  }
  EXPECT_EQ(instrStmts, 1);
  for (stmt* s : statements(fun(f, "p"))) EXPECT_FALSE(s->scps) << "not a cps function: " << show(s);
}

// Functions that between them raise every repair: a switch and gotos in a
// loop, nested loops with break and continue, value chains and a backward
// goto, a switch in a do loop, a label jumped over and into a loop.
std::string manyRepairs(int copies) {
  const char* shapes[] = {
      "__attribute__((cps)) int f%d(int n) { int i, acc = 0;\n"
      "  for (i = 0; i < n; i++) {\n"
      "    switch (i %% 4) {\n"
      "    case 0: acc += g(1); break;\n"
      "    case 1: if (acc > 50) break; acc += g(10);\n"
      "    case 2: acc += g(100); continue;\n"
      "    default: goto skip;\n"
      "    }\n"
      "    acc += 1000;\n"
      "  skip:\n"
      "    if (i == 5) goto done;\n"
      "  }\n"
      "done:\n"
      "  return acc; }\n",
      "__attribute__((cps)) int f%d(int n) { int i, j, acc = 0;\n"
      "  for (i = 0; i < n; i++) { j = 0;\n"
      "    while (1) { if (j > i) break; acc += g(j); j++; if (j %% 3 == 0) continue; acc++; } }\n"
      "  return acc; }\n",
      "__attribute__((cps)) int f%d(int n) { int a, b, c;\n"
      "  a = g(n); b = g(a);\n"
      "  if (b > 3) { c = g(b + 1); return c + 1; }\n"
      "  c = g(a * 2);\n"
      "again:\n"
      "  c = c - 1; if (c > 2) goto again;\n"
      "  return g(c); }\n",
      "__attribute__((cps)) int f%d(int n) { int i = 0, acc = 0;\n"
      "  do { if (i & 1) { switch (i) { case 1: acc += g(i); break; case 3: acc -= g(i);\n"
      "    case 5: acc += 2; break; default: acc += g(7); } } i++; } while (i < n);\n"
      "  return acc; }\n",
      "__attribute__((cps)) void f%d(int n) { int x = n;\n"
      "  if (x > 2) goto big;\n"
      "  x = g(x) + 1; goto end;\n"
      "big:\n"
      "  while (x > 0) { h(x); x = x - 2; if (x == 1) break; }\n"
      "end:\n"
      "  h(x); }\n",
  };
  std::string src;
  char buf[1024];
  for (int k = 0; k < copies * 5; ++k) {
    std::snprintf(buf, sizeof buf, shapes[k % 5], k);
    src += buf;
  }
  return src;
}

// Every statement of the file by its place in a walk, for comparing two
// files built alike; -1 for a statement that is not in the file.
std::vector<std::pair<int, int>> tableByPlace(file* f) {
  std::map<const stmt*, int> place;
  for (const global* g : f->globals)
    if (auto d = dyn_cast<GFun>(g))
      forEachStmt({d->fd->sbody}, [&](stmt* s) {
        place.emplace(s, static_cast<int>(place.size()));
        return true;
      });
  auto at = [&](const stmt* s) {
    auto it = place.find(s);
    return it == place.end() ? -1 : it->second;
  };
  std::vector<std::pair<int, int>> out;
  for (const Tav::labelPair& p : Tav::run().tables.labelTable) out.push_back({at(p.first), at(p.second)});
  return out;
}

// A repair works on the function that raised it alone (its label table,
// the cleaning of its blocks, the searches of the functionalisation): the
// marked file and the label table the conversion reads are those of the
// marking that walks the whole file for every repair, in every goto mode.
TEST_F(TavMarking, RepairsConfinedToTheirFunctionChangeNothing) {
  const std::string src = std::string(kHeader) + manyRepairs(2);
  for (int mode : {0, 1, 2}) {
    std::string printed[2];
    std::vector<std::pair<int, int>> table[2];
    for (bool whole : {true, false}) {
      start();
      Zop::opts.printLnStyle = std::nullopt;
      Tav::opts.gotoMode = mode;
      Tav::opts.markingWholeFile = whole;
      file* f = throughMarking(elab(src));
      EXPECT_EQ(chainFaults(f), std::vector<std::string>{}) << "goto mode " << mode;
      printed[whole] = printFile(f);
      table[whole] = tableByPlace(f);
    }
    EXPECT_EQ(printed[0], printed[1]) << "goto mode " << mode;
    EXPECT_EQ(table[0], table[1]) << "goto mode " << mode;
    EXPECT_FALSE(table[0].empty());
  }
}

// The marking of a long function runs the statement counter on past the
// largest int (it numbers about the cube of the function's length): the
// file marked from a counter about to wrap is the one marked from 0.
TEST_F(TavMarking, StatementNumbersWrapAroundAlike) {
  const std::string src = std::string(kHeader) + manyRepairs(1);
  std::string printed[2];
  for (int high : {0, 1}) {
    start();
    Zop::opts.printLnStyle = std::nullopt;
    Cfg::state.cfgNodeCounter = high ? std::numeric_limits<int>::max() - 50 : 0;
    file* f = throughMarking(elab(src));
    printed[high] = printFile(f);
    if (high) EXPECT_LT(Cfg::state.cfgNodeCounter, 0);
  }
  EXPECT_EQ(printed[0], printed[1]);
  Cfg::init();
}

TEST_F(TavMarking, TheCheckerOfChainsSeesUnmarkedCode) {
  file* f = elab(std::string(kHeader) + "__attribute__((cps)) void f(int x) { while (x) { h(x); x--; } }");
  EXPECT_NE(chainFaults(f), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(TavMarking, CpsCallOutsideCpsFunctionsStopsTheRun) {
  file* f = elab(std::string(kHeader) + "__attribute__((cps)) void f(int x) { h(x); }\n"
                                        "int main(void) { h(1); return 0; }");
  testing::internal::CaptureStderr();
  EXPECT_THROW(Tav::cps_marking(f), Errormsg::Error);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Error: cps call not allowed here: h(1)"));
}

// A marking that keeps asking for repairs ends with an internal error
// naming the function, not an endless run.
TEST_F(TavMarking, TurnsAreBounded) {
  file* f = elab(std::string(kHeader) + "__attribute__((cps)) void loops(int x) { while (x) { h(x); x--; } }");
  Tav::opts.markingTurnLimit = 2;
  testing::internal::CaptureStderr();
  EXPECT_THROW(Tav::cps_marking(f), Errormsg::Error);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Bug: the cps marking of loops does not settle after 2 turns"));
}

// Statements elaboration never makes, built into the body of a cps
// function: the marking refuses them.
TEST_F(TavMarking, TryStatementsAndStrayBreaksStopTheRun) {
  struct Case {
    std::function<stmt*()> make;
    const char* message;
  };
  Case cases[] = {
      {[] { return ZopTest::st(mk<TryFinally>(ZopTest::blk(), ZopTest::blk(), ZopTest::at(1))); },
       "Unimplemented: try/except/finally not supported by TAV"},
      {[] { return ZopTest::brk(); }, "Error: break or continue with no enclosing loop"},
  };
  for (const Case& c : cases) {
    start();
    file* f = elab(std::string(kHeader) + "__attribute__((cps)) void f(int x) { h(x); }");
    fundec* fd = fun(f, "f");
    fd->sbody->bstmts = {first<Instr>(fd), c.make()};
    testing::internal::CaptureStderr();
    EXPECT_THROW(Tav::cps_marking(f), Errormsg::Error);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(c.message));
  }
}

}  // namespace
