// The points-to analysis on small C programs: each row of the table gives
// the expected points-to sets, may-alias answers and function-pointer
// targets, checked with the queued solver and again with the nested order it
// must agree with. Then the exact "--ptr_results" text, the spawn, and the
// queries the analysis cannot answer.

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pta_fixture.h"
#include "test_output.h"

namespace {

using namespace PtaTest;

struct Row {
  const char* name;
  const char* src;
  std::function<void()> options;  // set before the analysis
  std::vector<std::pair<const char*, const char*>> pointsTo;      // variable -> resolve_lval names
  std::vector<std::tuple<const char*, const char*, bool>> alias;  // may_alias of two variables' reads
  std::vector<std::pair<const char*, const char*>> funptr;        // variable -> resolve_funptr names
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"AddressChains",
       "int x; int *p = &x; int **pp = &p; int ***ppp = &pp;\n"
       "void sink(int *a, int **b);\n"
       "int main(void) { int *q = *pp; int **r = *ppp; sink(q, r); return 0; }\n",
       nullptr,
       {{"p", "x"}, {"pp", "p"}, {"ppp", "pp"}, {"main.q", "x"}, {"main.r", "p"}},
       {{"main.q", "main.r", false}},
       {}},
      {"TwoMallocSitesStayApart",
       "void *malloc(unsigned long); void sink(int *a, int *b);\n"
       "int main(void) { int *p = malloc(4); int *q = malloc(4); sink(p, q); return 0; }\n",
       nullptr,
       {{"main.p", "malloc"}, {"main.q", "malloc"}},
       {{"main.p", "main.q", false}},
       {}},
      {"TwoMallocSitesThenCopy",
       "void *malloc(unsigned long); void sink(int *a, int *b);\n"
       "int main(void) { int *p = malloc(4); int *q = malloc(4); p = q; sink(p, q); return 0; }\n",
       nullptr,
       {{"main.p", "malloc,malloc"}, {"main.q", "malloc"}},
       {{"main.p", "main.q", true}},
       {}},
      {"FieldsShareTheVariable",
       "struct S { int *a; int *b; } s; int x, y; void sink(int *a, int *b);\n"
       "int main(void) { s.a = &x; s.b = &y; int *p = s.a; int *q = s.b; sink(p, q); return 0; }\n",
       nullptr,
       {{"s", "x,y"}, {"main.p", "x,y"}},
       {{"main.p", "main.q", true}},
       {}},
      {"StructCopies",
       "struct S { int *a; } s, t; int x; void sink(int *a, int *b);\n"
       "int main(void) { int *o = 0; s.a = &x; t = s; int *p = t.a; sink(p, o); return 0; }\n",
       nullptr,
       {{"t", "x"}, {"main.p", "x"}},
       {{"main.p", "main.o", false}},
       {}},
      {"AddressInitialisedGlobals",
       "int x, y; int *g = &x; int *arr[2] = {&x, &y}; struct P { int *a; int *b; } pr = {&y, 0};\n"
       "int *h;\n",
       nullptr,
       {{"g", "x"}, {"arr", "x,y"}, {"pr", "y"}, {"h", ""}},
       {},
       {}},
      {"FormalsAndReturns",
       "int x, y; int *id(int *a) { return a; } void sink(int *a, int *b);\n"
       "int main(void) { int *p = id(&x); int *q = id(&y); sink(p, q); return 0; }\n",
       nullptr,
       {{"id.a", "x,y"}, {"main.p", "x,y"}, {"main.q", "x,y"}},
       {{"main.p", "main.q", true}},
       {}},
      {"FunctionTable",
       "void f(void) {} void g(void) {} void h(void) {} void ext(void);\n"
       "void (*tab[2])(void) = {f, g}; void (*e)(void) = ext;\n"
       "int main(void) { void (*fp)(void) = tab[1]; void (*hp)(void) = h; fp(); hp(); e(); return 0; }\n",
       nullptr,
       {{"main.fp", "f,g"}, {"e", "ext"}},
       {{"main.fp", "main.hp", false}},
       {{"main.fp", "f,g"}, {"main.hp", "h"}, {"e", ""}}},
      {"CheckFunctionsHaveNoEffect",
       "int x; int *CHECK_ptr(int *a); int *ab(int *a) { return a; } int *keepit(int *a);\n"
       "int main(void) { int *p = CHECK_ptr(&x); int *q = ab(&x); int *r = keepit(&x);\n"
       "  return p == q && q == r; }\n",
       [] { Ptranal::opts.effect_free_hook = [](const Zop::exp*) { return true; }; },
       {{"main.p", ""}, {"main.q", "x"}, {"main.r", ""}},
       {},
       {}},
      {"LiteralsAreBottom",
       "void sink(char *a, char *b);\n"
       "int main(void) { char *s1 = \"a\"; char *s2 = \"b\"; char *s3 = s1; sink(s1, s2); sink(s1, s3);\n"
       "  return 0; }\n",
       nullptr,
       {{"main.s1", ""}, {"main.s2", ""}},
       {{"main.s1", "main.s2", false}, {"main.s1", "main.s3", false}},
       {}},
      {"LiteralsModelled",
       "void sink(char *a, char *b);\n"
       "int main(void) { char *s1 = \"a\"; char *s2 = \"b\"; char *s3 = s1; sink(s1, s2); sink(s1, s3);\n"
       "  return 0; }\n",
       [] { Ptranal::opts.model_strings = true; },
       {{"main.s1", "a"}, {"main.s2", "b"}, {"main.s3", "a"}},
       {{"main.s1", "main.s2", false}, {"main.s1", "main.s3", true}},
       {}},
      {"InclusionKeepsDirection",
       "int x, y, z; int *p, *q, *r;\n"
       "int main(void) { p = &x; q = &y; r = &z; p = q; q = r; return p == r; }\n",
       nullptr,
       {{"p", "x,y,z"}, {"q", "y,z"}, {"r", "z"}},
       {{"q", "r", true}},
       {}},
      {"UnificationMergesTargets",
       "int x, y, z; int *p, *q, *r;\n"
       "int main(void) { p = &x; q = &y; r = &z; p = q; q = r; return p == r; }\n",
       [] { Olf::opts.unify_only = true; },
       {{"p", "x,y,z"}, {"q", "x,y,z"}, {"r", "x,y,z"}},
       {{"p", "r", true}},
       {}},
      {"ConservativeKeepsDefinedPointers",
       "int x, y; int *ext(int *a); int *g;\n"
       "int main(void) { int *p = &y; int *q = ext(&x); return *p + (q == 0); }\n",
       [] { Ptranal::opts.conservative_undefined = true; },
       {{"main.p", "y"}},
       {},
       {}},
      {"SpawnedBlockIsAnalysed",
       "int x; int *p;\n"
       "int main(void) { tav_spawn { p = &x; } return 0; }\n",
       nullptr,
       {{"p", "x"}},
       {},
       {}},
  };
  return r;
}

// A variable's targets: through resolve_lval when the analysis met the
// variable as an lval, else (an initialised global never used in code) from
// its solver lvalue, as the printed results do.
std::string pointsTo(Zop::varinfo* v) {
  if (Ptranal::state.lval_table.find(Ptranal::LvalKey{lvalOf(v)}))
    return varNames(Ptranal::resolve_lval(lvalOf(v)));
  return varNames(Olf::points_to(*Ptranal::state.lvalue_table.find(v)));
}

class PtranalTable : public ::testing::TestWithParam<size_t> {
 protected:
  void TearDown() override { initAll(); }
};

TEST_P(PtranalTable, QueriesAnswerAsExpected) {
  const Row& row = rows()[GetParam()];
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested solving" : "queued solving");
    Zop::file* f = elaborate(row.src);
    ASSERT_NE(f, nullptr);
    if (row.options) row.options();
    Olf::opts.nested_solving = nested;
    testing::internal::CaptureStderr();  // the spawn's warning
    Ptranal::analyze_file(f);
    testing::internal::GetCapturedStderr();
    Ptranal::compute_results(false);
    for (const auto& [v, want] : row.pointsTo) EXPECT_EQ(pointsTo(findVar(f, v)), want) << v;
    for (const auto& [a, b, want] : row.alias)
      EXPECT_EQ(Ptranal::may_alias(expOf(findVar(f, a)), expOf(findVar(f, b))), want) << a << " " << b;
    for (const auto& [v, want] : row.funptr)
      EXPECT_EQ(funNames(Ptranal::resolve_funptr(expOf(findVar(f, v)))), want) << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PtranalTable, ::testing::Range<size_t>(0, rows().size()),
                         [](const testing::TestParamInfo<size_t>& i) { return rows()[i.param].name; });

class PtranalTest : public ::testing::Test {
 protected:
  void TearDown() override { initAll(); }

  // What the feature prints for src with the given options set.
  static std::string featureOutput(const std::string& src, const std::function<void()>& options) {
    Zop::file* f = elaborate(src);
    options();
    testing::internal::CaptureStdout();
    Ptranal::feature.ft_run(f);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(PtranalTest, ResultsTextOfHeapAndGlobals) {
  const std::string out = featureOutput(
      "void *malloc(unsigned long); int x; int *g = &x;\n"
      "int main(void) { int *p = malloc(4); int **pp = &p; *pp = g; return 0; }\n",
      [] { Ptranal::opts.print_results = true; });
  EXPECT_EQ(out,
            "Computing points-to sets...\n"
            "pp(1) -> p\n"
            "p(2) -> x, malloc\n"
            "tmp(1) -> malloc\n"
            "g(1) -> x\n"
            "Total number of things pointed to: 5\n");
}

TEST_F(PtranalTest, ResultsTextWithModelledStringsAndProgress) {
  const std::string out = featureOutput(
      "char *s = \"hi\"; char *t;\n"
      "int main(void) { t = s; return 0; }\n",
      [] {
        Ptranal::opts.print_results = true;
        Ptranal::opts.model_strings = true;
        Ptranal::opts.progress_messages = true;
      });
  EXPECT_EQ(out,
            "Analyzing function main\n"
            "Computing points-to sets...\n"
            "Computed flow for 1 of 3 sets\n"
            "Computed flow for 2 of 3 sets\n"
            "Computed flow for 3 of 3 sets\n"
            "t(1) -> hi\n"
            "s(1) -> hi\n"
            "Total number of things pointed to: 2\n");
}

// A spawned call hands its arguments to the function's formals as a call
// does; before, pointers passed to a thread never aliased.
TEST_F(PtranalTest, SpawnPassesItsArgumentsToTheFormals) {
  Zop::file* f = elaborate(
      "int x; int *seen;\n"
      "void worker(int *a) { seen = a; }\n"
      "int main(void) { worker(&x); return 0; }\n");
  Zop::fundec* mainFd = nullptr;
  for (const Zop::global* g : f->globals)
    if (auto d = Zop::dyn_cast<Zop::GFun>(g); d && d->fd->sfunvar->vname == "main") mainFd = d->fd;
  ASSERT_NE(mainFd, nullptr);
  bool replaced = false;
  for (Zop::stmt* s : mainFd->sbody->bstmts) {
    auto in = Zop::dyn_cast<Zop::Instr>(s->skind);
    if (!in || in->instrs.size() != 1) continue;
    if (auto c = Zop::dyn_cast<Zop::Call>(in->instrs[0])) {
      s->skind = Zop::mk<Zop::TavSpawn>(c->fn, c->args, c->loc);
      replaced = true;
    }
  }
  ASSERT_TRUE(replaced);
  Ptranal::analyze_file(f);
  Ptranal::compute_results(false);
  EXPECT_EQ(varNames(Ptranal::resolve_lval(lvalOf(findVar(f, "worker.a")))), "x");
  EXPECT_EQ(varNames(Ptranal::resolve_lval(lvalOf(findVar(f, "seen")))), "x");
}

// An extern's result is an unknown value: a pointer it may reach answers
// UnknownLocation, and keeps doing so when asked again (its set was left
// incomplete by the first walk).
TEST_F(PtranalTest, UnknownLocationIsAnsweredEveryTime) {
  Zop::file* f = elaborate(
      "int x; int *ext(int *a);\n"
      "int main(void) { int *q = ext(&x); int *r = q; return *r; }\n");
  Ptranal::opts.conservative_undefined = true;
  Ptranal::analyze_file(f);
  Ptranal::compute_results(false);
  const Zop::lval* r = lvalOf(findVar(f, "main.r"));
  EXPECT_THROW(Ptranal::resolve_lval(r), Olf::UnknownLocation);
  EXPECT_THROW(Ptranal::resolve_lval(r), Olf::UnknownLocation);
  EXPECT_THROW(Ptranal::resolve_lval(lvalOf(findVar(f, "main.q"))), Olf::UnknownLocation);
}

// Variables and functions are found by their number: numbers met twice,
// beyond Zop's counter or negative (set by hand) still keep each variable
// its own location and each function its place among the targets.
TEST_F(PtranalTest, NumbersSetByHandKeepVariablesApart) {
  Zop::file* f = elaborate(
      "int x, y; int *p, *q; int f(void) { return 0; } int g(void) { return 1; } int (*h)(void);\n"
      "int main(void) { p = &x; q = &y; h = f; h = g; return h(); }\n");
  findVar(f, "y")->vid = findVar(f, "x")->vid;
  findVar(f, "q")->vid = Zop::nextVID + 1000;
  findVar(f, "g")->vid = -7;
  Ptranal::analyze_file(f);
  Ptranal::compute_results(false);
  EXPECT_EQ(pointsTo(findVar(f, "p")), "x");
  EXPECT_EQ(pointsTo(findVar(f, "q")), "y");
  EXPECT_FALSE(Ptranal::absloc_eq(Ptranal::absloc_of_varinfo(findVar(f, "x")),
                                  Ptranal::absloc_of_varinfo(findVar(f, "y"))));
  EXPECT_EQ(funNames(Ptranal::resolve_funptr(expOf(findVar(f, "h")))), "f,g");
}

TEST_F(PtranalTest, QueriesOutsideTheAnalysisFail) {
  Zop::file* f = elaborate("int x; int *p; int main(void) { p = &x; return 0; }\n");
  Ptranal::analyze_file(f);
  // Before compute_results the solver refuses to walk its graph.
  testing::internal::CaptureStdout();
  EXPECT_THROW(Ptranal::resolve_lval(lvalOf(findVar(f, "p"))), Olf::AssertionFailure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*******\nAssertion failed: collect_ptset_slow can't query graph\n*******\n");
  Ptranal::compute_results(false);
  // An expression the analysis never met.
  EXPECT_THROW(Ptranal::resolve_exp(expOf(findVar(f, "x"))), Errormsg::NotFound);
  // A second compute_results.
  testing::internal::CaptureStdout();
  EXPECT_THROW(Ptranal::compute_results(false), Olf::AssertionFailure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*******\nAssertion failed: inconsistent states\n*******\n");
}

TEST_F(PtranalTest, TransitiveTargetsAndAbslocs) {
  Zop::file* f = elaborate(
      "int x; int *p = &x; int **pp = &p; int ***ppp = &pp;\n"
      "int main(void) { int ***l = ppp; return l == 0; }\n");
  Ptranal::analyze_file(f);
  Ptranal::compute_results(false);
  std::vector<Olf::absloc> t = Ptranal::absloc_e_transitive_points_to(expOf(findVar(f, "ppp")));
  EXPECT_EQ(names(t, [](Olf::absloc a) { return a->name.str(); }), "p,pp,x");
  ASSERT_EQ(t.size(), 3u);
  // Most recently visited first.
  EXPECT_EQ(t[0]->name.str(), "x");
  EXPECT_TRUE(Ptranal::absloc_eq(Ptranal::absloc_of_varinfo(findVar(f, "pp")),
                                 Ptranal::absloc_e_points_to(expOf(findVar(f, "ppp")))[0]));
  EXPECT_EQ(Pretty::sprint(80, Ptranal::d_absloc(t[0])),
            "<" + std::to_string(t[0]->index) + ", x>");
}

TEST_F(PtranalTest, MayAliasQueriesPrintWhenAsked) {
  Zop::file* f = elaborate(
      "int x; int *p = &x; int *q = &x; int *r;\n"
      "int main(void) { r = p; return q == r; }\n");
  Ptranal::opts.print_alias_queries = true;
  Ptranal::analyze_file(f);
  testing::internal::CaptureStdout();
  Ptranal::compute_results(false);
  const std::string all = testing::internal::GetCapturedStdout();
  EXPECT_EQ(all.rfind("Printing may alias relationships\n", 0), 0u) << all;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Ptranal::may_alias(expOf(findVar(f, "q")), expOf(findVar(f, "r"))));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "q and r may alias? yes\n");
}

}  // namespace

namespace {

// Every variable's targets, in table order, as text ("?" when unknown).
std::string allResults(const std::string& src, bool nested) {
  Zop::file* f = PtaTest::elaborate(src);
  Olf::opts.nested_solving = nested;
  Ptranal::analyze_file(f);
  Ptranal::compute_results(false);
  std::string out;
  for (const auto& b : Ptranal::state.lvalue_table.bindings()) {
    out += b.key->vname + ":";
    try {
      out += PtaTest::varNames(Olf::points_to(b.value));
    } catch (const Olf::UnknownLocation&) {
      out += "?";
    }
    out += "\n";
  }
  return out;
}

// The program of lists, callbacks and tables, without a preprocessor.
std::string soundnessProgram() {
  std::ifstream in(std::string(ZOPLY_SOURCE_DIR) + "/tests/e2e/pta/soundness.c");
  EXPECT_TRUE(in) << "missing tests/e2e/pta/soundness.c";
  std::stringstream ss;
  ss << in.rdbuf();
  // The one macro the program defines.
  std::string src = std::regex_replace(ss.str(), std::regex("#define NULL \\(\\(void \\*\\)0\\)"), "");
  return std::regex_replace(src, std::regex("\\bNULL\\b"), "((void *)0)");
}

// The queued drain gives the answers solving each constraint inside the one
// that added it gives, on a program of lists, callbacks and tables. (The
// queued drain skips the bounds whose flow is already stated; the nested
// order re-issues every bound.)
TEST(PtranalSolvingOrder, QueuedAndNestedAgreeOnARealProgram) {
  const std::string src = soundnessProgram();
  const std::string queued = allResults(src, false);
  const std::string nested = allResults(src, true);
  initAll();
  EXPECT_EQ(queued, nested);
  EXPECT_NE(queued.find("\np:x,y\n"), std::string::npos) << queued;
}

}  // namespace

namespace {

// Variables' targets come from a walk of their own, which keeps only the
// variables' part of each set; it must agree with the whole set's
// variables, whichever walk comes first.
TEST(PtranalSets, VariablesPartAgreesWithTheWholeSet) {
  const std::string src = soundnessProgram();
  for (bool wholeFirst : {false, true}) {
    SCOPED_TRACE(wholeFirst ? "whole sets first" : "variables first");
    Zop::file* f = PtaTest::elaborate(src);
    Ptranal::analyze_file(f);
    Ptranal::compute_results(false);
    size_t nonEmpty = 0;
    for (const auto& b : Ptranal::state.lvalue_table.bindings()) {
      std::vector<Zop::varinfo*> fromWhole;
      auto whole = [&] {
        for (Olf::absloc a : Olf::absloc_points_to(b.value))
          if (a->var) fromWhole.push_back(a->var);
      };
      if (wholeFirst) whole();
      const std::vector<Zop::varinfo*> vars = Olf::points_to(b.value);
      if (!wholeFirst) whole();
      EXPECT_EQ(vars, fromWhole) << b.key->vname;
      nonEmpty += !vars.empty();
    }
    EXPECT_GT(nonEmpty, 10u);
    initAll();
  }
}

}  // namespace

namespace {

// Every answer the analysis gives on a program: each variable's targets,
// and for each expression met (its newest binding) its targets, its
// functions and whether it may alias each expression met ("?" for
// unknown).
std::string everyAnswer(const std::string& src, bool nested, const std::function<void()>& options) {
  Zop::file* f = PtaTest::elaborate(src);
  if (options) options();
  Olf::opts.nested_solving = nested;
  Ptranal::analyze_file(f);
  Ptranal::compute_results(false);
  auto answer = [](const std::function<std::string()>& q) {
    try {
      return q();
    } catch (const Olf::UnknownLocation&) {
      return std::string("?");
    }
  };
  std::string out;
  for (const auto& b : Ptranal::state.lvalue_table.bindings())
    out += b.key->vname + ": " + answer([&] { return PtaTest::varNames(Olf::points_to(b.value)); }) + "\n";
  std::vector<const Zop::exp*> es;
  const auto& bs = Ptranal::state.expression_table.bindings();
  for (const auto& b : bs)
    if (Ptranal::state.expression_table.find(b.key) == &b.value) es.push_back(b.key.e);
  for (const Zop::exp* e : es) {
    out += Pretty::sprint(80, Zop::d_exp(e)) + ": " +
           answer([&] { return PtaTest::varNames(Ptranal::resolve_exp(e)); }) + " | " +
           answer([&] { return PtaTest::funNames(Ptranal::resolve_funptr(e)); }) + " | ";
    for (const Zop::exp* o : es) out += answer([&] { return std::string(Ptranal::may_alias(e, o) ? "1" : "0"); });
    out += "\n";
  }
  return out;
}

struct SourceRow {
  const char* name;
  const char* src;
  std::function<void()> options;
};

// Constants, joins and initialisers flow into exactly one place; the
// queued solver keeps such flows aside and answers questions about them
// from where they lead. Every answer must be the one the rules give step
// by step (the nested order, which keeps nothing aside).
class PtranalSources : public ::testing::TestWithParam<SourceRow> {
 protected:
  void TearDown() override { initAll(); }
};

TEST_P(PtranalSources, AnswerAsTheRulesStepByStep) {
  const SourceRow& row = GetParam();
  const std::string queued = everyAnswer(row.src, false, row.options);
  const std::string nested = everyAnswer(row.src, true, row.options);
  EXPECT_EQ(queued, nested);
  // The programs make integers meet pointers, so constants get targets.
  EXPECT_NE(queued.find('1'), std::string::npos) << queued;
}

void PrintTo(const SourceRow& r, std::ostream* os) { *os << r.name; }

const SourceRow kSourceRows[] = {
    {"NestedTablesOfIntegersUsedAsPointers",
     "int x, y;\n"
     "long tab[3][2] = {{1, 2}, {3, 4}, {5, 6}};\n"
     "struct P { int *p; long n; } ps[2] = {{&x, 7}, {0, 8}};\n"
     "int main(void) { long v = tab[1][0]; int *q = (int *)v; q = &y; int *r = ps[1].p;\n"
     "  r = (int *)ps[0].n; *q = 1; int *s = q + 1; *s = 3; char *t = \"ab\" + 1; t = (char *)&x;\n"
     "  return *r + (q == r) + (int)tab[0][1] + *t; }\n",
     nullptr},
    {"ConstantsInJoinsCallsAndReturns",
     "int x, y; int *g;\n"
     "int *pick(int c, int *a) { if (c) return 0; return c > 1 ? a : (int *)4; }\n"
     "void put(int *p, long n) { g = p; g = (int *)n; }\n"
     "int main(int argc, char **argv) { int *p = argc ? (int *)0 : (int *)8; int *q = pick(argc, &x);\n"
     "  put(0, 3); put(&y, 5 + 1); p = q; *p = 2; return (p == q) + *g; }\n",
     nullptr},
    {"ConstantsDereferencedAndCalled",
     "int x; int *p = &x; void (*fp)(void);\n"
     "void f(void) {}\n"
     "int main(void) { long n = 16; int *q = (int *)n; q = p; *(int *)0 = 1; *(int *)n = 2;\n"
     "  ((void (*)(void))0)(); fp = f; fp = (void (*)(void))12; fp(); return *q; }\n",
     nullptr},
    {"TopArrivesAfterConstantsWereKeptAside",
     "int x; long tab[2] = {1, 2}; int *g = &x; int *ext(int *a);\n"
     "int main(void) { int *p = (int *)tab[0]; p = &x; int *q = 0; q = ext(p); int *r = (int *)tab[1];\n"
     "  r = g; return *p + *q + *r; }\n",
     [] { Ptranal::opts.conservative_undefined = true; }},
};

INSTANTIATE_TEST_SUITE_P(Programs, PtranalSources, ::testing::ValuesIn(kSourceRows),
                         [](const testing::TestParamInfo<SourceRow>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The tables find keys by a hash that looks a few levels deep: equal keys
// must hash alike, or a lookup misses its binding; keys that differ only
// by a type (a null pointer cast to each of many structure types, the size
// of each) must hash apart, or each insertion scans all the others before
// it and a program of many alike modules costs quadratic time.
TEST(PtranalKeys, EqualKeysHashAlikeAndTypesKeepOthersApart) {
  std::string src = "void sink(void *a, unsigned long n);\n";
  for (int i = 0; i < 4; i++) {
    const std::string s = "struct n" + std::to_string(i);
    src += s + " { int v; " + s + " *next; } g" + std::to_string(i) + ";\n";
    src += "void f" + std::to_string(i) + "(" + s + " *c, int k) {\n" +
           "  sink((" + s + " *)0, sizeof(" + s + ")); sink((" + s + " *)0, sizeof *c);\n" +
           "  sink(k ? c : (" + s + " *)0, __alignof__(" + s + ")); sink(c->next, k ? 1 : 2); }\n";
  }
  Zop::file* f = elaborate(src);
  Ptranal::analyze_file(f);
  const auto& exps = Ptranal::state.expression_table.bindings();
  ASSERT_GT(exps.size(), 40u);
  size_t equalPairs = 0;
  for (size_t i = 0; i < exps.size(); i++)
    for (size_t j = i + 1; j < exps.size(); j++) {
      const bool same = exps[i].key == exps[j].key;
      equalPairs += same;
      const bool sameHash = Ptranal::ExpKeyHash{}(exps[i].key) == Ptranal::ExpKeyHash{}(exps[j].key);
      EXPECT_EQ(same, sameHash) << Pretty::sprint(80, Zop::d_exp(exps[i].key.e)) << " / "
                                << Pretty::sprint(80, Zop::d_exp(exps[j].key.e));
    }
  EXPECT_GT(equalPairs, 4u);  // the casts and constants met twice
  const auto& lvs = Ptranal::state.lval_table.bindings();
  for (size_t i = 0; i < lvs.size(); i++)
    for (size_t j = i + 1; j < lvs.size(); j++)
      EXPECT_EQ(lvs[i].key == lvs[j].key, Ptranal::LvalKeyHash{}(lvs[i].key) == Ptranal::LvalKeyHash{}(lvs[j].key));
  initAll();
}

}  // namespace
