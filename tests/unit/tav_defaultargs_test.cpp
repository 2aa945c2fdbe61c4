// Default arguments of the blocking primitives (the full table is the
// golden file tests/golden/tav/default_args.c).
#include "tav_fixture.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "zop/state.h"

namespace {

using namespace Zop;
using TavTest::TavFixture;

// Tests the stage that completes calls of blocking primitives with the arguments they leave out.
// callsAfter elaborates a source, runs the stage and returns the calls found in function m as
// text, so each source must define m. One test builds its call by hand and looks at the tree
// instead.
class TavDefaultArgs : public TavFixture {
 protected:
  // The calls of function m after the stage, each printed.
  std::vector<std::string> callsAfter(const std::string& src) {
    Zop::file* f = elab(src);
    Tav::stageDefaultArgs(f);
    std::vector<std::string> out;
    for (stmt* s : statements(fun(f, "m")))
      if (auto i = dyn_cast<Instr>(s->skind))
        for (const instr* in : i->instrs)
          if (isa<Call>(in)) out.push_back(squeeze(Pretty::sprint(1000, dn_instr(in))));
    return out;
  }
  const std::string decls =
      "typedef struct tav_condvar tav_condvar;\n"
      "int tav_sleep(int s, int u, tav_condvar *c);\n";
};

TEST_F(TavDefaultArgs, OnlyCallsOfThoseNamesAreCompleted) {
  // Only the first call changes: tav_sleep(1) gains 0 and a null condvar pointer. The last one
  // goes through a pointer variable, so it stays as written although the variable has a
  // primitive's name.
  EXPECT_EQ(callsAfter(decls +
                       "int (*fp)(int, ...);\n"
                       "int sleep2(int);\n"
                       "void m(void) {\n"
                       "  int r = tav_sleep(1);\n"
                       "  fp(1);\n"
                       "  sleep2(1);\n"
                       "  { int (*tav_io_wait)(int, int, ...) = 0; tav_io_wait(0, 1); }\n"
                       "}\n"),
            (std::vector<std::string>{"tmp = tav_sleep(1, 0, (tav_condvar *)((void *)0));", "(*fp)(1);", "sleep2(1);",
                                      "(*tav_io_wait)(0, 1);"}));
}

TEST_F(TavDefaultArgs, ALocalNamedLikeThePrimitiveIsCompleted) {
  // C has no local of function type; the variable is made by hand.
  Zop::file* f = elab(decls + "void m(void) { }\n");
  fundec* m = fun(f, "m");
  // The type has no parameter list, so the call with a single argument below does not contradict
  // it.
  varinfo* local = makeLocalVar(m, "tav_sleep", mk<TFun>(intType, std::nullopt, false));
  m->sbody->bstmts.insert(m->sbody->bstmts.begin(),
                          mkStmtOneInstr(mk<Call>(nullptr, mk<Lval>(var(local)), std::vector<const exp*>{zeroExp},
                                                  unknownLoc)));
  Tav::stageDefaultArgs(f);
  auto c = cast<Call>(cast<Instr>(m->sbody->bstmts[0]->skind)->instrs[0]);
  // The callee must still be the local variable; the declared function of that name does not
  // replace it.
  EXPECT_TRUE(equal(c->fn, mk<Lval>(var(local))));
  // One argument was given and two were added.
  EXPECT_EQ(c->args.size(), 3u);
}

TEST_F(TavDefaultArgs, LibraryNamesAreLookedUpOnlyWhenNeeded) {
  // No call needs a default: neither tav_condvar nor tav_sleep is needed.
  EXPECT_EQ(callsAfter("void tav_wait(void *c);\nvoid m(void *c) { tav_wait(c); }\n"),
            (std::vector<std::string>{"tav_wait(c);"}));
  // The missing third argument is a null pointer to tav_condvar, so the typedef is looked up, and
  // this source lacks it.
  EXPECT_EQ(abortOf([&] { callsAfter("int tav_sleep();\nvoid m(void) { tav_sleep(1); }\n"); }),
            "Bug: typeinfo not found for: tav_condvar");
  // Completing tav_wait looks up tav_sleep, which this source does not declare.
  EXPECT_EQ(abortOf([&] { callsAfter("void tav_wait();\nvoid m(void *c) { tav_wait(c, 1); }\n"); }),
            "Bug: function not found: tav_sleep");
}

}  // namespace
