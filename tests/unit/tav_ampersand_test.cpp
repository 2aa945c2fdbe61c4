// Which locals of cps functions get boxed: an address taken where it may be
// kept after the instruction boxes the whole variable; a safe callee, a
// condition or a returned value does not.
#include <set>

#include "tav_fixture.h"

namespace TavTest {
namespace {

// Declarations suffice, because the code is only elaborated and never linked. Nothing here sets
// safe apart from keep; the difference comes from add_safe in the fixture.
const char* kPrelude =
    "struct S { int a; int b; };\n"
    "int glob;\n"
    "int *gp;\n"
    "__attribute__((cps)) void cpsTake(int *p);\n"
    "void keep(int *p);\n"
    "void safe(int *p);\n"
    "int (*fp)(int *);\n";

class AmpersandTest : public TavFixture {
 protected:
  // The boxed variables of function g after the stage, by name.
  std::set<std::string> boxed(const std::string& body, const std::string& head = "void g(void)", bool cps = true) {
    Tav::add_safe("safe");
    // The cps mark is put on a prototype ahead of the definition, which itself carries no
    // attribute. With cps false the prototype is dropped and g is an ordinary function.
    std::string proto = cps ? "__attribute__((cps)) " + head + ";\n" : "";
    Zop::file* f = elab(std::string(kPrelude) + proto + head + " {\n" + body + "\n}\n");
    Tav::stageAmpersandTable(f);
    std::set<std::string> out;
    Zop::fundec* g = fun(f, "g");
    if (!g) return out;
    // Formals count as well as locals, and the result holds names, so a variable whose address is
    // taken twice appears once.
    for (auto* vs : {&g->slocals, &g->sformals})
      for (Zop::varinfo* v : *vs)
        if (Tav::must_be_boxed(v)) out.insert(v->vname);
    return out;
  }
};

// One row of the table: a label shown on failure, the body of g, and the names that must come out
// boxed.
struct Case {
  const char* name;
  const char* body;
  std::set<std::string> expected;
};

TEST_F(AmpersandTest, WhatIsBoxed) {
  // The pointer p stays out of each expected set because its own address is not taken. Taking part
  // of a variable boxes the whole: &s.b gives s, &a[2] gives a. An array needs no address at all,
  // as a[0] = 1 shows.
  const Case cases[] = {
      {"stored in a pointer", "int x; int *p; p = &x;", {"x"}},
      {"stored in a global", "int x; gp = &x;", {"x"}},
      {"passed to an unsafe function", "int x; keep(&x);", {"x"}},
      {"passed to a safe function", "int x; safe(&x);", {}},
      {"passed to a cps function", "int x; cpsTake(&x);", {"x"}},
      {"passed through a pointer", "int x; (*fp)(&x);", {"x"}},
      {"compared in a condition", "int x; int *p = 0; if (&x == p) glob = 1;", {}},
      {"a field's address boxes the struct", "struct S s; int *p; p = &s.b;", {"s"}},
      {"an element's address boxes the array", "int a[4]; int *p; p = &a[2];", {"a"}},
      {"arrays are boxed unconditionally", "int a[4]; a[0] = 1;", {"a"}},
      {"a global's address boxes nothing", "int *p; p = &glob;", {}},
      {"a plain read boxes nothing", "int x = 1; glob = x;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(boxed(c.body), c.expected) << c.name;
}

TEST_F(AmpersandTest, ReturnedAddressIsNotBoxed) {
  EXPECT_EQ(boxed("int x; return &x == gp;", "int g(void)"), std::set<std::string>{});
}

TEST_F(AmpersandTest, OrdinaryFunctionsAreNotExamined) {
  // Both statements would box their variable in a cps function: x through the store in gp, a for
  // being an array.
  EXPECT_EQ(boxed("int x; int a[3]; gp = &x; a[0] = 0;", "void g(void)", false), std::set<std::string>{});
}

TEST_F(AmpersandTest, UnsafeCalleeWarns) {
  std::string err = stderrOf([&] { boxed("int x; keep(&x);"); });
  EXPECT_NE(err.find("boxing x, consider making keep a safe function."), std::string::npos) << err;
  // x is boxed here too, but without the advice, which is given for keep and not for a cps callee.
  EXPECT_EQ(stderrOf([&] { boxed("int x; cpsTake(&x);"); }).find("boxing"), std::string::npos);
}

TEST_F(AmpersandTest, GlobalsAreNeverBoxed) {
  Zop::varinfo* v = Zop::makeGlobalVar("someGlobal", Zop::intType);
  // The mark is set by hand, so the false answer must come from v being a global and not from a
  // missing mark.
  Tav::add_amp(v);
  EXPECT_FALSE(Tav::must_be_boxed(v));
}

TEST_F(AmpersandTest, ArrayFormalStops) {
  Zop::file* f = elab(std::string(kPrelude) + "__attribute__((cps)) void g(int n);\nvoid g(int n) { glob = n; }\n");
  Zop::fundec* g = fun(f, "g");
  ASSERT_NE(g, nullptr);
  // C turns an array parameter into a pointer, so no source text yields such a formal; its type is
  // replaced after elaboration.
  g->sformals[0]->vtype = Zop::mk<Zop::TArray>(Zop::intType, Zop::integer(3));
  // The exception is caught inside the capture, so that stderrOf can return the message printed
  // before it.
  std::string err = stderrOf([&] { EXPECT_THROW(Tav::stageAmpersandTable(f), Errormsg::Error); });
  EXPECT_NE(err.find("Array found in function parameters, I'm lost!"), std::string::npos) << err;
}

}  // namespace
}  // namespace TavTest
