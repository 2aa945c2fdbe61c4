#pragma once
// Tests of the late stages of the thread translation (conversion, type
// cleaning, percolation, identity removal, cfg dump) on elaborated C. The
// code the marking would deliver is made here by hand for straight-line cps
// code: nested functions without free variables are lifted to the top level
// and the chains of cps calls at the end of each cps function are flagged.
// Programs built from the result link with the -m32 run-time library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "elab_fixture.h"
#include "frontend/cabs2zop.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "gcc_harness.h"
#include "zop/makers.h"
#include "zop/typequery.h"

namespace TavConvTest {

using namespace Zop;

// What translated programs see of the run-time header (without its
// "#define main tav_main": the programs below name tav_main themselves).
inline const char* prelude = R"(
struct tav_continuation;
typedef struct tav_continuation *tav_function(struct tav_continuation *);
void *tav_alloc(struct tav_continuation **k, int size);
void *tav_dealloc(struct tav_continuation *k, int size);
struct tav_continuation *tav_continuation_push(struct tav_continuation *k, tav_function *f);
void tav_continuation_patch(struct tav_continuation *k, unsigned int size, void *value);
void tav_prim_spawn(struct tav_continuation *k, struct tav_continuation *context);
extern __attribute__((cps)) void tav_yield(void);
struct tav_continuation *tav_self(void) __attribute__((tav_need_cont));
int printf(const char *format, ...);
)";

class TavConv : public ElabTest::ElabFixture {
 protected:
  Zop::file* make(const std::string& src, bool withPrelude = true) {
    // Each file starts a fresh run, so that one test may translate several.
    start();
    aborts = 0;
    Cabs::file p{"t.c", parse((withPrelude ? std::string(prelude) : std::string()) + src)};
    Zop::file* f = Cabs2zop::convFile(p);
    EXPECT_FALSE(Errormsg::state.hadErrors) << src;
    return f;
  }

  static void clean(Zop::file* f) {
    Tav::cleanFile(f);
  }

  static bool cpsFunction(const fundec* fd) {
    return isa<TFun>(unrollType(fd->sfunvar->vtype)) && Tav::isCpsType(fd->sfunvar->vtype);
  }

  static bool cpsCall(const instr* i) {
    auto c = dyn_cast<Call>(i);
    return c && Tav::is_cps_exp(c->fn);
  }

  // Every statement of a body in order, a statement before those inside it,
  // not entering nested functions.
  static std::vector<stmt*> statements(block* b) {
    std::vector<stmt*> out;
    std::vector<stmt*> work(b->bstmts.rbegin(), b->bstmts.rend());
    while (!work.empty()) {
      stmt* s = work.back();
      work.pop_back();
      out.push_back(s);
      if (auto k = dyn_cast<Block>(s->skind))
        for (auto it = k->b->bstmts.rbegin(); it != k->b->bstmts.rend(); ++it) work.push_back(*it);
    }
    return out;
  }

  // Nested functions move to the top level, each declared and defined just
  // before the function that held it (they must use nothing of it).
  static void liftNested(Zop::file* f) {
    std::vector<const global*> out;
    for (const global* g : f->globals) {
      if (auto gf = dyn_cast<GFun>(g)) {
        for (stmt* s : statements(gf->fd->sbody)) {
          if (auto tf = dyn_cast<TavFun>(s->skind)) {
            out.push_back(mk<GVarDecl>(tf->fd->sfunvar, unknownLoc));
            out.push_back(mk<GFun>(tf->fd, unknownLoc));
            s->skind = mk<Instr>();
          }
        }
      }
      out.push_back(g);
    }
    f->globals = std::move(out);
  }

  // The flags of the marking for cps functions whose cps calls all stand at
  // the end, before the return: one statement per instruction, the cps
  // calls and every return flagged.
  static void flagChains(Zop::file* f) {
    for (const global* g : f->globals) {
      auto gf = dyn_cast<GFun>(g);
      if (!gf || !cpsFunction(gf->fd)) continue;
      for (stmt* s : statements(gf->fd->sbody)) {
        if (isa<Return>(s->skind)) s->scps = true;
        auto in = dyn_cast<Instr>(s->skind);
        if (!in || in->instrs.empty()) continue;
        bool any = false;
        for (const instr* i : in->instrs) any = any || cpsCall(i);
        if (!any) continue;
        std::vector<stmt*> parts;
        for (const instr* i : in->instrs) {
          stmt* p = mkStmtOneInstr(i);
          p->scps = cpsCall(i);
          parts.push_back(p);
        }
        s->skind = mk<Block>(mkBlock(std::move(parts)));
      }
    }
  }

  static void prepare(Zop::file* f) {
    clean(f);
    liftNested(f);
    flagChains(f);
  }

  static void convert(Zop::file* f) {
    Tav::stageCpsConversion(f);
    clean(f);
    Tav::stageCleanCpsTypes(f);
    clean(f);
  }

  // The -m32 run-time library next to the zoply binary of this build.
  static std::string runtimeLib() {
    const char* z = std::getenv("ZOPLY");
    if (!z) return "";
    std::string p(z);
    p = p.substr(0, p.rfind('/')) + "/runtime/libtavrt_m32.a";
    return std::system(("test -f " + p).c_str()) == 0 ? p : "";
  }

  // Builds the printed file with the library and runs it: status -1 when it
  // did not build (output: the compiler's messages), else the exit status
  // and the program's standard output.
  static GccHarness::Result run(const std::string& tag, Zop::file* f) {
    std::string base = GccHarness::tempDir() + "/" + tag;
    {
      std::ofstream out(base + ".c");
      out << printFile(f);
    }
    // A library of a sanitizer build needs the sanitizers' run-time too.
    std::string lib = runtimeLib();
    bool sanitized = std::system(("nm " + lib + " 2>/dev/null | grep -q __asan_").c_str()) == 0;
    std::string cc = "gcc -m32 -w " + std::string(sanitized ? "-fsanitize=address,undefined " : "") + base + ".c " +
                     lib + " -pthread -o " + base + ".bin > " + base + ".log 2>&1";
    if (std::system(cc.c_str()) != 0) return {-1, GccHarness::slurp(base + ".log") + printFile(f)};
    int rc = std::system((base + ".bin > " + base + ".out 2>" + base + ".err").c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -2, GccHarness::slurp(base + ".out")};
  }
};

#define TAV_NEEDS_RUNTIME()                                                                   \
  do {                                                                                        \
    if (!GccHarness::available("-m32")) GTEST_SKIP() << "gcc -m32 cannot build programs here"; \
    if (runtimeLib().empty()) GTEST_SKIP() << "no -m32 run-time library in this build";       \
  } while (0)

}  // namespace TavConvTest
