// Stage "Insert gotos after cps assignments": every cps call ends an
// instruction statement, and what follows it starts a new labelled
// statement reached by a goto, so that the marking can cut the function at
// exactly those places.
#include "passes/tav/internal.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/stmtwalk.h"

namespace Tav {

using namespace Zop;

namespace {

// The instructions cut after each cps call; the last piece holds what
// follows the last call (empty when the list ends with one).
std::vector<stmt*> pieces(const std::vector<const instr*>& il) {
  std::vector<stmt*> out;
  std::vector<const instr*> cur;
  for (const instr* i : il) {
    cur.push_back(i);
    auto c = dyn_cast<Call>(i);
    if (c && is_cps_exp(c->fn)) {
      out.push_back(mkStmt(mk<Instr>(std::move(cur))));
      cur.clear();
    }
  }
  out.push_back(mkStmt(mk<Instr>(std::move(cur))));
  return out;
}

// An instruction statement becomes the block of its pieces; the statement
// keeps its labels, outside the block.
void cut(stmt* s, const Instr* in) { s->skind = mk<Block>(mkBlock(compactStmts(insert_gotos(in->instrs)))); }

class insertGotos : public mynopZopVisitor {
 public:
  visitAction<globalList> vglob(const global* g) override { return onlyFunctions(g); }
  visitAction<stmt*> vstmt(stmt* s) override {
    auto in = dyn_cast<Instr>(s->skind);
    if (!in) return DoChildren;
    cut(s, in);
    return SkipChildren;
  }
};

}  // namespace

std::vector<stmt*> insert_gotos(const std::vector<const instr*>& il) {
  std::vector<stmt*> ps = pieces(il);
  // Joined from the last piece backwards, so the pc labels count up from
  // the end of the list.
  for (std::size_t k = ps.size(); k-- > 1;) add_goto(ps[k - 1], ps[k]);
  return ps;
}

void stageGotosAfterCps(Zop::file* f) {
  insertGotos v;
  Zop::visitZopFileSameGlobals(v, f);
}

void stageGotosAfterCpsIdle(Zop::file* f) {
  if (const std::vector<stmt*>* noted = run().labelledInstrs) {
    for (stmt* s : *noted)
      if (auto in = dyn_cast<Instr>(s->skind); in && !s->slabels.empty()) cut(s, in);
    return;
  }
  iterGlobals(f, [](const global* g) {
    auto fn = dyn_cast<GFun>(g);
    if (!fn) return;
    forEachStmt({fn->fd->sbody}, [](stmt* s) {
      if (auto in = dyn_cast<Instr>(s->skind); in && !s->slabels.empty()) cut(s, in);
      return true;
    });
  });
}

}  // namespace Tav
