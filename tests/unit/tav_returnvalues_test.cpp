// The value of a cps call lands in a plain local of the callee's return
// type; anything else goes through a temporary.
#include "tav_stage_fixture.h"

namespace TavTest {
namespace {

// Only h yields a value, and it is an int, so int destinations match its type while double and
// char ones do not.
const char* kPrelude =
    "struct S { int f; double d; };\n"
    "int glob;\n"
    "int arr[3];\n"
    "__attribute__((cps)) int h(int a);\n"
    "__attribute__((cps)) void v(void);\n";

class ReturnValuesTest : public StageFixture {
 protected:
  // Splices the code after g's locals, which offer a destination of each kind: a static, a struct,
  // a plain int, and a double and a char. The stage and the cleaner have both run before g is
  // printed.
  std::string body(const std::string& code) {
    Zop::file* f = through(std::string(kPrelude) +
                               "__attribute__((cps)) void g(struct S *p);\n"
                               "void g(struct S *p) { static int st; struct S s; int x; double d; char c; " +
                               code + " }\n",
                           {Tav::stageCpsReturnValues});
    return def(f, "g");
  }
};

struct Case {
  const char* code;
  std::vector<std::string> expected;  // in this order
};

// A piece that starts with a brace needs the call to be the first thing after it, so a statement
// put in front fails the case.
TEST_F(ReturnValuesTest, WhereTheValueLands) {
  const Case cases[] = {
      {"x = h(1);", {"{ x = h(1); return;"}},
      {"s.f = h(1);", {"__zop_tmp", "h(1);", "s.f = __zop_tmp"}},
      {"arr[2] = h(1);", {"__zop_tmp", "h(1);", "arr[2] = __zop_tmp"}},
      {"p->f = h(1);", {"__zop_tmp", "h(1);", "p->f = __zop_tmp"}},
      {"glob = h(1);", {"__zop_tmp", "h(1);", "glob = __zop_tmp"}},
      {"st = h(1);", {"__zop_tmp", "h(1);", "st = __zop_tmp"}},
      // Another type would receive the raw bytes of an int: converted.
      {"d = h(1);", {"int __zop_tmp", "h(1);", "d = (double )__zop_tmp"}},
      {"c = h(1);", {"int __zop_tmp", "h(1);", "c = (char )__zop_tmp"}},
      {"h(1);", {"int __zop_tmp", "__attribute__((__unused__))", "h(1);"}},
      {"v();", {"{ v();"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string t = body(c.code);
    std::vector<std::string> e = c.expected;
    // The search resumes after each match, so pieces must come in order and cannot overlap: "s.f =
    // __zop_tmp" counts only after "h(1);".
    std::size_t from = 0;
    for (const std::string& p : e) {
      std::size_t k = t.find(p, from);
      // Must stop here, since npos plus the piece's size would wrap round to a small offset.
      ASSERT_NE(k, std::string::npos) << p << " in " << t;
      from = k + p.size();
    }
  }
}

TEST_F(ReturnValuesTest, IgnoredValueStaysIgnoredWithEnvironments) {
  // Set before body, which runs the stage; the same "h(1);" gets a temporary in the table above.
  Tav::opts.useEnvironments = true;
  EXPECT_EQ(body("h(1);").find("__zop_tmp"), std::string::npos);
}

TEST_F(ReturnValuesTest, VoidResultStops) {
  // Only elaborated, because the call has to be altered before the stage sees it.
  Zop::file* f = elab(std::string(kPrelude) + "__attribute__((cps)) void g(void);\nvoid g(void) { int x; v(); }\n");
  // Give the call of v a result, as no C source can.
  struct AddResult : Tav::mynopZopVisitor {
    Zop::varinfo* x;
    Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override {
      auto c = Zop::dyn_cast<Zop::Call>(i);
      if (!c) return Zop::SkipChildren;
      // Keeps callee, arguments and location, and adds x as the result.
      return Zop::ChangeTo(Zop::instrList{Zop::mk<Zop::Call>(Zop::var(x), c->fn, c->args, c->loc)});
    }
  } add;
  Zop::fundec* g = fun(f, "g");
  ASSERT_NE(g, nullptr);
  // The visitor reads x while it rewrites, so it is set before the visit; g has just one declared
  // local.
  add.x = g->slocals[0];
  Zop::visitZopFunction(add, g);
  std::string err = stderrOf([&] { EXPECT_THROW(Tav::stageCpsReturnValues(f), Errormsg::Error); });
  EXPECT_NE(err.find("Bug: Assignment of a function returning void:"), std::string::npos) << err;
}

}  // namespace
}  // namespace TavTest
