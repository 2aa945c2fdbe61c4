// Environments: cps functions keep their variables in one heap block and
// return values through an address their caller passes first.
#include <cstdlib>
#include <fstream>

#include "gcc_harness.h"
#include "tav_stage_fixture.h"
#include "zop/builders.h"
#include "zop/makers.h"

namespace TavTest {
namespace {

const char* kPrelude =
    "struct S { int f; };\n"
    "__attribute__((cps)) int h(int a);\n"
    "__attribute__((cps)) void v(int a);\n"
    "extern __attribute__((cps)) int ext(int a);\n"
    "__attribute__((cps)) int elsewhere(int a);\n";

class EnvironmentsTest : public StageFixture {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    Tav::opts.useEnvironments = true;
  }
  Zop::file* prepared(const std::string& src) { return through(std::string(kPrelude) + src, {Tav::stageAddEnvironment}); }
};

TEST_F(EnvironmentsTest, ValueReturningFunction) {
  Zop::file* f = prepared("int h(int a) { int x; x = a + 1; if (x > 3) return x; return 0; }\n");
  inOrder(def(f, "h"), {"void ( __attribute__((__cps__)) h)(int *tav_ret_addr , int a )", "void **tav_env ;",
                        "if ((unsigned int )tav_ret_addr != (unsigned int )((void *)0)) {",
                        "*tav_ret_addr = x; }", "free((void *)tav_env); return; }",
                        "if ((unsigned int )tav_ret_addr != (unsigned int )((void *)0)) {",
                        "*tav_ret_addr = 0; }", "free((void *)tav_env); return;"});
}

TEST_F(EnvironmentsTest, VoidFunctionKeepsItsParameters) {
  Zop::file* f = prepared("void v(int a) { if (a) return; }\nvoid g(void) { v(1); }\n");
  inOrder(def(f, "v"), {" v)(int a )", "void **tav_env ;", "free((void *)tav_env); return;"});
  EXPECT_NE(def(f, "g").find("{ v(1);"), std::string::npos) << def(f, "g");
}

TEST_F(EnvironmentsTest, CallsPassTheResultAddress) {
  Zop::file* f = prepared(
      "__attribute__((cps)) void g(struct S *p);\n"
      "void g(struct S *p) { int x; double d; x = h(1); h(2); x = ext(3); p->f = h(4); d = h(5); }\n");
  std::string t = def(f, "g");
  // A double would receive the raw bytes of an int: a temporary of the
  // returned type takes the value, then a conversion.
  inOrder(t, {"int __zop_tmp", "h(& x, 1);", "h((int *)((void *)0), 2);", "ext(& x, 3);", "h(& p->f, 4);", "h(& __zop_tmp",
              ", 5); d = (double )__zop_tmp"});
}

TEST_F(EnvironmentsTest, PrototypesChangeWithTheirFunctions) {
  // A prototype of a function defined elsewhere changes as the definition
  // would, with or without extern (as C reads a prototype without a storage
  // class); one followed by the definition gives the definition its result
  // formal once.
  Zop::file* f = elab(std::string(kPrelude) + "int h(int a) { return a; }\n");
  for (const Zop::global* g : f->globals)
    if (auto d = Zop::dyn_cast<Zop::GVarDecl>(g); d && d->v->vname == "elsewhere") d->v->vstorage = Zop::NoStorage;
  run(f, {Tav::stageAddEnvironment});
  EXPECT_EQ(declOf(f->globals, "ext"), "extern void ( __attribute__((__cps__)) ext)(int *tav_ret_addr , int a ) ;");
  EXPECT_EQ(declOf(f->globals, "elsewhere"), "void ( __attribute__((__cps__)) elsewhere)(int *tav_ret_addr , int a ) ;");
  EXPECT_EQ(declOf(f->globals, "h"), "void ( __attribute__((__cps__)) h)(int *tav_ret_addr , int a ) ;");
  Zop::fundec* h = fun(f, "h");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->sformals.size(), 2u);
  EXPECT_EQ(h->sformals[0]->vname, "tav_ret_addr");
}

// A nested function of the kind the marking makes (no parameters) that
// reads the enclosing function's local, and a call of it.
Zop::fundec* addNested(Zop::fundec* f, Zop::varinfo* x, const std::string& name) {
  Zop::fundec* n = Zop::emptyFunction(name);
  Tav::set_cps(n->sfunvar, true);
  n->sbody->bstmts.push_back(Zop::mkStmtOneInstr(Zop::mk<Zop::Assign>(
      Zop::var(x), Zop::mk<Zop::BinOp>(Zop::PlusA, Zop::mk<Zop::Lval>(Zop::var(x)), Zop::integer(1), Zop::intType),
      Zop::unknownLoc)));
  auto& body = f->sbody->bstmts;
  body.insert(body.begin(), {Zop::mkStmt(Zop::mk<Zop::TavFun>(n, Zop::unknownLoc)),
                             Zop::mkStmtOneInstr(Zop::mk<Zop::Call>(nullptr, Zop::mk<Zop::Lval>(Zop::var(n->sfunvar)),
                                                                    std::vector<const Zop::exp*>{}, Zop::unknownLoc))});
  return n;
}

TEST_F(EnvironmentsTest, FillingMovesEveryVariableIntoTheStruct) {
  Zop::file* f = prepared("int h(int a) { int x; int y; x = a; y = x * 2; return y; }\n");
  Zop::fundec* h = fun(f, "h");
  ASSERT_NE(h, nullptr);
  Zop::fundec* n = addNested(h, h->slocals[0], "h_part");
  Zop::fundec* inner = addNested(n, h->slocals[0], "h_inner");
  run(f, {Tav::stageFillEnvironments});
  // Locals last first, then the formals, the result address among them.
  std::string t = def(f, "h");
  inOrder(t, {"h)(int *tav_ret_addr , int a )", "struct h_env *tav_env ;",
              "tav_env = (struct h_env *)malloc(sizeof(struct h_env ));", "tav_env->tav_ret_addr = tav_ret_addr;",
              "tav_env->a = a;", "h_part(tav_env);", "tav_env->x = tav_env->a;",
              "tav_env->y = tav_env->x * 2;", "if ((unsigned int )tav_env->tav_ret_addr != (unsigned int )((void *)0)) {",
              "*(tav_env->tav_ret_addr) = tav_env->y; }", "free((void *)tav_env);"});
  bool seenStruct = false;
  for (const Zop::global* g : f->globals)
    if (auto d = Zop::dyn_cast<Zop::GCompDef>(g); d && d->ci->cname == "h_env") {
      seenStruct = true;
      EXPECT_EQ(show(g), "struct h_env { int y ; int x ; int *tav_ret_addr ; int a ; };");
    }
  EXPECT_TRUE(seenStruct);
  // Each nested function reads the environment through its own formal.
  ASSERT_EQ(n->sformals.size(), 1u);
  ASSERT_EQ(inner->sformals.size(), 1u);
  EXPECT_NE(n->sformals[0], inner->sformals[0]);
  std::string nt = show(Zop::mk<Zop::GFun>(n, Zop::unknownLoc));
  inOrder(nt, {"h_part)(struct h_env *tav_env )", "h_inner)(struct h_env *tav_env )", "(tav_env->x) ++;",
               "h_inner(tav_env);", "(tav_env->x) ++;"});
}

TEST_F(EnvironmentsTest, OrdinaryFunctionsGetNoEnvironment) {
  Zop::file* f = prepared("int plain(int a) { int x; x = a; return x; }\n");
  std::string before = def(f, "plain");
  run(f, {Tav::stageFillEnvironments});
  EXPECT_EQ(def(f, "plain"), before);
  for (const Zop::global* g : f->globals) EXPECT_FALSE(Zop::isa<Zop::GCompDef>(g) && show(g).find("plain_env") != std::string::npos);
}

// With environments the stages before the marking free an environment that
// only the filling allocates: the programs of the stage tests, translated
// through each of those stages with the filling applied directly, built with
// spawns as plain calls, behave as their inputs.
TEST_F(EnvironmentsTest, ProgramsRunWithTheFillingApplied) {
  const std::string flags = "-m32 -fsanitize=address -fno-omit-frame-pointer";
  if (!GccHarness::available(flags)) GTEST_SKIP() << "gcc " << flags << " cannot build programs here";
  const std::string dir = std::string(ZOPLY_SOURCE_DIR) + "/tests/e2e/tav_stages/";
  const std::string stub = " -x c " + dir + "sequential.stub -x none";
  const std::string tmp = GccHarness::tempDir();
  // The built programs look for leaks whatever options this process ran
  // with; its own sanitizer read them at start-up already.
  struct LeakChecks {
    std::string old;
    bool had;
    LeakChecks() : had(std::getenv("ASAN_OPTIONS") != nullptr) {
      if (had) old = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
    }
    ~LeakChecks() { had ? setenv("ASAN_OPTIONS", old.c_str(), 1) : unsetenv("ASAN_OPTIONS"); }
  } leakChecks;
  for (const char* name : {"boxing", "results", "nasty", "control", "defaults", "spawns", "cps_locals"}) {
    SCOPED_TRACE(name);
    std::string src = dir + name + ".c", pre = tmp + "/" + name + ".i";
    std::string expected;
    if (std::ifstream out(dir + name + ".out"); out) {
      expected = GccHarness::slurp(dir + name + ".out");
    } else {
      std::string ref = tmp + "/" + name + ".ref";
      ASSERT_EQ(std::system(("gcc -w " + flags + " -Dtav_spawn= -I" ZOPLY_SOURCE_DIR "/runtime " + src + stub + " -o " +
                             ref)
                                .c_str()),
                0);
      ASSERT_EQ(std::system((ref + " > " + ref + ".out 2>&1").c_str()), 0);
      expected = GccHarness::slurp(ref + ".out");
    }
    ASSERT_EQ(std::system(("gcc -m32 -E -I" ZOPLY_SOURCE_DIR "/runtime " + src + " -o " + pre).c_str()), 0);
    for (int last = 4; last <= 6; ++last) {
      SCOPED_TRACE(last);
      start();
      Tav::opts.useEnvironments = true;
      Tav::opts.lastStage = last;
      Zop::opts.printLnStyle = std::nullopt;
      Zop::file* f = elab(GccHarness::slurp(pre));
      // The filling goes on with the tables of the run that stopped.
      Tav::Run tables;
      stderrOf([&] { Tav::doit(f, tables); });
      Tav::RunScope same(tables);
      run(f, {Tav::stageFillEnvironments});
      std::string out = printFile(f);
      EXPECT_NE(out.find("_env *tav_env"), std::string::npos);
      GccHarness::Result r = GccHarness::buildAndRun(std::string(name) + "_filled" + std::to_string(last),
                                                     flags + " -DETAV -Dtav_spawn=" + stub, out);
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output, expected);
    }
  }
}

}  // namespace
}  // namespace TavTest
