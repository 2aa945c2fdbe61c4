// Boxed locals and formals of cps functions move into heap cells: allocated
// first, reached through their pointer, freed before every return.
#include "tav_stage_fixture.h"

namespace TavTest {
namespace {

// Runs the two stages in the order they depend on: the first decides which variables are boxed,
// the second rewrites them. Tests then compare the printed text of the function.
class BoxingTest : public StageFixture {
 protected:
  Zop::file* boxed(const std::string& src) {
    return through(src, {Tav::stageAmpersandTable, Tav::stageAvoidAmpersand});
  }
};

// The body of keep stores its argument, and keep is not registered as safe, so passing &x or &a to
// it is what forces boxing in the tests below.
const char* kPrelude =
    "int *kept;\n"
    "void keep(int *p) { kept = p; }\n";

TEST_F(BoxingTest, LocalAndFormal) {
  Zop::file* f = boxed(std::string(kPrelude) +
                       "__attribute__((cps)) int g(int a, int b);\n"
                       "int g(int a, int b) { int x; x = b; keep(&x); keep(&a); return x + a; }\n");
  std::string t = def(f, "g");
  // The formal keeps its place under a new name; its cell is a new local.
  at(t, " g)(int __a , int b )");
  // The address of b is not taken, so it stays a plain formal without a cell.
  EXPECT_EQ(t.find("int *b ;"), std::string::npos) << t;
  // The order matters: a cell must exist before *a = __a fills it, and the result must be in
  // __retres before the frees, since *x + *a reads both cells.
  inOrder(t, {"int *x ;", "int *a ;", "x = (int *)malloc(sizeof(int ));", "a = (int *)malloc(sizeof(int ));",
              "*a = __a;", "*x = b;", "keep(& *x);", "keep(& *a);", "__retres", "= *x + *a;", "free((void *)x);",
              "free((void *)a);", "return (__retres"});
  EXPECT_EQ(t.find("*x = __x"), std::string::npos) << "only formals are copied: " << t;
}

TEST_F(BoxingTest, NothingBoxedLeavesTheFunction) {
  std::string src = std::string(kPrelude) +
                    "__attribute__((cps)) int g(int a);\n"
                    "int g(int a) { int x; x = a; if (&x == kept) return 1; return x; }\n";
  Zop::file* before = elab(src);
  std::string expected = def(before, "g");
  // The expected text is already held as a string, so a fresh run can begin. The same source is
  // then elaborated from the same starting state, and any difference comes from the stages.
  start();
  EXPECT_EQ(def(boxed(src), "g"), expected);
}

TEST_F(BoxingTest, ArrayCellHoldsTheWholeArray) {
  Zop::file* f = boxed(
      "__attribute__((cps)) int g(int k);\n"
      "int g(int k) { int a[10]; a[k] = 4; return a[k]; }\n");
  std::string t = def(f, "g");
  // The cell pointer has type int (*)[10] and not int *, so *a is still the array: a[k] becomes
  // (*a)[k], and sizeof covers ten elements.
  inOrder(t, {"int (*a)[10] ;", "a = (int (*)[10])malloc(sizeof(int [10]));", "(*a)[k] = 4;",
              "= (*a)[k];", "free((void *)a);", "return ("});
}

TEST_F(BoxingTest, EveryReturnFreesAfterComputingItsValue) {
  Zop::file* f = boxed(std::string(kPrelude) +
                       "__attribute__((cps)) int g(int n);\n"
                       "int g(int n) { int x = n; keep(&x);\n"
                       "  while (x < 100) { if (x == 7) return x * 2; x = x + 3; }\n"
                       "  return x; }\n");
  std::string t = def(f, "g");
  // The return in the loop and the one after it each need their own free. With n = 1, x goes 1, 4,
  // 7 and leaves by the first with 14; with n = 2 it steps past 7 to 101 and leaves by the second.
  inOrder(t, {"while", "= *x * 2;", "free((void *)x);", "return (__retres", "= *x;", "free((void *)x);",
              "return (__retres"});
}

TEST_F(BoxingTest, VoidReturnFreesToo) {
  Zop::file* f = boxed(std::string(kPrelude) +
                       "__attribute__((cps)) void g(int n);\n"
                       "void g(int n) { int x = n; keep(&x); if (n) return; x = 2; }\n");
  std::string t = def(f, "g");
  // The source has one return, but the text must show two: falling off the end also leaves the
  // function, so a free is expected there as well.
  inOrder(t, {"if (n) {", "free((void *)x);", "return;", "*x = 2;", "free((void *)x);", "return;"});
}

TEST_F(BoxingTest, AllocationFunctionsAreDeclaredWhenMissing) {
  // Nothing is boxed in this empty g, yet both declarations are added.
  Zop::file* f = boxed("__attribute__((cps)) void g(void);\nvoid g(void) { }\n");
  ASSERT_GE(f->globals.size(), 2u);
  // Looked up malloc first, each put at the head: free stands first.
  EXPECT_EQ(show(f->globals[0]), "void free(void *ptr ) ;");
  EXPECT_EQ(show(f->globals[1]), "void *malloc(unsigned int size ) ;");
}

}  // namespace
}  // namespace TavTest

namespace TavTest {
namespace {

TEST_F(BoxingTest, NestedFunctionLeftIsAnInternalError) {
  // Without the lambda-lifting before it, the spawn's nested function is
  // still in the body.
  std::string err = stderrOf([&] {
    // Only the two boxing stages run, so the function made for tav_spawn is still nested in g when
    // they reach it. A declaration of w is enough, as nothing is linked.
    EXPECT_THROW(boxed(std::string(kPrelude) +
                       "__attribute__((cps)) void w(int k);\n"
                       "__attribute__((cps)) void g(void);\n"
                       "void g(void) { int x = 1; keep(&x); tav_spawn w(2); }\n"),
                 Errormsg::Error);
  });
  EXPECT_NE(err.find("Bug: Assertion failed: no nested cps function is left after lambda-lifting"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace TavTest
