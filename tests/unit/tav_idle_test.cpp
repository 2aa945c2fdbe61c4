// Stages that a file gives nothing to change skip their walks. On files
// where some stage does act (without any cps function, so that the others
// are skipped around it), and on one where none does, the translation prints
// exactly what the road without skipping prints.
#include "tav_fixture.h"
#include "passes/rmtmps.h"
#include "trace.h"

namespace {

using TavTest::TavFixture;

class TavIdle : public TavFixture {
 protected:
  struct Run {
    std::string out, err;
    int idle = 0;  // stages skipped
  };

  // The whole translation of src from a fresh start, printed.
  Run translate(const std::string& src, bool skip, bool etav, bool keepUnused, bool msvc) {
    start();
    Zop::opts.msvcMode = msvc;
    Tav::opts.useEnvironments = etav;
    Tav::opts.skipIdleStages = skip;
    Rmtmps::opts.keepUnused = keepUnused;
    Trace::traceAddSys("tav");
    Run r;
    std::string log = stderrOf([&] {
      try {
        Zop::file* f = elab(src);
        Tav::doit(f);
        r.out = printFile(f);
      } catch (const Errormsg::Error&) {
        r.out = "aborted";
      }
    });
    Trace::init();
    // The trace without its own lines: what the run reports.
    std::size_t from = 0;
    for (std::size_t nl; (nl = log.find('\n', from)) != std::string::npos; from = nl + 1) {
      std::string line = log.substr(from, nl - from + 1);
      if (line.find("has nothing to do") != std::string::npos) r.idle++;
      if (line.find("Error") != std::string::npos || line.find("Bug") != std::string::npos ||
          line.find("Unimplemented") != std::string::npos || line.find("Warning") != std::string::npos)
        r.err += line;
    }
    return r;
  }
};

TEST_F(TavIdle, SkippingChangesNoOutput) {
  struct Case {
    const char* what;
    const char* src;
    const char* shows;  // in what the run prints: the stage did act
    bool etav = false, keepUnused = false, msvc = false;
  } cases[] = {
      {"no stage acts but the lifting's prototypes and the cuts of labelled instructions",
       "int g;\nint f(int x) { L: x++; if (x < 3) goto L;\n"
       "  switch (x) { case 1: x = 2; break; default: x = 3; }\n  return x; }\n",
       "int f(int x ) ;\n#line 2\nint f(int x ) ;\n"},
      {"the declarations of malloc and free stay", "int main(void) { return 0; }\n", "void free(void *ptr ) ;", false,
       true},
      {"with environments", "int main(void) { int a[2]; a[0] = 1; return a[0]; }\n", "void *malloc(unsigned int size ) ;",
       true, true},
      {"default arguments of a primitive declared by the program",
       "typedef int tav_condvar;\nint tav_sleep();\nvoid f(void) { tav_sleep(1); tav_sleep(1, 2); }\n",
       "tav_sleep(1, 0, (tav_condvar *)((void *)0));"},
      {"default arguments of a primitive declared in a function",
       "typedef int tav_condvar;\nvoid f(void) { extern int tav_io_wait(); tav_io_wait(0, 1); }\n",
       "tav_io_wait(0, 1, (tav_condvar *)((void *)0));"},
      {"a nested function sharing a variable is lifted",
       "int f(int a) { int x = a; int g(void) { return x + 1; } return g(); }\n", "int g(int *x__ref ) ;"},
      {"a local only a nested function uses moves into it",
       "void h(int (*)(void));\nvoid f(void) { int x; int g(void) { x = 1; return x; } h(g); }\n",
       "int g(void) \n  { \n    int x ;"},
      {"a try statement is refused", "void f(int x) { __try { x = 1; } __finally { x = 2; } }\n",
       "try/except/finally not supported by TAV", false, false, true},
      {"a primitive that needs the continuation, outside cps functions",
       "struct tav_continuation { int x; };\nvoid prim(int) __attribute__((tav_need_cont));\n"
       "void f(void) { prim(1); }\n", "prim((struct tav_continuation *)0, 1);"},
      {"a cps mark on a pointer type, with no cps function",
       "typedef void tav_function(void);\nstruct s { void (__attribute__((cps)) *fp)(void); } v;\n",
       "tav_function *fp ;"},
  };
  for (const Case& c : cases) {
    Run full = translate(c.src, false, c.etav, c.keepUnused, c.msvc);
    Run skipping = translate(c.src, true, c.etav, c.keepUnused, c.msvc);
    EXPECT_EQ(skipping.out, full.out) << c.what;
    EXPECT_EQ(skipping.err, full.err) << c.what;
    EXPECT_EQ(full.idle, 0) << c.what;
    EXPECT_GT(skipping.idle, 0) << c.what;
    EXPECT_NE((full.out + full.err).find(c.shows), std::string::npos) << c.what << ":\n" << full.out << full.err;
  }
}

}  // namespace
