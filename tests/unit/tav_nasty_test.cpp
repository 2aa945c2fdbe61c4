// The arguments of a cps call that read a global or go through a pointer
// are evaluated into temporaries named after the callee's parameters.
#include "tav_stage_fixture.h"

namespace TavTest {
namespace {

const char* kPrelude =
    "struct S { int v; };\n"
    "int glob;\n"
    "int sq(int x) { return x * x; }\n"
    "__attribute__((cps)) int h(int a, int b);\n"
    "int ord(int a, int b);\n"
    "__attribute__((cps)) int anon(int, int);\n";

class NastyTest : public StageFixture {
 protected:
  std::string body(const std::string& code) {
    Zop::file* f = through(std::string(kPrelude) +
                               "__attribute__((cps)) void g(struct S *p, int k);\n"
                               "void g(struct S *p, int k) { int r; " + code + " }\n",
                           {Tav::stageAmpersandTable, Tav::stageAvoidAmpersand, Tav::stageNastyExpressions});
    return def(f, "g");
  }
};

struct Case {
  const char* code;
  const char* expected;  // what the call reads as after the stage
};

TEST_F(NastyTest, WhichCallsAreRebound) {
  const Case cases[] = {
      {"r = h(k, 3 * k + 1);", "{ r = h(k, 3 * k + 1);"},
      {"r = h(glob, k);", "{ a = glob; b = k; r = h(a, b);"},
      {"r = h((int)&glob, k);", "{ a = (int )(& glob); b = k; r = h(a, b);"},
      {"r = h((int)sq, 1);", "{ a = (int )(& sq); b = 1; r = h(a, b);"},
      {"r = h(k, p->v);", "{ a = k; b = p->v; r = h(a, b);"},
      // Only the arguments count, not where the result goes.
      {"p->v = h(k, 1);", "{ p->v = h(k, 1);"},
      {"r = ord(glob, p->v);", "r = ord(glob, p->v);"},
  };
  for (const Case& c : cases) {
    std::string t = body(c.code);
    // The temporaries carry a number after the parameter's name.
    std::string plain;
    for (std::size_t i = 0; i < t.size(); ++i) {
      plain += t[i];
      if ((t[i] == 'a' || t[i] == 'b') && i + 1 < t.size() && isdigit(static_cast<unsigned char>(t[i + 1])))
        while (i + 1 < t.size() && isdigit(static_cast<unsigned char>(t[i + 1]))) ++i;
    }
    EXPECT_NE(plain.find(c.expected), std::string::npos) << c.code << "\n" << t;
  }
}

TEST_F(NastyTest, UnnamedParameterGetsAPrefix) {
  std::string t = body("r = anon(glob, k);");
  inOrder(t, {"int __tav_arg", "int __tav_arg", "__tav_arg", " = glob;", "r = anon(__tav_arg"});
}

TEST_F(NastyTest, WrongArityStops) {
  std::string err = stderrOf([&] {
    EXPECT_THROW(through("int glob;\n__attribute__((cps)) int np();\n"
                         "__attribute__((cps)) void g(void);\nvoid g(void) { np(glob); }\n",
                         {Tav::stageNastyExpressions}),
                 Errormsg::Error);
  });
  EXPECT_NE(err.find("wrong number of arguments in function call: np"), std::string::npos) << err;
}

}  // namespace
}  // namespace TavTest
