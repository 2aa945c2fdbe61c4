// The checker and the merger on declarations elaborated from C text (until
// the driver elaborates whole files): elaborated declarations must pass the
// checker, and two elaborated files merge into one that passes it too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/check.h"
#include "elab_fixture.h"
#include "passes/mergezop.h"

namespace {

using namespace ElabTest;

class CheckMergeElab : public ElabFixture {
 protected:
  // One more input file of the same run: fresh per-file state, same ids.
  Zop::file* elaborated(const char* name, const std::string& src) {
    resetFile();
    startFile();
    initGlobals();
    Zop::file* f = Zop::mk<Zop::file>();
    f->fileName = name;
    f->globals = elabGlobals(src);
    return f;
  }
  static bool checked(Zop::file* f, std::string& err) {
    bool ok = false;
    err = stderrOf([&] { ok = Check::checkFile({}, f); });
    return ok;
  }
};

const char* kDecls = R"(
typedef unsigned long size_t;
struct node { int key; struct node *next; char name[8]; };
union u { int i; float f; char c[4]; };
enum color { RED, GREEN = 4, BLUE };
typedef struct node node_t;
struct opaque;
extern int counter;
static const char greeting[3];
int table[3];
struct node first;
node_t *head;
enum color paint;
union u pun;
struct opaque *handle;
int (*pick)(int, int);
struct bf { unsigned a : 3; int b : 5; } bits;
int grid[2][2];
char *names[4];
int f(int a, char *b);
)";

TEST_F(CheckMergeElab, ElaboratedDeclarationsPassTheChecker) {
  Zop::file* f = elaborated("t.c", kDecls);
  ASSERT_EQ(aborts, 0);
  std::string err;
  EXPECT_TRUE(checked(f, err)) << err << printFile(f);
  EXPECT_FALSE(Errormsg::state.hadErrors) << err;
}

TEST_F(CheckMergeElab, TwoElaboratedFilesMergeIntoOneThatPassesTheChecker) {
  Zop::file* a = elaborated("a.c", kDecls);
  Zop::file* b = elaborated("b.c", std::string(kDecls) + R"(
static int hidden;
struct other { long l; } o;
enum color back;
int f(int x, char *y);
)");
  ASSERT_EQ(aborts, 0);
  std::string err;
  Zop::file* m = nullptr;
  err = stderrOf([&] { m = Mergezop::merge({a, b}, "stdout"); });
  ASSERT_TRUE(m);
  EXPECT_FALSE(Errormsg::state.hadErrors) << err;
  EXPECT_EQ(err, "");
  std::string text = printFile(m);
  EXPECT_TRUE(checked(m, err)) << err << text;
  // Each definition once; the second file's additions kept.
  auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("struct node {"), 1) << text;
  EXPECT_EQ(count("enum color {"), 1) << text;
  EXPECT_EQ(count("hidden"), 1) << text;
  EXPECT_EQ(count("struct other {"), 1) << text;
}

// A flexible member keeps its open type while each static object's
// initialiser gives it a length; the checker compares the elements only, so
// such objects pass (also two objects of one struct, or none given).
TEST_F(CheckMergeElab, InitialisedFlexibleMembersPassTheChecker) {
  const char* cases[] = {
      "struct f { char c; char t[]; } a = {'o', \"wx\"};",
      "struct g { int n; int v[]; } b = {2, {1, 2, 3}}, c = {1, {4}};",
      "struct h { char c; char t[]; } d = {'o'};",
  };
  for (const char* src : cases) {
    Zop::file* f = elaborated("t.c", src);
    ASSERT_EQ(aborts, 0) << src;
    std::string err;
    EXPECT_TRUE(checked(f, err)) << src << "\n" << err << printFile(f);
  }
}

// Valid functions the checker must take as they are: labels of a nested
// function are its own (a label of the enclosing function met before it
// has the same name), and a struct result stored in a struct of its type
// is a copy, not a cast.
TEST_F(CheckMergeElab, ValidFunctionsPassTheChecker) {
  const char* cases[] = {
      "int f(int x) { if (x) goto L; L: x++;"
      " int g(int y) { if (y) goto L; return 1; L: return 2; }"
      " return g(x); }",
      "struct P { int a; }; struct P mk(void); int f(void) { struct P p; p = mk(); return p.a; }",
  };
  for (const char* src : cases) {
    Zop::file* f = elaborated("t.c", src);
    ASSERT_EQ(aborts, 0) << src;
    std::string err;
    EXPECT_TRUE(checked(f, err)) << src << "\n" << err << printFile(f);
  }
}

}  // namespace
