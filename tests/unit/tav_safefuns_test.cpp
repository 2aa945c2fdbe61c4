// Safe functions: the pragma, the attribute and the comment left in place.
#include "tav_fixture.h"
#include "zop/makers.h"
#include "zop/state.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

class TavSafeFunctions : public TavFixture {
 protected:
  static std::vector<std::string> texts(Zop::file* f) {
    std::vector<std::string> out;
    for (const global* g : f->globals)
      if (auto t = dyn_cast<GText>(g)) out.push_back(t->text);
    return out;
  }
  static varinfo* named(const std::string& n) { return makeGlobalVar(n, voidType); }
};

TEST_F(TavSafeFunctions, PragmasAnywhereMakeTheirNamesSafe) {
  Zop::file* f = elab(
      "int use(int *p);\n"
      "#pragma tav_no_retain(\"f\", \"g\")\n"
      "#pragma pack(2)\n"
      "#pragma tav_no_retain\n"
      "#pragma tav_no_retain(\"a*/b\")\n");
  Tav::stageSafeFunctions(f);
  EXPECT_EQ(texts(f), (std::vector<std::string>{"/* safe functions: f, g*/", "/* safe functions: */",
                                                "/* safe functions: a*\\/b*/"}));
  // The set keeps the name as written; other pragmas stay.
  EXPECT_EQ(Tav::run().tables.safeSet, (std::set<std::string>{"a*/b", "f", "g"}));
  int pragmas = 0;
  for (const global* g : f->globals) pragmas += isa<GPragma>(g);
  EXPECT_EQ(pragmas, 1);
  EXPECT_TRUE(Tav::is_safe(named("g")));
  EXPECT_FALSE(Tav::is_safe(named("use")));
  // The test is by name: a local that shares a safe function's name is safe.
  EXPECT_TRUE(Tav::is_safe(makeVarinfo(false, "f", nullptr, intType)));
}

TEST_F(TavSafeFunctions, TheAttributeMakesAFunctionSafe) {
  Zop::file* f = elab("int keep(int *p) __attribute__((tav_no_retain));\nint other(int *p);\n");
  Tav::stageSafeFunctions(f);
  EXPECT_TRUE(Tav::run().tables.safeSet.empty());
  std::vector<bool> safe;
  for (const global* g : f->globals)
    if (auto d = dyn_cast<GVarDecl>(g); d && (d->v->vname == "keep" || d->v->vname == "other"))
      safe.push_back(Tav::is_safe(d->v));
  EXPECT_EQ(safe, (std::vector<bool>{true, false}));
}

TEST_F(TavSafeFunctions, ANonStringParameterStopsTheRun) {
  Zop::file* f = elab("#pragma tav_no_retain(\"ok\", bad, \"never\")\n");
  EXPECT_EQ(abortOf([&] { Tav::stageSafeFunctions(f); }), "Error: wrong parameter in tav_no_retain: bad");
  // The names before the bad one were taken.
  EXPECT_EQ(Tav::run().tables.safeSet, (std::set<std::string>{"ok"}));
}

}  // namespace
