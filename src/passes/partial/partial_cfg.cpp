// The two whole-file rewrites that prepare a file for control-flow graphs.
#include <algorithm>

#include "passes/partial/partial.h"
#include "zop/makers.h"
#include "zop/visit.h"

namespace Partial {

using namespace Zop;

// Splits instruction statements that hold calls and renumbers variables, each in its own visitor
// walk over the whole file, changing statements and variables in place. The two rewrites share no
// state.
bool contains_call(const std::vector<const instr*>& il) {
  return std::any_of(il.begin(), il.end(), [](const instr* i) { return i->kind == instr::Call; });
}

namespace {

// Only statements matter: declarations, expressions and types are not
// entered.
class callBBVisitor : public nopZopVisitor {
 public:
  visitAction<varinfo*> vvdec(varinfo*) override { return SkipChildren; }
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }
  visitAction<const lval*> vlval(const lval*) override { return SkipChildren; }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }

  visitAction<stmt*> vstmt(stmt* s) override {
    auto in = dyn_cast<Instr>(s->skind);
    if (!in || !contains_call(in->instrs)) return DoChildren;
    // For example, {x = 1; f(); y = 2;} becomes a block of three statements with one instruction
    // each, in the same order. A statement holding just one call is wrapped too, in a block of
    // one.
    return ChangeVisitPost(s, [](stmt* r) {
      std::vector<stmt*> one;
      for (const instr* i : cast<Instr>(r->skind)->instrs) one.push_back(mkStmtOneInstr(i));
      r->skind = mk<Block>(mkBlock(std::move(one)));
      return r;
    });
  }
};

class vidVisitor : public nopZopVisitor {
 public:
  int count = 0;
  visitAction<varinfo*> vvdec(varinfo* v) override {
    // After three declarations numbered 0, 1 and 2, count is 3, the first unused id.
    v->vid = count++;
    return SkipChildren;
  }
};

}  // namespace

void calls_end_basic_blocks(file* f) {
  callBBVisitor vis;
  visitZopFileSameGlobals(vis, f);
}

void globally_unique_vids(file* f) {
  vidVisitor vis;
  visitZopFileSameGlobals(vis, f);
  // The maximum keeps the counter from moving back: with count 3, a counter at 10 stays at 10,
  // while one at 2 rises to 3.
  nextVID = std::max(nextVID, vis.count);
}

}  // namespace Partial
