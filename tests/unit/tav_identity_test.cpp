// Forwarders between cps functions are bypassed.
#include "tav_conv_fixture.h"

namespace TavConvTest {
namespace {

using namespace Zop;

// The names of the functions that `name` calls, in order.
std::vector<std::string> callees(Zop::file* f, const std::string& name) {
  // Collects the names from direct calls only: a call through a pointer has no variable as its
  // host and adds nothing. The order is that of the visit, and a function called twice is listed
  // twice.
  struct Calls : nopZopVisitor {
    std::vector<std::string> names;
    visitAction<instrList> vinst(const instr* i) override {
      if (auto c = dyn_cast<Call>(i))
        if (auto l = dyn_cast<Lval>(c->fn))
          if (auto v = dyn_cast<Var>(l->lv->host)) names.push_back(v->v->vname);
      // Calls are instructions themselves, so the expressions below one need no visit.
      return SkipChildren;
    }
  } calls;
  // Only a definition has a body to walk. A name that has just a prototype, or none at all, gives
  // an empty list.
  for (const global* g : f->globals)
    if (auto gf = dyn_cast<GFun>(g); gf && gf->fd->sfunvar->vname == name) visitZopFunction(calls, gf->fd);
  return calls.names;
}

class TavIdentity : public TavConv {};

// The same caller is appended to each source, and the one name it calls after the pass tells the
// outcome: "g" when the forwarder was bypassed, "fwd" when it had to stay.
TEST_F(TavIdentity, ForwardersAreBypassed) {
  struct Case {
    const char* what;
    const char* src;  // declares g and fwd; use calls fwd
    const char* called;
  };
  const char* use = "\n__attribute__((cps)) void use(void); void use(void) { fwd(1, 2); return; }";
  // A bypass is right only if calling g directly means the same. With the formals swapped, fwd(1,
  // 2) stands for g(2, 1), so putting g in place of fwd would pass the arguments the wrong way
  // round. The other refusals likewise protect a constant, a conversion, a further effect, the
  // calling convention or the returned value.
  const Case cases[] = {
      {"value forwarder",
       "__attribute__((cps)) int g(int a, int b); __attribute__((cps)) int fwd(int a, int b);"
       "int fwd(int a, int b) { int r; r = g(a, b); return r; }",
       "g"},
      {"forwarder without value",
       "__attribute__((cps)) void g(int a, int b); __attribute__((cps)) void fwd(int a, int b);"
       "void fwd(int a, int b) { g(a, b); return; }",
       "g"},
      {"formals in another order",
       "__attribute__((cps)) void g(int a, int b); __attribute__((cps)) void fwd(int a, int b);"
       "void fwd(int a, int b) { g(b, a); return; }",
       "fwd"},
      {"a constant argument",
       "__attribute__((cps)) void g(int a, int b); __attribute__((cps)) void fwd(int a, int b);"
       "void fwd(int a, int b) { g(a, 2); return; }",
       "fwd"},
      {"a cast on an argument",
       "__attribute__((cps)) void g(long a, int b); __attribute__((cps)) void fwd(int a, int b);"
       "void fwd(int a, int b) { g(a, b); return; }",
       "fwd"},
      {"a second instruction",
       "int x; __attribute__((cps)) void g(int a, int b); __attribute__((cps)) void fwd(int a, int b);"
       "void fwd(int a, int b) { g(a, b); x = 1; return; }",
       "fwd"},
      {"a forwarder that is not cps",
       "__attribute__((cps)) void g(int a, int b); void fwd(int a, int b) { g(a, b); return; }", "fwd"},
      {"forwarding to a function that is not cps",
       "void g(int a, int b); __attribute__((cps)) void fwd(int a, int b);"
       "void fwd(int a, int b) { g(a, b); return; }",
       "fwd"},
      {"returning another variable",
       "__attribute__((cps)) int g(int a, int b); __attribute__((cps)) int fwd(int a, int b);"
       "int fwd(int a, int b) { int r; int s; s = 0; r = g(a, b); return s; }",
       "fwd"},
      // The caller of fwd expects an int; g delivers a long.
      {"another return type",
       "__attribute__((cps)) long g(int a, int b); __attribute__((cps)) int fwd(int a, int b);"
       "int fwd(int a, int b) { int r; r = g(a, b); return r; }",
       "fwd"},
  };
  for (const Case& c : cases) {
    Zop::file* f = make(std::string(c.src) + use);
    clean(f);
    Tav::removeIdentityFunctions(f);
    // Comparing the whole list also shows that the caller still makes exactly one call.
    EXPECT_EQ(callees(f, "use"), std::vector<std::string>{c.called}) << c.what;
  }
}

// With fwd calling g and g calling h, the caller may end at either g or h, depending on how the
// replacements fall.
TEST_F(TavIdentity, ChainsOfForwardersStillReachTheEnd) {
  Zop::file* f = make(R"(
__attribute__((cps)) void h(int a); __attribute__((cps)) void g(int a); __attribute__((cps)) void fwd(int a);
void fwd(int a) { g(a); return; }
void g(int a) { h(a); return; }
__attribute__((cps)) void use(void); void use(void) { fwd(1); return; }
)");
  clean(f);
  Tav::removeIdentityFunctions(f);
  auto called = callees(f, "use");
  ASSERT_EQ(called.size(), 1u);
  EXPECT_TRUE(called[0] == "g" || called[0] == "h") << called[0];
  // Stopping at g is good enough only while g's own body still leads on to h.
  if (called[0] == "g") EXPECT_EQ(callees(f, "g"), std::vector<std::string>{"h"});
  // The forwarders' own definitions stay.
  EXPECT_EQ(callees(f, "fwd").size(), 1u);
}

// The stage replaces all forwarders in one walk; the file must come out as
// when each pair is replaced in turn, the forwarder found last first:
// chains in both orders, declarations before and after the definitions.
TEST_F(TavIdentity, OneWalkDoesWhatThePairsDoInTurn) {
  struct Case {
    const char* what;
    const char* src;
    // The order decides the result. Replacing g by h and then fwd by g turns the calls fwd(1),
    // g(2) into g(1), h(2). Replacing fwd by g first gives g(1), g(2), and the second pair then
    // takes both to h.
    std::vector<std::pair<const char*, const char*>> pairs;  // in the order they are replaced
    std::vector<std::string> called;                          // by use, in the end
  };
  // Declaring all three up front lets the definitions follow in either order, and gives the lookup
  // below a declaration to find.
  const char* decls =
      "__attribute__((cps)) void h(int a); __attribute__((cps)) void g(int a); __attribute__((cps)) void fwd(int a);\n";
  // Calling both fwd and g shows what happens to the start of the chain and to its middle.
  const char* use = "__attribute__((cps)) void use(void); void use(void) { fwd(1); g(2); return; }\n";
  const Case cases[] = {
      {"the forwarder defined first",
       "void fwd(int a) { g(a); return; }\nvoid g(int a) { h(a); return; }\n", {{"g", "h"}, {"fwd", "g"}},
       {"g", "h"}},
      {"the forwarder defined last",
       "void g(int a) { h(a); return; }\nvoid fwd(int a) { g(a); return; }\n", {{"fwd", "g"}, {"g", "h"}},
       {"h", "h"}},
      {"declared again after the definitions",
       "void g(int a) { h(a); return; }\nvoid fwd(int a) { g(a); return; }\n"
       "__attribute__((cps)) void fwd(int a); __attribute__((cps)) void g(int a);\n",
       {{"fwd", "g"}, {"g", "h"}},
       {"h", "h"}},
  };
  // Looks at declarations, not definitions, and returns the first of that name; null means there
  // is none.
  auto varNamed = [](Zop::file* f, const std::string& name) -> varinfo* {
    for (const global* g : f->globals)
      if (auto d = dyn_cast<GVarDecl>(g); d && d->v->vname == name) return d->v;
    return nullptr;
  };
  for (const Case& c : cases) {
    std::string src = std::string(decls) + c.src + use;
    // Both roads change their file in place, so each gets its own, elaborated from the same text.
    Zop::file* one = make(src);
    clean(one);
    Tav::removeIdentityFunctions(one);
    const std::string walked = printFile(one);
    Zop::file* each = make(src);
    clean(each);
    for (auto [from, to] : c.pairs) {
      // Looked up anew for each pair, in the file as the earlier replacements left it.
      varinfo* f = varNamed(each, from);
      varinfo* t = varNamed(each, to);
      ASSERT_TRUE(f && t) << c.what;
      Tav::replaceVar(each, f, t);
    }
    // The printed text covers declarations and bodies as well as calls, so a difference outside
    // the caller shows too.
    EXPECT_EQ(walked, printFile(each)) << c.what;
    EXPECT_EQ(callees(one, "use"), c.called) << c.what;
  }
}

}  // namespace
}  // namespace TavConvTest
