// Lookups of the run-time library's declarations by name.
#include "tav_fixture.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

class TavLookup : public TavFixture {
 protected:
  Zop::file* header() {
    return elab(
        "struct tav_continuation;\n"
        "struct tav_frame { int size; void *fn; };\n"
        "typedef struct tav_continuation *tav_function(struct tav_continuation *);\n"
        "typedef int tav_condvar;\n"
        "void *tav_alloc(int n);\n");
  }
};

TEST_F(TavLookup, FindsEachKind) {
  Zop::file* f = header();
  EXPECT_EQ(Tav::findCompinfo("tav_continuation", f)()->cname, "tav_continuation");
  EXPECT_EQ(Tav::findField("tav_frame", "fn", f)()->fname, "fn");
  auto t = Tav::findTypedef("tav_condvar", f)();
  ASSERT_TRUE(isa<TNamed>(t));
  EXPECT_EQ(cast<TNamed>(t)->ti->tname, "tav_condvar");
  EXPECT_TRUE(t->attrs.empty());
}

TEST_F(TavLookup, FunctionSkipsVariablesOfThatName) {
  // "int tav_alloc;" and the prototype of the same name cannot both stand in
  // one C file, so the variable comes from a file built by hand.
  Zop::file* f = header();
  varinfo* var = makeGlobalVar("tav_sleep", intType);
  varinfo* fn = makeGlobalVar("tav_sleep", mk<TFun>(intType, std::vector<funarg>{}, false));
  f->globals.push_back(mk<GVarDecl>(var, unknownLoc));
  f->globals.push_back(mk<GVarDecl>(fn, unknownLoc));
  EXPECT_EQ(Tav::findFunction("tav_sleep", f)(), fn);
}

TEST_F(TavLookup, ThunkSearchesOnceAndOnlyWhenCalled) {
  Zop::file* f = header();
  auto missing = Tav::findFunction("tav_prim_spawn", f);  // never called: no error
  auto ci = Tav::findCompinfo("tav_frame", f);
  compinfo* first = ci();
  f->globals.clear();  // a second search would now fail
  EXPECT_EQ(ci(), first);
  (void)missing;
}

TEST_F(TavLookup, MissingNamesAbort) {
  Zop::file* f = header();
  struct Case {
    std::function<void()> run;
    std::string msg;
  } cases[] = {
      {[&] { Tav::findCompinfo("nothere", f)(); }, "Bug: compinfo not found for: nothere"},
      // A struct only declared has no fields to find.
      {[&] { Tav::findField("tav_continuation", "k", f)(); }, "Bug: compinfo not found for: tav_continuation"},
      {[&] { Tav::findField("tav_frame", "nope", f)(); }, "Bug: fieldinfo not found for: nope in tav_frame"},
      {[&] { Tav::findTypedef("tav_pool", f)(); }, "Bug: typeinfo not found for: tav_pool"},
      {[&] { Tav::findFunction("tav_frame", f)(); }, "Bug: function not found: tav_frame"},
  };
  for (const Case& c : cases) EXPECT_EQ(abortOf(c.run), c.msg);
}

}  // namespace
