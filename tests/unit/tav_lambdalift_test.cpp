// Lambda-lifting: nested functions become file-level functions that take
// what they capture as leading formals.
#include "tav_fixture.h"
#include "zop/typequery.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

// Runs the lambda-lifting stage on small C sources and compares what it leaves behind as text. The
// helpers turn the changed tree into strings: the order of the globals, the names of a function's
// formals, the generated name of a spawned body. That name hangs on the TavFun statement inside
// the enclosing function, so tests that need it elaborate the source, read the name and only then
// run the stage themselves. The stage changes the file in place, so pointers taken beforehand can
// be compared with what stands there afterwards.
class TavLambdaLifting : public TavFixture {
 protected:
  Zop::file* lifted(const std::string& src) {
    Zop::file* f = elab(src);
    Tav::stageLambdaLifting(f);
    return f;
  }
  // The globals from the first one naming `from` on: "decl f", "def f",
  // "var x".
  static std::vector<std::string> shape(Zop::file* f, const std::string& from) {
    std::vector<std::string> out;
    for (const global* g : f->globals) {
      std::string s;
      if (auto d = dyn_cast<GVarDecl>(g)) s = "decl " + d->v->vname;
      if (auto d = dyn_cast<GFun>(g)) s = "def " + d->fd->sfunvar->vname;
      if (auto d = dyn_cast<GVar>(g)) s = "var " + d->v->vname;
      // While the list is empty, a global is dropped unless the part after the blank equals
      // `from`; "decl k" yields "k". After the first match every declaration, definition and
      // variable is kept, so prototypes such as h's stay out of the expected lists. Without a
      // match the result is empty.
      if (s.empty() || (out.empty() && s.substr(s.find(' ') + 1) != from)) continue;
      out.push_back(s);
    }
    return out;
  }
  static std::vector<std::string> formals(fundec* fd) {
    std::vector<std::string> out;
    for (varinfo* v : fd->sformals) out.push_back(v->vname);
    return out;
  }
  // `skip` passes over that many TavFun statements in walk order: with nested spawns 0 gives the
  // outer one and 1 the inner one.
  static std::string spawnName(fundec* fd, int skip = 0) {
    return cast<TavFun>(first<TavFun>(fd, skip)->skind)->fd->sfunvar->vname;
  }
};

TEST_F(TavLambdaLifting, FunctionWithoutNestedOnesIsDeclaredFirst) {
  Zop::file* f = lifted("static int k(int a) { return a; }\nint m(void) { return k(1); }\n");
  EXPECT_EQ(shape(f, "k"), (std::vector<std::string>{"decl k", "def k", "decl m", "def m"}));
}

TEST_F(TavLambdaLifting, SpawnTakesWhatItReadsOrderedById) {
  Zop::file* src = elab("int h(int);\nvoid f(int y) { int x = 1; tav_spawn { h(x + y); } x = 2; }\n");
  fundec* fd = fun(src, "f");
  std::string s = spawnName(fd);
  // Kept from before the stage, to show below that the lifted function does not reuse f's own
  // varinfo.
  varinfo* y = fd->sformals[0];
  Tav::stageLambdaLifting(src);
  EXPECT_EQ(shape(src, s), (std::vector<std::string>{"decl " + s, "decl f", "def " + s, "def f"}));
  fundec* sp = fun(src, s);
  // y (a formal, made first) before x; the lifted cps function has copies
  // of its own.
  EXPECT_EQ(formals(sp), (std::vector<std::string>{"y", "x"}));
  EXPECT_NE(sp->sformals[0], y);
  // The arguments stand in the order of the formals and are passed by value: the later x = 2
  // changes f's x, while the spawned function keeps 1.
  EXPECT_EQ(show(first<TavSpawn>(fun(src, "f"))), "tav_spawn " + s + "(y, x);");
  // A use in the body still bound to f's x or y, instead of to the new formals, would turn up
  // here.
  EXPECT_TRUE(Tav::freeVariables(sp).empty());
}

TEST_F(TavLambdaLifting, NestedSpawnsPassTheVariableOutwards) {
  Zop::file* src = elab("int h(int);\nvoid f(void) { int x = 1; tav_spawn { tav_spawn { h(x); } } }\n");
  std::string outer = spawnName(fun(src, "f"));
  std::string inner = spawnName(fun(src, "f"), 1);
  Tav::stageLambdaLifting(src);
  // Reverse pre-order: the inner one first; declarations before definitions.
  EXPECT_EQ(shape(src, inner), (std::vector<std::string>{"decl " + inner, "decl " + outer, "decl f", "def " + inner,
                                                         "def " + outer, "def f"}));
  // The outer body never uses x itself; it takes x because the inner spawn needs it handed on.
  EXPECT_EQ(formals(fun(src, outer)), (std::vector<std::string>{"x"}));
  EXPECT_EQ(show(first<TavSpawn>(fun(src, outer))), "tav_spawn " + inner + "(x);");
  EXPECT_EQ(show(first<TavSpawn>(fun(src, "f"))), "tav_spawn " + outer + "(x);");
}

TEST_F(TavLambdaLifting, ArraysOnlyByAddress) {
  std::string msg =
      abortOf([&] { lifted("int h(int);\nvoid f(void) { int a[2] = {1, 2}; tav_spawn { h(a[1]); } }\n"); });
  // 37 characters end inside the generated name, so its tail is not pinned. The search from
  // position 10 below passes the colon after "Error" and finds the one behind the name.
  EXPECT_EQ(msg.substr(0, 37), "Error: Free array in function __f_spa") << msg;
  EXPECT_EQ(msg.substr(msg.find(':', 10)), ": a (t.c:2)") << msg;
  // An array of the spawned body itself is no capture.
  EXPECT_EQ(abortOf([&] { lifted("int h(int);\nvoid f(void) { tav_spawn { int a[2] = {1, 2}; h(a[1]); } }\n"); }),
            "no abort");
}

TEST_F(TavLambdaLifting, NestedFunctionsShareTheVariablesTheyCapture) {
  Zop::file* f = lifted(
      "int g(void) {\n"
      "  int n = 0, a[2];\n"
      "  void inc(int k) { n += k; a[0] = n; }\n"
      "  inc(2);\n"
      "  return n + a[0];\n"
      "}\n");
  fundec* inc = fun(f, "inc");
  ASSERT_EQ(inc->sformals.size(), 3u);
  EXPECT_TRUE(isPointerType(inc->sformals[0]->vtype));
  EXPECT_TRUE(isArrayType(cast<TPtr>(unrollType(inc->sformals[1]->vtype))->base));
  // Sharing needs pointers, as g reads n and a[0] after the call: inc(2) makes both 2 and g
  // returns 4. The parentheses in (*a__ref)[0] follow from a__ref pointing to the whole array, not
  // to its first element.
  EXPECT_EQ(show(inc->sbody->bstmts[0]), "*n__ref += k; (*a__ref)[0] = *n__ref;");
  std::vector<std::string> calls;
  for (stmt* s : statements(fun(f, "g")))
    if (auto i = dyn_cast<Instr>(s->skind))
      for (const instr* in : i->instrs)
        if (isa<Call>(in)) calls.push_back(squeeze(Pretty::sprint(1000, dn_instr(in))));
  // The captured addresses go ahead of the written argument 2, matching the leading formals.
  EXPECT_EQ(calls, (std::vector<std::string>{"inc(& n, & a, 2);"}));
}

TEST_F(TavLambdaLifting, NestedCpsFunctionsShareButSpawnsCopy) {
  Zop::file* f = lifted(
      "__attribute__((cps)) int g(int n) {\n"
      "  int total = 0;\n"
      "  __attribute__((cps)) void bump(int k) { total += k; }\n"
      "  bump(n);\n"
      "  tav_spawn { n = total; }\n"
      "  return total;\n"
      "}\n");
  fundec* bump = fun(f, "bump");
  EXPECT_EQ(formals(bump), (std::vector<std::string>{"total__ref", "k"}));
  EXPECT_EQ(show(bump->sbody->bstmts[0]), "*total__ref += k;");
  fundec* sp = nullptr;
  // The generated name is known only by its beginning; rfind with position 0 tests for that
  // prefix.
  for (const global* g : f->globals)
    if (auto d = dyn_cast<GFun>(g); d && d->fd->sfunvar->vname.rfind("__g_spawn", 0) == 0) sp = d->fd;
  ASSERT_TRUE(sp);
  // n is only assigned in the spawned body, yet it is a formal too: the store goes to the copy,
  // and g's n keeps its value. n, a formal of g, comes before the local total.
  EXPECT_EQ(formals(sp), (std::vector<std::string>{"n", "total"}));
}

TEST_F(TavLambdaLifting, NestedFunctionWhoseAddressEscapes) {
  const std::string apply = "int apply(int (*p)(int), int v);\n";
  const std::string body = "{\n  int add(int k) { return k + n; }\n  return apply(add, 1);\n}\n";
  // No cps function around: the nest stays as it is, for gcc to build.
  Zop::file* f = lifted(apply + "int g(int n) " + body);
  EXPECT_EQ(shape(f, "g"), (std::vector<std::string>{"decl g", "def g"}));
  EXPECT_EQ(cast<TavFun>(first<TavFun>(fun(f, "g"))->skind)->fd->sfunvar->vname, "add");
  // apply calls through int (*)(int), which has no room for the extra argument that would carry n.
  EXPECT_EQ(abortOf([&] { lifted(apply + "__attribute__((cps)) int g(int n) " + body); }),
            "Error: Nested function add uses variables of g and is used other than by a call (at t.c:4): it cannot "
            "be lifted to file level");
  // Without captured variables the address may go anywhere.
  f = lifted(apply + "__attribute__((cps)) int g(int n) {\n  int one(int k) { return k + 1; }\n  return apply(one, n);\n}\n");
  EXPECT_EQ(shape(f, "one"), (std::vector<std::string>{"decl one", "decl g", "def one", "def g"}));
}

TEST_F(TavLambdaLifting, NestedInlineFunctionBecomesStatic) {
  Zop::file* f = lifted("int g(int v) { inline int ten(int x) { return x * 10; } return ten(v); }\n");
  // Under C99 rules a plain inline function at file level provides no external definition for a
  // call that is not inlined; a static one has its own.
  EXPECT_EQ(fun(f, "ten")->sfunvar->vstorage, Static);
}

TEST_F(TavLambdaLifting, StaticsAroundNestedFunctionsMoveToFileLevel) {
  Zop::file* f = lifted(
      "void e(void) { static int runs; tav_spawn { runs++; } }\n"
      "void f(void) { static int runs; static int seen = 3; tav_spawn { runs++; seen++; } }\n"
      "void plain(void) { static int kept; kept++; }\n");
  std::vector<std::string> vars;
  for (const global* g : f->globals)
    if (auto d = dyn_cast<GVar>(g)) vars.push_back(d->v->vname + (d->v->vstorage == Static ? " static" : ""));
  // A moved static takes a new name where the file already has one; a
  // function without nested ones keeps its statics.
  EXPECT_EQ(vars, (std::vector<std::string>{"runs static", "runs__1 static", "seen static"}));
  fundec* sp = nullptr;
  for (const global* g : f->globals)
    if (auto d = dyn_cast<GFun>(g); d && d->fd->sfunvar->vname.rfind("__f_spawn", 0) == 0) sp = d->fd;
  ASSERT_TRUE(sp);
  // At file level the spawned function names both statics directly, so its increments reach the
  // one shared object; as formals they would change copies.
  EXPECT_TRUE(sp->sformals.empty());
  EXPECT_EQ(fun(f, "plain")->slocals.size(), 1u);
}

}  // namespace
