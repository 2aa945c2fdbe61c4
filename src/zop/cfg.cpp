// Statement numbering and successor links over a lowered function body.

#include "zop/cfg.h"

#include <algorithm>

#include "errormsg.h"
#include "zop/visit.h"

namespace Zop {

// Turns a body that is already free of switches, breaks and continues into a graph over its own
// statements. computeCFGInfo first numbers the statements and empties their link lists, then
// collects the statements whose labels have their address taken, and last walks the blocks
// recursively, handing each statement the one control reaches next. The order matters: numbering
// after linking would wipe the links. The counter and the list of numbered statements are shared
// state at namespace level, so one run must end before another begins.
int sidCounter = 0;

namespace {

// The statements numbered by the running computeCFGInfo, newest last.
std::vector<stmt*> numberedStmts;

// Numbers statements in visiting order and forgets their old links.
// Expressions, instructions and types hold no statements, so they are not
// entered.
class clearVisitor : public nopZopVisitor {
 public:
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
  // The number is taken before the children are visited, so an enclosing statement has a lower sid
  // than those nested in it. Old links must go because link only adds to the lists.
  visitAction<stmt*> vstmt(stmt* s) override {
    s->sid = sidCounter++;
    numberedStmts.push_back(s);
    s->ssuccs.clear();
    s->spreds.clear();
    return DoChildren;
  }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }
};

class addrOfLabelFinder : public nopZopVisitor {
 public:
  explicit addrOfLabelFinder(std::vector<stmt*>& found) : found_(found) {}
  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto a = dyn_cast<AddrOfLabel>(e)) {
      // Kept oldest first here; the caller reverses to put the last found
      // in front.
      found_.push_back(*a->target);
      return SkipChildren;
    }
    return DoChildren;
  }

 private:
  std::vector<stmt*>& found_;
};

bool contains(const std::vector<stmt*>& l, const stmt* s) {
  return std::find(l.begin(), l.end(), s) != l.end();
}

[[noreturn]] void refuse(const char* why) { throw Errormsg::Failure(why); }

// The first statement of a block, or the fall-through when it is empty.
stmt* firstOr(const block* b, stmt* ft) { return b->bstmts.empty() ? ft : b->bstmts.front(); }

}  // namespace

int new_sid() { return sidCounter++; }

// Putting new links in front makes the order of calls visible: linking s to T and then to F leaves
// ssuccs as F, T. A repeated link changes nothing.
void link(stmt* a, stmt* b) {
  if (!contains(a->ssuccs, b)) a->ssuccs.insert(a->ssuccs.begin(), b);
  if (!contains(b->spreds, a)) b->spreds.insert(b->spreds.begin(), a);
}

void trylink(stmt* a, stmt* b) {
  if (b) link(a, b);
}

void succpred_block(block* b, stmt* fallthrough, const std::vector<stmt*>& rlabels) {
  const std::vector<stmt*>& ss = b->bstmts;
  for (std::size_t i = 0; i < ss.size(); ++i)
    succpred_stmt(ss[i], i + 1 < ss.size() ? ss[i + 1] : fallthrough, rlabels);
}

void succpred_stmt(stmt* s, stmt* fallthrough, const std::vector<stmt*>& rlabels) {
  const stmtkind* k = s->skind;
  switch (k->kind) {
    case stmtkind::Instr:
      trylink(s, fallthrough);
      break;
    case stmtkind::Return:
      break;
    case stmtkind::Goto:
      link(s, *cast<Goto>(k)->target);
      break;
    case stmtkind::ComputedGoto:
      for (stmt* t : rlabels) link(s, t);
      break;
    case stmtkind::If: {
      auto i = cast<If>(k);
      // With a then block holding only instruction A, an empty else and fall-through F, s gets
      // successors F, A and F gets predecessors s, A. If both blocks are empty, F is linked once.
      trylink(s, firstOr(i->thenBlock, fallthrough));
      succpred_block(i->thenBlock, fallthrough, rlabels);
      trylink(s, firstOr(i->elseBlock, fallthrough));
      succpred_block(i->elseBlock, fallthrough, rlabels);
      break;
    }
    case stmtkind::Loop: {
      auto l = cast<Loop>(k);
      if (l->body->bstmts.empty()) refuse("computeCFGInfo: empty loop");
      stmt* top = l->body->bstmts.front();
      link(s, top);
      // The body falls through to its own first statement, which forms the back edge. The loop's
      // own fall-through is not linked, so leaving takes a goto or a return.
      succpred_block(l->body, top, rlabels);
      break;
    }
    case stmtkind::Block: {
      auto b = cast<Block>(k);
      trylink(s, firstOr(b->b, fallthrough));
      succpred_block(b->b, fallthrough, rlabels);
      break;
    }
    case stmtkind::Break:
    case stmtkind::Continue:
    case stmtkind::Switch:
      refuse(
          "computeCFGInfo: cannot be called on functions with break, continue or switch "
          "statements. Use prepareCFG first to remove them.");
    case stmtkind::TryFinally:
    case stmtkind::TryExcept:
      refuse("computeCFGInfo: structured exception handling not implemented");
    case stmtkind::TavSpawn:
    case stmtkind::TavFun:
      refuse("computeCFGInfo: TAV constructs handling not implemented");
  }
}

std::vector<stmt*> findAddrOfLabelStmts(block* b) {
  std::vector<stmt*> found;
  addrOfLabelFinder finder(found);
  visitZopBlock(finder, b);
  std::reverse(found.begin(), found.end());
  return found;
}

void computeCFGInfo(fundec* f, bool global) {
  if (!global) sidCounter = 0;
  numberedStmts.clear();
  clearVisitor numberer;
  visitZopBlock(numberer, f->sbody);
  // One more than the highest sid given here, not a count when global numbering continues from
  // earlier functions.
  f->smaxsid = sidCounter;
  std::vector<stmt*> rlabels = findAddrOfLabelStmts(f->sbody);
  try {
    succpred_block(f->sbody, nullptr, rlabels);
  } catch (...) {
    // On failure sstmts keeps its former value, but the new numbers, smaxsid and links made so far
    // stay.
    numberedStmts.clear();
    throw;
  }
  f->sstmts = std::move(numberedStmts);
  numberedStmts.clear();
}

}  // namespace Zop
