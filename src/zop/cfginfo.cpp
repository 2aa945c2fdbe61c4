// Statement numbering and successor links over a lowered function body.

#include "zop/cfginfo.h"

#include <algorithm>

#include "errormsg.h"
#include "zop/visit.h"

namespace Zop {

int sidCounter = 0;

namespace {

// Numbers statements in visiting order and forgets their old links.
// Expressions, instructions and types hold no statements, so they are not
// entered. One numbering is one object: the statements it numbered are its
// own, so nothing is left over for the next function.
class clearVisitor : public nopZopVisitor {
 public:
  // The statements numbered so far, in numbering order.
  std::vector<stmt*> numberedStmts;

  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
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

void link(stmt* a, stmt* b) {
  if (!contains(a->ssuccs, b)) a->ssuccs.insert(a->ssuccs.begin(), b);
  if (!contains(b->spreds, a)) b->spreds.insert(b->spreds.begin(), a);
}

void trylink(stmt* a, stmt* b) {
  if (b) link(a, b);
}

namespace {

// The pending work of a successor walk: the statements of a block from
// index i on, or (b == nullptr) one link to make. An explicit stack keeps
// nesting and else-if chains off the call stack; the links come out in the
// order the walk by recursion made them.
struct succTask {
  block* b;
  std::size_t i;
  stmt* fallthrough;
  stmt* from;
  stmt* to;
};

template <class Linker>
void succOne(Linker& lk, stmt* s, stmt* fallthrough, const std::vector<stmt*>& rlabels,
             std::vector<succTask>& todo) {
  const stmtkind* k = s->skind;
  switch (k->kind) {
    case stmtkind::Instr:
      lk.trylink(s, fallthrough);
      break;
    case stmtkind::Return:
      break;
    case stmtkind::Goto:
      lk.link(s, *cast<Goto>(k)->target);
      break;
    case stmtkind::ComputedGoto:
      for (stmt* t : rlabels) lk.link(s, t);
      break;
    case stmtkind::If: {
      auto i = cast<If>(k);
      lk.trylink(s, firstOr(i->thenBlock, fallthrough));
      todo.push_back({i->elseBlock, 0, fallthrough, nullptr, nullptr});
      todo.push_back({nullptr, 0, nullptr, s, firstOr(i->elseBlock, fallthrough)});
      todo.push_back({i->thenBlock, 0, fallthrough, nullptr, nullptr});
      break;
    }
    case stmtkind::Loop: {
      auto l = cast<Loop>(k);
      if (l->body->bstmts.empty()) refuse("computeCFGInfo: empty loop");
      stmt* top = l->body->bstmts.front();
      lk.link(s, top);
      todo.push_back({l->body, 0, top, nullptr, nullptr});
      break;
    }
    case stmtkind::Block: {
      auto b = cast<Block>(k);
      lk.trylink(s, firstOr(b->b, fallthrough));
      todo.push_back({b->b, 0, fallthrough, nullptr, nullptr});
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

template <class Linker>
void succDrain(Linker& lk, const std::vector<stmt*>& rlabels, std::vector<succTask>& todo) {
  while (!todo.empty()) {
    succTask& t = todo.back();
    if (!t.b) {
      stmt* a = t.from;
      stmt* b = t.to;
      todo.pop_back();
      lk.trylink(a, b);
      continue;
    }
    const std::vector<stmt*>& ss = t.b->bstmts;
    if (t.i == ss.size()) {
      todo.pop_back();
      continue;
    }
    std::size_t i = t.i++;
    stmt* ft = i + 1 < ss.size() ? ss[i + 1] : t.fallthrough;
    succOne(lk, ss[i], ft, rlabels, todo);
  }
}

// The public helpers link one at a time, through link itself.
struct directLinker {
  void link(stmt* a, stmt* b) { Zop::link(a, b); }
  void trylink(stmt* a, stmt* b) { Zop::trylink(a, b); }
};

}  // namespace

void succpred_block(block* b, stmt* fallthrough, const std::vector<stmt*>& rlabels) {
  directLinker lk;
  std::vector<succTask> todo{{b, 0, fallthrough, nullptr, nullptr}};
  succDrain(lk, rlabels, todo);
}

void succpred_stmt(stmt* s, stmt* fallthrough, const std::vector<stmt*>& rlabels) {
  directLinker lk;
  std::vector<succTask> todo;
  succOne(lk, s, fallthrough, rlabels, todo);
  succDrain(lk, rlabels, todo);
}

// ---------------------------------------------------------------------------
// Linking a whole graph in linear time

std::size_t linkBuilder::pairHash::operator()(const std::pair<const stmt*, const stmt*>& p) const {
  std::size_t h = std::hash<const stmt*>()(p.first);
  return h ^ (std::hash<const stmt*>()(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

bool linkBuilder::add(std::vector<stmt*>& l, const stmt* owner, stmt* x, edgeSet& edges) {
  // Short lists (nearly all of them) are searched; a long one is indexed
  // once it gets long, and from then on every element it gains as well.
  if (l.size() < indexFrom) {
    if (std::find(l.begin(), l.end(), x) != l.end()) return false;
    l.push_back(x);
    if (l.size() == indexFrom)
      for (const stmt* y : l) edges.insert({owner, y});
    return true;
  }
  if (!edges.insert({owner, x}).second) return false;
  l.push_back(x);
  return true;
}

void linkBuilder::link(stmt* a, stmt* b) {
  add(a->ssuccs, a, b, succEdges_);
  add(b->spreds, b, a, predEdges_);
}

void linkBuilder::finish(const std::vector<stmt*>& nodes) {
  for (stmt* s : nodes) {
    std::reverse(s->ssuccs.begin(), s->ssuccs.end());
    std::reverse(s->spreds.begin(), s->spreds.end());
  }
  succEdges_.clear();
  predEdges_.clear();
}

std::vector<stmt*> findAddrOfLabelStmts(block* b) {
  std::vector<stmt*> found;
  // Without a label address anywhere there is nothing to find; the walk
  // over every expression and type is most of a graph's cost, and the
  // thread translation rebuilds graphs at every repair.
  if (labelAddressesMade == 0) return found;
  addrOfLabelFinder finder(found);
  visitZopBlock(finder, b);
  std::reverse(found.begin(), found.end());
  return found;
}

void computeCFGInfo(fundec* f, bool global) {
  if (!global) sidCounter = 0;
  clearVisitor numberer;
  visitZopBlock(numberer, f->sbody);
  std::vector<stmt*>& numberedStmts = numberer.numberedStmts;
  f->smaxsid = sidCounter;
  std::vector<stmt*> rlabels = findAddrOfLabelStmts(f->sbody);
  linkBuilder lk;
  std::vector<succTask> todo{{f->sbody, 0, nullptr, nullptr, nullptr}};
  try {
    succDrain(lk, rlabels, todo);
  } catch (...) {
    lk.finish(numberedStmts);
    throw;
  }
  lk.finish(numberedStmts);
  f->sstmts = std::move(numberedStmts);
}

}  // namespace Zop
