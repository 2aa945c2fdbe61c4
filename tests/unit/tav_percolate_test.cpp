// Percolating locals into the one nested function that uses them.
#include <algorithm>

#include "tav_conv_fixture.h"
#include "trace.h"

namespace TavConvTest {
namespace {

using namespace Zop;

class TavPercolate : public TavConv {
 protected:
  // The functions of the file by name, nested ones included.
  static fundec* function(Zop::file* f, const std::string& name) {
    for (const global* g : f->globals) {
      auto gf = dyn_cast<GFun>(g);
      if (!gf) continue;
      if (gf->fd->sfunvar->vname == name) return gf->fd;
      for (stmt* s : statements(gf->fd->sbody))
        if (auto tf = dyn_cast<TavFun>(s->skind); tf && tf->fd->sfunvar->vname == name) return tf->fd;
    }
    ADD_FAILURE() << "no function " << name;
    return nullptr;
  }

  static std::vector<std::string> locals(fundec* fd) {
    std::vector<std::string> r;
    for (varinfo* v : fd->slocals) r.push_back(v->vname);
    return r;
  }
};

using Names = std::vector<std::string>;

TEST_F(TavPercolate, LocalsMoveOnlyIntoTheirOneUser) {
  Zop::file* f = make(R"(
__attribute__((cps)) void f(int p);
void f(int p) {
  int only; int both; int shared; int own; int unused;
  both = 1; own = 2;
  void n1(void) { only = 1; both = 2; p = 3; printf("%d %d %d", only, both, p); return; }
  void n2(void) { shared = 4; return; }
  void n3(void) { printf("%d", shared); return; }
  n1(); n2(); n3();
  return;
}
)");
  std::string traced = stderrOf([&] {
    Trace::traceAddSys("tav");
    Tav::percolateLocals(f);
  });
  EXPECT_EQ(locals(function(f, "f")), (Names{"both", "shared", "own", "unused"}));
  EXPECT_EQ(locals(function(f, "n1")), (Names{"only"}));
  EXPECT_EQ(locals(function(f, "n2")), Names{});
  EXPECT_TRUE(function(f, "f")->sformals.size() == 1);  // formals never move
  EXPECT_NE(traced.find("only optimized"), std::string::npos) << traced;
  EXPECT_NE(traced.find("own optimized"), std::string::npos) << traced;  // traced, but stays
  EXPECT_EQ(traced.find("unused"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("both optimized"), std::string::npos) << traced;
}

// A function that can call itself again would start each call with a fresh
// local, losing what the previous turn left in it: the local stays outside,
// so that it travels as a parameter.
TEST_F(TavPercolate, NoLocalMovesIntoAFunctionThatReentersItself) {
  Zop::file* f = make(R"(
__attribute__((cps)) void f(void);
void f(void) {
  int carried; int ring; int plain;
  void again(int n) { carried = carried + n; if (n > 0) again(n - 1); return; }
  void ping(int n);
  void pong(int n) { if (n > 0) ping(n - 1); return; }
  void ping(int n) { ring = ring + n; pong(n); return; }
  void once(void) { plain = 1; printf("%d", plain); return; }
  again(3); ping(2); once();
  return;
}
)");
  Tav::percolateLocals(f);
  EXPECT_EQ(locals(function(f, "f")), (Names{"carried", "ring"}));
  EXPECT_EQ(locals(function(f, "once")), (Names{"plain"}));
}

}  // namespace
}  // namespace TavConvTest
