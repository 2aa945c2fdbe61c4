// The cps test and the setting of the mark on function types.
#include "tav_fixture.h"
#include "zop/attrs.h"
#include "zop/makers.h"
#include "zop/state.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

// Tests how the cps mark is found on a function type, stripped from it and set on it. Most types
// are built by hand with fn() and cps(), which can put the mark in places chosen one by one, and
// marks() then counts what is left without using the functions under test. One test takes its
// calls from elaborated C source instead.
class TavCpsTypes : public TavFixture {
 protected:
  static attributes cps() { return {mk<Attr>("cps")}; }
  static const typ* fn(const typ* ret, attributes a = {}, std::vector<funarg> args = {}) {
    return mk<TFun>(ret, std::move(args), false, std::move(a));
  }
  static int marks(const typ* t) {
    // Counts the marks where the test looks: the function type's own list
    // and the return type down to the first function type.
    auto f = cast<TFun>(unrollType(t));
    int n = static_cast<int>(filterAttributes("cps", f->attrs).size());
    // Follows pointers and arrays only and stops at a nested function type, whose marks are its
    // own. A marked function returning a pointer to a marked int therefore counts 2.
    for (const typ* r = f->ret; r && !isa<TFun>(r);) {
      n += static_cast<int>(filterAttributes("cps", r->attrs).size());
      if (auto p = dyn_cast<TPtr>(r)) r = p->base;
      else if (auto a = dyn_cast<TArray>(r)) r = a->base;
      else r = nullptr;
    }
    return n;
  }
};

TEST_F(TavCpsTypes, WhereTheMarkCounts) {
  const typ* cpsInt = mk<TInt>(IInt, cps());
  struct Case {
    const char* what;
    const typ* t;
    bool cps;
  } cases[] = {
      {"on the function type", fn(intType, cps()), true},
      {"on the return type", fn(cpsInt), true},
      {"on the pointed-to type of the return type", fn(mk<TPtr>(cpsInt)), true},
      {"on a function type the result points to", fn(mk<TPtr>(fn(voidType, cps()))), false},
      {"on the return type of such a function type", fn(mk<TPtr>(fn(cpsInt))), false},
      {"on an argument type", fn(intType, {}, {funarg{"a", cpsInt, {}}}), false},
      {"nowhere", fn(intType), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tav::isCpsType(c.t), c.cps) << c.what;
    // Stripping is tried on the unmarked types too, where it must leave the count at 0.
    EXPECT_EQ(marks(Tav::stripCps(c.t)), 0) << c.what;
  }
}

TEST_F(TavCpsTypes, TypedefOfAFunctionTypeIsUnrolled) {
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "cpsfn";
  ti->ttype = fn(voidType);
  // Here the mark is on the use of the typedef, not on the function type it names, and must still
  // be found.
  const typ* named = mk<TNamed>(ti, cps());
  EXPECT_TRUE(Tav::isCpsType(named));
  varinfo* v = makeGlobalVar("g", mk<TNamed>(ti));
  EXPECT_FALSE(Tav::isCpsType(v->vtype));
  Tav::set_cps(v, true);
  // Setting the mark replaces the typedef name in the variable's type with the function type
  // itself, which then carries the mark.
  EXPECT_TRUE(isa<TFun>(v->vtype));
  EXPECT_EQ(marks(v->vtype), 1);
}

TEST_F(TavCpsTypes, SetMovesTheMarkToTheFunctionType) {
  // One mark on the function type and one on the int its result points to, so 2 at first; setting
  // leaves 1, clearing leaves 0.
  varinfo* v = makeGlobalVar("f", fn(mk<TPtr>(mk<TInt>(IInt, cps())), cps()));
  EXPECT_EQ(marks(v->vtype), 2);
  Tav::set_cps(v, true);
  auto f = cast<TFun>(v->vtype);
  EXPECT_TRUE(hasAttribute("cps", f->attrs));
  EXPECT_EQ(marks(v->vtype), 1);
  Tav::set_cps(v, false);
  EXPECT_EQ(marks(v->vtype), 0);
  EXPECT_FALSE(Tav::isCpsType(v->vtype));
  // Other attributes stay where they were.
  varinfo* w = makeGlobalVar("w", fn(mk<TInt>(IInt, attributes{mk<Attr>("const")}), attributes{mk<Attr>("noreturn")}));
  Tav::set_cps(w, false);
  EXPECT_TRUE(hasAttribute("noreturn", cast<TFun>(w->vtype)->attrs));
  EXPECT_TRUE(hasAttribute("const", cast<TFun>(w->vtype)->ret->attrs));
}

TEST_F(TavCpsTypes, CallThroughAPointerTestsTheCalledType) {
  Zop::file* f = elab(
      "__attribute__((cps)) void w(void);\n"
      "void (*p)(void) __attribute__((cps));\n"
      "__attribute__((cps)) void (*q)(void);\n"
      "void plain(void);\n"
      "__attribute__((cps)) void m(void) { w(); (*q)(); plain(); }\n");
  std::vector<bool> got;
  for (Zop::stmt* s : statements(fun(f, "m")))
    if (auto i = dyn_cast<Instr>(s->skind))
      for (const instr* in : i->instrs)
        if (auto c = dyn_cast<Call>(in)) got.push_back(Tav::is_cps_exp(c->fn));
  // In source order: w, the pointer q, plain. That the caller m is cps has no influence on the
  // answer for plain.
  EXPECT_EQ(got, (std::vector<bool>{true, true, false}));
}

TEST_F(TavCpsTypes, NonFunctionTypeAborts) {
  EXPECT_EQ(abortOf([] { Tav::isCpsType(intType); }), "Bug: visitReturnType called on a non-function type");
  // A pointer to a function is not followed to the function type; it aborts like any other type.
  EXPECT_EQ(abortOf([] { Tav::stripCps(mk<TPtr>(fn(voidType))); }),
            "Bug: visitReturnType called on a non-function type");
}

}  // namespace
