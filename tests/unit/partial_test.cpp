// The partial evaluator: its symbolic state on hand-made code, and small C
// programs elaborated, prepared by makeCFG, evaluated from main, printed and
// run with gcc -m32, which must give what the program itself gives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "errormsg.h"
#include "passes/partial/partial.h"
#include "passes/pta/ptranal.h"
#include "driver/frontend.h"
#include "ir_fixture.h"
#include "driver/main.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "driver/zoputil.h"

namespace ZopTest {
namespace {

using S = Partial::ConstPropState<Partial::EasyAlias>;

// Hand-made code: IrTest's builders, with the machine model of CfgTest.
class PartialFixture : public IrTest {
 protected:
  void SetUp() override {
    IrTest::SetUp();
    initZOP();
    opts.printLnStyle = std::nullopt;
  }
};

class PartialState : public PartialFixture {
 protected:
  varinfo *x = nullptr, *y = nullptr, *p = nullptr, *q = nullptr;
  void SetUp() override {
    PartialFixture::SetUp();
    x = var_("x", intType);
    y = var_("y", intType);
    p = var_("p", mk<TPtr>(intType, attributes{}));
    q = var_("q", mk<TPtr>(intType, attributes{}));
  }
  static const lval* deref(varinfo* v) { return mk<lval>(mk<Mem>(rd(v)), noOffset()); }
  static std::string valueOf(const Partial::State& s, varinfo* v) {
    const Partial::mapping* m = s.find(v->vid);
    return m ? Pretty::sprint(80, d_exp(m->value)) : "unknown";
  }
};

TEST_F(PartialState, AssignmentsFoldAndForget) {
  Partial::State s = S::empty();
  s = S::assign(s, lv(x), num(3)).second;
  auto [e, s2] = S::assign(s, lv(y), bin(PlusA, rd(x), num(1)));
  EXPECT_EQ(Pretty::sprint(80, d_exp(e)), "4");
  EXPECT_EQ(valueOf(s2, y), "4");

  // x = x + 1 with x unknown leaves x unknown.
  Partial::State u = S::assign(S::empty(), lv(x), bin(PlusA, rd(x), num(1))).second;
  EXPECT_EQ(valueOf(u, x), "unknown");

  // Read from memory, and forgotten at a write through memory.
  Partial::State m = S::assign(S::empty(), lv(x), mk<Lval>(deref(p))).second;
  m = S::assign(m, lv(y), rd(x)).second;
  ASSERT_NE(m.find(y->vid), nullptr);
  EXPECT_TRUE(m.find(x->vid)->fromMemory);
  EXPECT_TRUE(m.find(y->vid)->fromMemory);
  m = S::assign(m, deref(q), num(0)).second;
  EXPECT_TRUE(m.empty());
}

// A write through memory or an unknown call may change what it cannot
// name: the variables whose address is taken, and for a call the globals.
TEST_F(PartialState, EscapingVariablesAreForgotten) {
  varinfo* a = var_("a", intType);
  a->vaddrtaken = true;
  varinfo* g = var_("g", intType, true);
  Partial::State s = S::empty();
  for (varinfo* v : {x, a, g}) s = S::assign(s, lv(v), num(1)).second;
  Partial::State w = S::assign(s, deref(p), num(0)).second;
  EXPECT_EQ(valueOf(w, x), "1");
  EXPECT_EQ(valueOf(w, a), "unknown");
  EXPECT_EQ(valueOf(w, g), "1");
  Partial::State c = S::call_to_unknown_function(s);
  EXPECT_EQ(valueOf(c, x), "1");
  EXPECT_EQ(valueOf(c, a), "unknown");
  EXPECT_EQ(valueOf(c, g), "unknown");

  varinfo* vol = var_("vol", mk<TInt>(IInt, attributes{mk<attribute>("volatile", std::vector<const attrparam*>{})}));
  EXPECT_EQ(valueOf(S::assign(s, lv(vol), num(2)).second, vol), "unknown");
}

TEST_F(PartialState, Joins) {
  Partial::State one = S::assign(S::assign(S::empty(), lv(x), num(1)).second, lv(y), num(5)).second;
  Partial::State two = S::assign(S::assign(S::empty(), lv(x), num(2)).second, lv(y), num(5)).second;
  Partial::State j = S::join({one, two});
  EXPECT_EQ(valueOf(j, x), "unknown");
  EXPECT_EQ(valueOf(j, y), "5");
  EXPECT_TRUE(S::join({one, S::empty()}).empty());
  EXPECT_TRUE(S::equal(S::join({one, one}), one));
  EXPECT_FALSE(S::equal(one, two));
  try {
    S::join({});
    FAIL() << "no failure";
  } catch (const Errormsg::Failure& f) {
    EXPECT_EQ(f.text(), "empty list");
  }
}

TEST_F(PartialState, CallsBindTheFormals) {
  fundec* f = function("f", {"a"}, {"t"});
  Partial::State s = S::assign(S::empty(), lv(x), num(3)).second;
  auto [args, in] = S::call(s, f, {bin(PlusA, rd(x), num(1))});
  EXPECT_EQ(Pretty::sprint(80, d_exp(args[0])), "4");
  EXPECT_EQ(valueOf(in, f->sformals[0]), "4");
  Partial::State out = S::return_(S::assign(in, lv(f->slocals[0]), num(9)).second, f);
  EXPECT_EQ(valueOf(out, f->sformals[0]), "unknown");
  EXPECT_EQ(valueOf(out, f->slocals[0]), "unknown");
  EXPECT_EQ(valueOf(out, x), "3");
  EXPECT_THROW(S::call(s, f, {num(1), num(2)}), Errormsg::InvalidArgument);
}

TEST_F(PartialState, DebugPrintsOneLinePerMapping) {
  Partial::State s = S::assign(S::empty(), lv(y), mk<Lval>(deref(p))).second;
  s = S::assign(s, lv(x), num(3)).second;
  testing::internal::CaptureStdout();
  S::debug(s);
  // In id order: x was made first.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "x <- 3 (false)\ny <- *p (true)\n");
}

// ---------------------------------------------------------------------------
// Hand-made files

class PartialIr : public PartialFixture {
 protected:
  file* fl = mk<file>();
  fundec* define(const std::string& name, std::vector<std::string> locals, std::vector<stmt*> body) {
    fundec* fd = function(name, {}, std::move(locals));
    fd->sbody = blk(std::move(body));
    fl->globals.push_back(mk<GFun>(fd, at(1)));
    return fd;
  }
  void prepare() {
    Partial::opts.doMakeCFG = true;
    Main::makeCFGFeature.ft_run(fl);
  }
};

// Only the first definition of the root name is evaluated.
TEST_F(PartialIr, TwoRootsEvaluateTheFirst) {
  fundec* a = define("main", {"x"}, {});
  a->sbody->bstmts = {ZopTest::set(a->slocals[0], num(2)), ret(bin(PlusA, rd(a->slocals[0]), num(1)))};
  fundec* b = define("main", {"y"}, {});
  b->sbody->bstmts = {ZopTest::set(b->slocals[0], num(2)), ret(bin(PlusA, rd(b->slocals[0]), num(1)))};
  prepare();
  Partial::partial(fl, "main", {});
  EXPECT_EQ(Pretty::sprint(80, d_exp(cast<Return>(a->sbody->bstmts[1]->skind)->e)), "3");
  EXPECT_EQ(Pretty::sprint(80, d_exp(cast<Return>(b->sbody->bstmts[1]->skind)->e)), "y + 1");
}

// Numbering and dataflow keep their work on explicit stacks: a long
// function and a deep chain of calls do not deepen the call stack.
TEST_F(PartialIr, LongFunctionAndDeepCallChain) {
  const int n = 100000;
  fundec* m = define("main", {"x"}, {});
  varinfo* x = m->slocals[0];
  std::vector<stmt*> body{ZopTest::set(x, num(0))};
  for (int i = 0; i < n; i++) body.push_back(ZopTest::set(x, bin(PlusA, rd(x), num(1))));
  const int depth = 30000;
  std::vector<fundec*> chain;
  for (int i = 0; i < depth; i++) chain.push_back(define("f" + std::to_string(i), {}, {}));
  for (int i = 0; i < depth; i++) {
    stmt* next = i + 1 < depth ? ZopTest::call(nullptr, rd(chain[i + 1]->sfunvar), {}) : empty();
    chain[i]->sbody->bstmts = {next, ret(num(0))};
  }
  body.push_back(ZopTest::call(nullptr, rd(chain[0]->sfunvar), {}));
  body.push_back(ret(rd(x)));
  m->sbody->bstmts = std::move(body);
  prepare();
  Partial::partial(fl, "main", {});
  EXPECT_EQ(Pretty::sprint(80, d_exp(cast<Return>(m->sbody->bstmts.back()->skind)->e)), std::to_string(n));
}

TEST_F(PartialIr, FailuresPrintBothLines) {
  define("main", {}, {});
  Partial::opts.doMakeCFG = true;
  testing::internal::CaptureStdout();
  EXPECT_THROW(Partial::partial(fl, "main", {}), Errormsg::Failure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error in DataFlow: Failure(\"hd\")\nError in Partial: Failure(\"hd\")\n");
}

// The calls after a nested cps function still belong to the enclosing one.
TEST_F(PartialIr, CallGraphAfterNestedFunction) {
  fundec* g = define("g", {}, {ret(num(0))});
  fundec* nested = function("inner");
  nested->sbody = blk({ret(num(1))});
  fundec* m = define("m", {}, {});
  m->sbody->bstmts = {st(mk<TavFun>(nested, at(1))), ZopTest::call(nullptr, rd(g->sfunvar), {}), ret(num(0))};
  Partial::callgraph cg = Partial::compute<Partial::EasyAlias>(fl);
  EXPECT_EQ(Partial::can_call(cg, m), std::vector<fundec*>{g});
  EXPECT_EQ(Partial::can_be_called_by(cg, g), std::vector<fundec*>{m});
  EXPECT_THROW(Partial::fundec_of_varinfo(cg, nested->sfunvar), Errormsg::NotFound);
}

TEST_F(PartialIr, CallThroughPointerReachesAddressTakenFunctions) {
  fundec* f1 = define("f1", {}, {ret(num(0))});
  fundec* f2 = define("f2", {}, {ret(num(0))});
  define("f3", {}, {ret(num(0))});
  f1->sfunvar->vaddrtaken = f2->sfunvar->vaddrtaken = true;
  varinfo* fp = var_("fp", mk<TPtr>(f1->sfunvar->vtype, attributes{}), true);
  fundec* m = define("m", {}, {ZopTest::call(nullptr, mk<Lval>(mk<lval>(mk<Mem>(rd(fp)), noOffset())), {}), ret(num(0))});
  Partial::EasyAlias::setup(fl);
  Partial::callgraph cg = Partial::compute<Partial::EasyAlias>(fl);
  EXPECT_EQ(Partial::can_call(cg, m), (std::vector<fundec*>{f1, f2}));
}

// ---------------------------------------------------------------------------
// Programs

struct programCase {
  const char* name;
  const char* src;
  std::vector<std::string> present;  // in the evaluated file
  std::vector<std::string> absent;
  int status;  // of the program built from the evaluated file (and of the original)
};

void PrintTo(const programCase& c, std::ostream* os) { *os << c.name; }

class PartialProgram : public CfgTest, public testing::WithParamInterface<programCase> {
 protected:
  file* elaborate(const std::string& src) {
    std::string path = GccHarness::tempDir() + "/partial_in.c";
    std::ofstream(path) << src;
    return Frontend::parse_helper(path)().second;
  }
  std::string evaluate(file* f) {
    Partial::opts.doMakeCFG = true;
    Main::makeCFGFeature.ft_run(f);
    Partial::do_feature_partial(f);
    return printed(f);
  }
};

TEST_P(PartialProgram, EvaluatesAndBehaves) {
  const programCase& c = GetParam();
  if (!GccHarness::available("-m32")) GTEST_SKIP() << "no gcc -m32";
  std::string out = evaluate(elaborate(c.src));
  for (const std::string& s : c.present) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  for (const std::string& s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
  EXPECT_EQ(compileAndRun(c.src).status, c.status) << "the original";
  runResult r = compileAndRun(out);
  EXPECT_EQ(r.status, c.status) << r.output << "\n" << out;
}

const programCase kPrograms[] = {
    {"FoldedConstant", "int main(void) { int x, y; x = 3; y = x + 1; return y; }", {"y = 4;", "return (4);"}, {}, 4},
    {"ConstantCallReplaced",
     "int seven(void) { return 7; }\nint main(void) { int y; y = seven(); seven(); return y; }",
     {"y = 7;", "seven();", "return (7);"}, {"= seven()"}, 7},
    {"KnownFalseCondition", "int main(void) { int x = 0; if (x) return 1; else return 2; }", {"return (2);"},
     {"return (1);"}, 2},
    {"KnownTrueWithoutLiveLabel",
     "int main(int argc, char **argv) { int n = 0; if (1) { n = 5; } else { n = 9; } return n; }", {"return (5);"},
     {"n = 9;"}, 5},
    {"KnownTrueWithLiveLabel",
     "int main(int argc, char **argv) { int n = 0; if (argc > 5) goto L;\n"
     "  if (1) { n = 5; } else { L: n = 9; } return n; }",
     {"n = 9;", "if (1)"}, {}, 5},
    {"LoopCarriedCondition",
     "int main(void) { int i, s = 0; for (i = 0; i < 3; i++) { if (i) s += 10; else s += 1; } return s; }",
     {"if (i)"}, {}, 21},
    {"DeclaredOnlyCallee",
     "int atoi(const char *);\nint g;\n"
     "int main(void) { int r, x = 2; g = 1; r = atoi(\"5\"); if (g == 1) if (r == 5) return x; return 9; }",
     {"if (g == 1)", "if (r == 5)", "return (2);"}, {}, 2},
    // Faults of the state: a known call keeps the constants of the globals
    // it sets; a write through a pointer keeps an address-taken variable's.
    {"GlobalSetByKnownCall",
     "int g;\nvoid set(void) { g = 1; }\nint main(void) { g = 0; set(); if (g) return 3; return 4; }", {"if (g)"},
     {}, 3},
    {"AddressTakenWrittenThroughPointer",
     "int main(void) { int x = 1; int *p = &x; *p = 2; if (x == 1) return 3; return 4; }", {}, {}, 4},
    {"AddressTakenWrittenByKnownCall",
     "void put(int *p) { *p = 2; }\nint main(void) { int x = 1; put(&x); if (x == 1) return 3; return 4; }", {}, {},
     4},
    {"AddressTakenWrittenByUnknownCall",
     "void *memset(void *, int, unsigned int);\n"
     "int main(void) { int x = 1; memset(&x, 0, sizeof x); if (x) return 3; return 4; }",
     {}, {}, 4},
    // A label reached from inside the dead branch and from outside it.
    {"LabelJumpedToFromInsideAndOutside",
     "int main(void) { int n = 0, k = 0;\n"
     "again: if (1) { n += 1; } else { L: n += 10; if (n < 100) goto L; }\n"
     "  k++; if (k < 2) goto again; if (n < 5) goto L; return n; }",
     {}, {}, 102},
    // The second evaluation of the loop body knows k, so get() with its
    // result unused counts as an unknown call, which forgets x (read from
    // memory); the branch the first evaluation removed comes back.
    {"RewriteHoldsInTheSettledState",
     "int k;\nint *p;\nint get(void) { return k; }\n"
     "int main(void) { int a = 3, t, z, x, i, r = 0; p = &a; k = 1;\n"
     "  for (i = 0; i < 2; i++) { z = 0; t = *p; x = t * z; get(); if (x) r = 5; k = 1; }\n"
     "  return r; }",
     {"if (x)"}, {}, 0},
    // A recursive call that passes the formals in another order.
    {"FormalsBoundTogether",
     "int f(int a, int b) { if (a) return b; a = 3; b = 4; return f(b, a); }\n"
     "int main(void) { return f(0, 4); }",
     {}, {}, 3},
    {"VolatileIsNeverKnown", "int main(void) { volatile int v = 0; if (v) return 3; return 4; }", {"if (v)"}, {}, 4},
    {"AsmWritesItsOutputs",
     "int main(void) { int x = 1; __asm__(\"movl $5, %0\" : \"=r\"(x)); return x; }", {}, {"return (1);"}, 5},
    {"ConstantResultConverted",
     "int m1(void) { return -1; }\n"
     "int main(void) { unsigned long r; r = (unsigned long)m1(); return r == 4294967295UL ? 0 : 1; }",
     {}, {"= m1()"}, 0},
    {"AlignofVoidStays", "int main(void) { int x = 1; return __alignof__(void) + x; }", {}, {}, 2},
    // A nested function changes a local of the function around it: when
    // called by name, and through its address passed to a defined function.
    {"LocalChangedByNestedFunction",
     "int main(void) { int i = 0; void bump(void) { i++; } bump(); if (i != 1) return 3; return 4; }",
     {"if (i != 1)"}, {}, 4},
    {"LocalChangedThroughNestedFunctionsAddress",
     "void run(void (*f)(void)) { f(); }\n"
     "int main(void) { int i = 0, k = 5; void bump(void) { i += 2; } run(bump); if (i != 2) return 3; return k; }",
     {"if (i != 2)", "return (5);"}, {}, 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartialProgram, testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// Every evaluation of a loop body queues the callee again, so the worklist
// holds more entries than the file has statements.
TEST_F(PartialProgram, WorklistGrows) {
  if (!GccHarness::available("-m32")) GTEST_SKIP() << "no gcc -m32";
  std::string src = "int s;\nvoid f(void) { s++; }\nint main(void) { int k = 1, i; for (i = 0; i < 2; i++) {";
  for (int n = 0; n < 60; n++) src += " f();";
  // Known only from the second evaluation of the body on, which queues f
  // once more per call.
  src += " k = 1; } return k + s; }\n";
  runResult r = compileAndRun(evaluate(elaborate(src)));
  EXPECT_EQ(r.status, 121) << r.output;
}

// With the easy alias component a call through fp may reach f2 as well,
// so nothing is known on f2's entry; the points-to analysis knows fp holds
// only f1, and f2 is entered only from main's direct call.
TEST_F(PartialProgram, EasyAgainstPointsToAlias) {
  if (!GccHarness::available("-m32")) GTEST_SKIP() << "no gcc -m32";
  const char* src =
      "int f1(int a) { int r = a + 1; return r; }\n"
      "int f2(int a) { int r = a * 2; return r; }\n"
      "int (*fp)(int) = f1;\nint (*other)(int) = f2;\n"
      "int main(void) { int r = fp(1); r += f2(5); return r; }\n";
  std::string easy = evaluate(elaborate(src));
  EXPECT_NE(easy.find("r = a * 2;"), std::string::npos) << easy;
  EXPECT_EQ(compileAndRun(easy).status, 12);

  initAll();
  initZOP();
  opts.printLnStyle = std::nullopt;
  file* f = elaborate(src);
  Partial::opts.doMakeCFG = true;
  Main::makeCFGFeature.ft_run(f);
  Ptranal::opts.enabled = true;
  Ptranal::feature.ft_run(f);
  Partial::opts.usePtranalAlias = true;
  Partial::do_feature_partial(f);
  std::string pta = printed(f);
  EXPECT_NE(pta.find("r = 10;"), std::string::npos) << pta;
  EXPECT_EQ(compileAndRun(pta).status, 12);
}

TEST_F(PartialProgram, GlobalConstants) {
  // Elaboration leaves the size alone; the feature folds it in the printed
  // initialiser and where N is read.
  const char* src = "const int N = sizeof(int) * 2;\nint main(void) { return N; }\n";
  std::string plain = evaluate(elaborate(src));
  EXPECT_NE(plain.find("N  =    (int const   )(sizeof(int ) * 2U);"), std::string::npos) << plain;
  EXPECT_NE(plain.find("return ((int )N);"), std::string::npos) << plain;
  initAll();
  initZOP();
  opts.printLnStyle = std::nullopt;
  Partial::opts.partialGlobalConst = true;
  std::string out = evaluate(elaborate(src));
  EXPECT_NE(out.find("int const   N  =    8;"), std::string::npos) << out;
  EXPECT_NE(out.find("return (8);"), std::string::npos) << out;
}

TEST_F(PartialProgram, StartUpForgetsTheAddressTakenFunctionsOfAnEarlierFile) {
  // A call of a function defined elsewhere may reach the functions whose
  // address escaped; those of a file evaluated before a start-up are not
  // among them, or what is known before the call would be lost.
  evaluate(elaborate("int f1(int a) { int r = a + 1; return r; }\nint f2(int a) { int r = a * 2; return r; }\n"
                     "int (*fp)(int) = f1;\nint (*other)(int) = f2;\n"
                     "int main(void) { int r = fp(1); r += f2(5); return r; }\n"));
  initAll();
  initZOP();
  opts.printLnStyle = std::nullopt;
  std::string out = evaluate(elaborate("int atoi(const char *);\nint g;\nint main(void) { int r, x = 2; g = 1; "
                                       "r = atoi(\"5\"); if (g == 1) if (r == 5) return x; return 9; }\n"));
  EXPECT_NE(out.find("return (2);"), std::string::npos) << out;
}

TEST_F(PartialProgram, MissingRootIsAWarning) {
  file* f = elaborate("int main(void) { int x = 1; return x; }\n");
  Partial::opts.doMakeCFG = true;
  Main::makeCFGFeature.ft_run(f);
  std::string before = printed(f);
  Partial::opts.partialRootFunction = "nosuch";
  testing::internal::CaptureStdout();
  Partial::do_feature_partial(f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: root function \"nosuch\" not found\n");
  EXPECT_EQ(printed(f), before);
}

}  // namespace
}  // namespace ZopTest
