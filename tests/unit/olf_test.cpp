// The one-level-flow solver through its interface: bounds between variables
// re-issued once a side gets structure, unification mode, argument lists
// that grow, the naming of merged locations, the phase stops, top
// locations, the texts of recursive terms, and long chains solved without
// deep nesting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/pta/olf.h"
#include "driver/initall.h"
#include "zop/zop.h"

namespace {

class OlfTest : public ::testing::Test {
 protected:
  void SetUp() override { Olf::init(); }
  void TearDown() override { Olf::init(); }

  // A location with a variable of its own, as the analysis makes them.
  Olf::lvalue var(const std::string& name) {
    Zop::varinfo* v = Zop::mk<Zop::varinfo>();
    v->vname = name;
    return Olf::make_lvalue(false, name, v);
  }

  static std::string names(const Olf::lvalue& lv) {
    std::string out;
    for (const std::string& n : Olf::points_to_names(lv)) out += (out.empty() ? "" : ",") + n;
    return out;
  }

  static std::string stdoutOf(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    try {
      f();
    } catch (const Olf::AssertionFailure&) {
    }
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(OlfTest, BoundsBetweenVariablesAreReissuedOnRefinement) {
  Olf::lvalue a = var("a"), b = var("b"), c = var("c"), x = var("x");
  // b = a; c = b while all three are still variables: only bounds.
  Olf::assign(b, Olf::rvalue(a));
  Olf::assign(c, Olf::rvalue(b));
  EXPECT_EQ(Olf::string_of_tau(Olf::rvalue(c)), "'c");
  Olf::assign(a, Olf::address(x));
  Olf::finished_constraints();
  EXPECT_EQ(names(a), "x");
  EXPECT_EQ(names(b), "x");
  EXPECT_EQ(names(c), "x");
  EXPECT_EQ(names(x), "");
}

TEST_F(OlfTest, InclusionAndUnificationModes) {
  for (bool unifyOnly : {false, true}) {
    Olf::init();
    Olf::opts.unify_only = unifyOnly;
    Olf::lvalue p = var("p"), q = var("q"), x = var("x"), y = var("y");
    Olf::assign(p, Olf::address(x));
    Olf::assign(q, Olf::address(y));
    Olf::assign(p, Olf::rvalue(q));
    Olf::finished_constraints();
    EXPECT_EQ(names(p), "x,y") << unifyOnly;
    EXPECT_EQ(names(q), unifyOnly ? "x,y" : "y") << unifyOnly;
  }
}

TEST_F(OlfTest, CallsWithMoreArgumentsGrowTheFormals) {
  Olf::lvalue a = var("a"), x = var("x"), y = var("y");
  Olf::tau ret = Olf::make_var(false, "f_ret");
  Olf::tau f = Olf::make_function("f", {a}, ret);
  auto fun = [&] {
    auto p = static_cast<Olf::pair_info*>(Uref::deref(f));
    return static_cast<Olf::fun_info*>(Uref::deref(p->fn));
  };
  Olf::apply(f, {Olf::address(x), Olf::address(y)});
  ASSERT_EQ(fun()->args.size(), 2u);
  // A later call with fewer actuals is padded, the list stays long.
  Olf::apply(f, {Olf::address(y)});
  EXPECT_EQ(fun()->args.size(), 2u);
  Olf::finished_constraints();
  EXPECT_EQ(names(a), "x,y");
  EXPECT_EQ(Olf::epoints_to(fun()->args[1]).size(), 1u);
  EXPECT_EQ(Olf::epoints_to(fun()->args[1])[0]->vname, "y");
}

TEST_F(OlfTest, MergedLocationTakesTheSecondNameOnlyWhenMadeUp) {
  Olf::opts.unify_only = true;
  Olf::lvalue pp = var("pp"), r = var("r"), q = var("q"), s = var("s"), t = var("t");
  Olf::assign(r, Olf::address(q));
  // *pp is a made-up "l_" location; unifying it (first) with q keeps q's name.
  Olf::lvalue target = Olf::deref(Olf::rvalue(pp));
  EXPECT_EQ(Olf::string_of_c_absloc(target.location).rfind("\"l_", 0), 0u);
  Olf::assign(r, Olf::rvalue(pp));
  EXPECT_EQ(Olf::string_of_c_absloc(target.location), "\"q\"");
  // Two named locations: the first (r's target, now "q") keeps its name.
  Olf::assign(t, Olf::address(s));
  Olf::assign(t, Olf::rvalue(r));
  EXPECT_EQ(Olf::string_of_c_absloc(Olf::deref(Olf::rvalue(t)).location), "\"q\"");
}

TEST_F(OlfTest, PhaseStopsPrintTheirMessages) {
  Olf::lvalue p = var("p"), x = var("x");
  Olf::assign(p, Olf::address(x));
  EXPECT_EQ(stdoutOf([&] { Olf::points_to(p); }),
            "*******\nAssertion failed: collect_ptset_slow can't query graph\n*******\n");
  Olf::finished_constraints();
  EXPECT_EQ(stdoutOf([&] { Olf::assign(p, Olf::address(x)); }),
            "*******\nAssertion failed: can't add constraints after compute_results is called\n*******\n");
  EXPECT_EQ(stdoutOf([] { Olf::finished_constraints(); }),
            "*******\nAssertion failed: inconsistent states\n*******\n");
  EXPECT_THROW(Olf::finished_constraints(), Olf::AssertionFailure);
}

TEST_F(OlfTest, TopIsUnknownEveryTimeAndOnlyDownstream) {
  Olf::lvalue p = var("p"), q = var("q"), x = var("x"), y = var("y");
  Olf::assign(y, Olf::address(x));
  Olf::assign_undefined(p);
  Olf::assign(p, Olf::rvalue(y));
  Olf::assign(q, Olf::rvalue(p));
  Olf::deref(Olf::rvalue(p));
  Olf::finished_constraints();
  EXPECT_THROW(Olf::points_to(p), Olf::UnknownLocation);
  EXPECT_THROW(Olf::points_to(p), Olf::UnknownLocation);
  EXPECT_THROW(Olf::points_to(q), Olf::UnknownLocation);
  EXPECT_THROW(Olf::may_alias(Olf::rvalue(p), Olf::rvalue(y)), Olf::UnknownLocation);
  EXPECT_EQ(names(y), "x");
}

TEST_F(OlfTest, TextsOfRecursiveAndPlainTerms) {
  Olf::lvalue p = var("p"), x = var("x");
  EXPECT_EQ(Olf::string_of_lvalue(x), "['x]^(\"x\")");
  // p = &p: p's contents point, through the location made for the flow
  // from p, to a reference holding those same contents.
  Olf::assign(p, Olf::address(p));
  const std::string s = Olf::string_of_lvalue(p);
  const auto dot = s.find('.');
  ASSERT_EQ(s.rfind("[u rvp", 0), 0u) << s;
  ASSERT_NE(dot, std::string::npos) << s;
  const std::string rec = s.substr(3, dot - 3);  // "rvp<stamp>"
  EXPECT_EQ(s.substr(dot + 1, 9), "{ref(|\"l_");
  EXPECT_NE(s.find("\"|," + rec + ")"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 7), "]^(\"p\")");
  Olf::tau f = Olf::make_function("f", {}, Olf::make_var(false, "f_ret"));
  const std::string ft = Olf::string_of_tau(f);
  const std::string tail = ",fun(|\"f\"|,<void>,'f_ret)}";
  EXPECT_EQ(ft.rfind("{'fi", 0), 0u) << ft;
  EXPECT_EQ(ft.substr(ft.size() - tail.size()), tail) << ft;
  // A fresh variable is named by the number drawn just before its stamp.
  Olf::tau ax = Olf::address(x);
  const Olf::tau_node* fn = Uref::deref(static_cast<Olf::pair_info*>(Uref::deref(ax))->fn);
  EXPECT_EQ(Olf::string_of_tau(ax), "{ref(|\"x\"|,'x),'fi" + std::to_string(fn->stamp - 1) + "}");
}

// A constant's or a join's one flow is kept aside until something more
// happens to it: a second flow (a cached join handed out twice), a flow
// from an ordinary term into it, a merge. The answers are those of the
// rules step by step (the nested order keeps nothing aside).
TEST_F(OlfTest, SourcesAnswerAsTheRulesStepByStep) {
  auto answers = [&](bool nested) -> std::string {
    Olf::init();
    Olf::opts.nested_solving = nested;
    Olf::lvalue p = var("p"), q = var("q"), r = var("r"), x = var("x"), y = var("y");
    Olf::tau c1 = Olf::bottom(), c2 = Olf::bottom(), c3 = Olf::bottom(), c4 = Olf::bottom();
    Olf::tau j = Olf::join(c1, c2);
    EXPECT_EQ(Olf::join(c1, c2), j);
    Olf::assign(p, j);  // kept aside
    Olf::assign(q, j);  // the second flow states the first
    Olf::tau k = Olf::join_inits({c3, Olf::join_inits({c4})});
    Olf::assign(r, k);
    Olf::assign(p, Olf::address(x));
    Olf::assign(q, Olf::address(y));
    Olf::assign(r, Olf::rvalue(q));
    // An ordinary variable flows into a join, which flows on.
    Olf::lvalue s = var("s"), z = var("z");
    Olf::tau c5 = Olf::bottom();
    Olf::tau m = Olf::join(Olf::rvalue(s), c5);
    Olf::assign(z, m);
    Olf::assign(s, Olf::address(x));
    // A constant merged with a pair after its flow into p was kept aside:
    // what it points to becomes p's target x.
    Olf::tau c6 = Olf::bottom();
    Olf::assign(p, c6);
    Olf::assign(Olf::deref(c6), Olf::address(y));
    Olf::finished_constraints();
    std::string out = names(p) + ";" + names(q) + ";" + names(r) + ";" + names(z) + ";" + names(x) + ";";
    for (Olf::tau a : {c1, c3, c4, c5, j, k, m, Olf::rvalue(p), Olf::rvalue(q), Olf::rvalue(r)})
      for (Olf::tau b : {c1, c3, c4, c5, j, k, m, Olf::rvalue(p), Olf::rvalue(q), Olf::rvalue(r)})
        out += Olf::may_alias(a, b) ? "1" : "0";
    return out;
  };
  const std::string queued = answers(false);
  const std::string nested = answers(true);
  EXPECT_EQ(queued, nested);
  ASSERT_EQ(queued.substr(0, 10), "x;y;y;x;y;");
  // The join handed to both p and q makes them alias; so does the
  // constant that reaches r through the initialisers with r.
  EXPECT_EQ(queued[10 + 7 * 10 + 8], '1');
  EXPECT_EQ(queued[10 + 1 * 10 + 9], '1');
}

// A flow back into a constant whose kept flow leads to the source of the
// new flow would close the kept flows into a cycle: it is solved instead.
// (Answering from a cycle of kept flows would walk it for ever.)
TEST_F(OlfTest, KeptFlowsNeverFormACycle) {
  Olf::tau c = Olf::bottom();
  Olf::tau u = Olf::join_inits({c});
  Olf::assign(Olf::lvalue{var("l").location, c}, u);
  Olf::finished_constraints();
  EXPECT_FALSE(Olf::may_alias(c, u));
  EXPECT_EQ(Olf::epoints_to(c).size(), 0u);
}

// The first top term states every kept flow: from then on a made-up
// contents merged into a structure could spread a top flag.
TEST_F(OlfTest, KeptFlowsAreStatedWhenATopTermAppears) {
  Olf::lvalue p = var("p"), x = var("x"), u = var("u");
  Olf::tau c = Olf::bottom();
  Olf::assign(p, c);
  Olf::assign(p, Olf::address(x));
  EXPECT_EQ(Olf::string_of_tau(c), "'bottom");
  Olf::assign_undefined(u);
  EXPECT_EQ(Olf::string_of_tau(c).rfind("{ref(|\"l_", 0), 0u) << Olf::string_of_tau(c);
}

TEST_F(OlfTest, JoinsAreCached) {
  Olf::lvalue a = var("a"), b = var("b");
  Olf::tau j = Olf::join(Olf::rvalue(a), Olf::rvalue(b));
  EXPECT_EQ(Olf::join(Olf::rvalue(a), Olf::rvalue(b)), j);
  EXPECT_NE(Olf::join(Olf::rvalue(b), Olf::rvalue(a)), j);
}

// A chain of copies p1 = p0, p2 = p1, ... made before p0 gets a target:
// the refinement walks back along the whole chain. Solved from one queue it
// needs no stack; the points-to walk over the chain of locations neither.
TEST_F(OlfTest, LongCopyChainsAreSolvedWithoutNesting) {
  const int n = 100000;
  std::vector<Olf::lvalue> ps;
  for (int i = 0; i < n; i++) ps.push_back(var("p" + std::to_string(i)));
  for (int i = 1; i < n; i++) Olf::assign(ps[i], Olf::rvalue(ps[i - 1]));
  Olf::lvalue x = var("x");
  Olf::assign(ps[0], Olf::address(x));
  // Each pointer also points to its own target, so the flow chain of
  // locations is long too.
  Olf::finished_constraints();
  EXPECT_EQ(names(ps[n - 1]), "x");
  EXPECT_EQ(names(ps[n / 2]), "x");
}

}  // namespace
