// Chunks: code built bottom-up in execution order. Instructions stay pending
// as long as possible so that consecutive assignments and calls end up in one
// instruction statement.
//
// Long straight-line code is built one statement at a time, so nothing here
// may cost more than the new piece: pending instructions are appended to a
// vector, joining moves the first chunk's vectors, and the joined statement
// list is compacted only where the two lists meet (a chunk built by these
// operations is compacted already, which its flag records).

#include "frontend/cabs2zop/elab.h"
#include "zop/stmtwalk.h"

namespace Cabs2zop {

using namespace Zop;

chunk emptyChunk() {
  chunk c;
  c.compacted = true;
  return c;
}

chunk skipChunk() { return emptyChunk(); }

bool isEmpty(const chunk& c) { return c.stmts.empty() && c.postins.empty(); }
bool isNotEmpty(const chunk& c) { return !isEmpty(c); }

chunk i2c(const instr* i) {
  chunk c = emptyChunk();
  c.postins.push_back(i);
  return c;
}

chunk s2c(stmt* s) {
  chunk c;
  c.stmts.push_back(s);
  // A label-free block without attributes would be flattened by compaction.
  auto b = dyn_cast<Block>(s->skind);
  c.compacted = !(b && s->slabels.empty() && b->b->battrs.empty());
  return c;
}

chunk appendInstr(chunk c, const instr* i) {
  c.postins.push_back(i);
  return c;
}

// Whether compaction would give the list back as it is: no block that it
// flattens, no instruction statement that it merges into the one before.
// Most lists of one piece of code are so, and compaction copies even them.
static bool alreadyCompact(const std::vector<stmt*>& stmts) {
  const stmt* before = nullptr;  // the instruction statement just before, if any
  for (const stmt* s : stmts) {
    if (auto in = dyn_cast<Instr>(s->skind)) {
      if (before && s->slabels.empty() && (in->instrs.empty() || s->scps == before->scps)) return false;
      before = s;
      continue;
    }
    if (auto b = dyn_cast<Block>(s->skind); b && s->slabels.empty() && b->b->battrs.empty()) return false;
    before = nullptr;
  }
  return true;
}

static void compactInPlace(chunk& c) {
  if (!c.compacted) {
    if (!alreadyCompact(c.stmts)) c.stmts = compactStmts(c.stmts);
    c.compacted = true;
  }
}

// Places the pending instructions after the statements: into the last
// statement when it is an instruction statement (in place), else into a new
// one. The list stays compacted.
static void placePostIns(chunk& c) {
  if (c.postins.empty()) return;
  if (!c.stmts.empty()) {
    stmt* last = c.stmts.back();
    if (auto in = dyn_cast<Instr>(last->skind)) {
      std::vector<const instr*> all;
      all.reserve(in->instrs.size() + c.postins.size());
      all.insert(all.end(), in->instrs.begin(), in->instrs.end());
      all.insert(all.end(), c.postins.begin(), c.postins.end());
      last->skind = mk<Instr>(std::move(all));
      c.postins.clear();
      return;
    }
  }
  c.stmts.push_back(mkStmt(mk<Instr>(std::move(c.postins))));
  c.postins.clear();
}

// Whether compaction would merge s into the run that `first` heads.
static bool mergesInto(const stmt* first, const stmt* s) {
  auto in = dyn_cast<Instr>(s->skind);
  return in && isa<Instr>(first->skind) && s->slabels.empty() && (in->instrs.empty() || s->scps == first->scps);
}

std::vector<stmt*> pushPostIns(chunk c) {
  compactInPlace(c);
  placePostIns(c);
  return std::move(c.stmts);
}

chunk concat(chunk c1, chunk c2) {
  // Most expressions join code to no code: the second chunk is the result
  // as it is (compacted, as a join leaves it), with no list copied.
  if (c1.stmts.empty() && c1.postins.empty() && c1.cases.empty()) {
    if (c2.stmts.empty())
      c2.compacted = c1.compacted;
    else
      compactInPlace(c2);
    return c2;
  }
  c1.cases.insert(c1.cases.end(), c2.cases.begin(), c2.cases.end());
  if (c2.stmts.empty()) {
    // Nothing to place the first chunk's instructions in front of: they stay
    // pending with the second's, and end up in the same statement later.
    c1.postins.insert(c1.postins.end(), c2.postins.begin(), c2.postins.end());
    return c1;
  }
  compactInPlace(c1);
  compactInPlace(c2);
  // The first chunk's pending instructions go into its last statement when
  // that is an instruction statement; they are left pending until the
  // statement is sealed, since rebuilding it for every joined chunk would
  // copy it each time and a body of many small blocks would cost quadratic
  // time and memory.
  if (c1.stmts.empty() || !isa<Instr>(c1.stmts.back()->skind)) placePostIns(c1);
  std::size_t i = 0;
  if (!c1.stmts.empty()) {
    stmt* first = c1.stmts.back();
    std::vector<const instr*> gathered = std::move(c1.postins);
    c1.postins.clear();
    while (i < c2.stmts.size() && mergesInto(first, c2.stmts[i])) {
      auto& more = cast<Instr>(c2.stmts[i]->skind)->instrs;
      gathered.insert(gathered.end(), more.begin(), more.end());
      ++i;
    }
    if (i == c2.stmts.size()) {
      // The whole second chunk joins the last statement: still pending.
      gathered.insert(gathered.end(), c2.postins.begin(), c2.postins.end());
      c1.postins = std::move(gathered);
      return c1;
    }
    if (!gathered.empty()) {
      auto& have = cast<Instr>(first->skind)->instrs;
      gathered.insert(gathered.begin(), have.begin(), have.end());
      first->skind = mk<Instr>(std::move(gathered));
    }
  }
  c1.stmts.insert(c1.stmts.end(), c2.stmts.begin() + static_cast<std::ptrdiff_t>(i), c2.stmts.end());
  c1.postins = std::move(c2.postins);
  return c1;
}

block* c2block(chunk c) { return mkBlock(pushPostIns(std::move(c))); }

static chunk oneStmt(const stmtkind* k, std::vector<stmt*> cases = {}) {
  chunk c = emptyChunk();
  c.stmts.push_back(mkStmt(k));
  c.cases = std::move(cases);
  return c;
}

chunk returnChunk(const exp* e, location loc) {
  stmt* ret = mkStmt(mk<Return>(e, loc));
  chunk c;
  c.stmts = {setTopSched(), ret};
  return c;
}

chunk ifChunk(const exp* be, location loc, chunk t, chunk e) {
  std::vector<stmt*> cases = std::move(t.cases);
  cases.insert(cases.end(), e.cases.begin(), e.cases.end());
  block* tb = c2block(std::move(t));
  block* eb = c2block(std::move(e));
  return oneStmt(mk<If>(be, tb, eb, loc), std::move(cases));
}

chunk loopChunk(chunk body) {
  std::vector<stmt*> cases = std::move(body.cases);
  return oneStmt(mk<Loop>(c2block(std::move(body)), currentLoc), std::move(cases));
}

chunk breakStmtChunk(location loc) { return oneStmt(mk<Break>(loc)); }

chunk continueChunk(location loc) { return oneStmt(mk<Continue>(loc)); }

chunk duplicateChunk(const chunk& c) {
  if (!elabOpts.allowDuplication) throw Errormsg::Failure("cannot duplicate: disallowed by user");
  if (!c.cases.empty()) throw Errormsg::Failure("cannot duplicate: has cases");
  std::size_t count = c.postins.size();
  std::vector<stmt*> copies;
  copies.reserve(c.stmts.size());
  for (stmt* s : c.stmts) {
    if (!s->slabels.empty()) throw Errormsg::Failure("cannot duplicate: has labels");
    switch (s->skind->kind) {
      case stmtkind::If:
      case stmtkind::Switch:
      case stmtkind::Loop:
      case stmtkind::Block: throw Errormsg::Failure("cannot duplicate: complex stmt");
      case stmtkind::Instr: count += cast<Instr>(s->skind)->instrs.size(); break;
      default: count += 1; break;
    }
    if (count > 5) throw Errormsg::Failure("cannot duplicate: too many instr");
    copies.push_back(mk<stmt>(*s));
  }
  chunk d;
  d.stmts = std::move(copies);
  d.postins = c.postins;
  d.compacted = c.compacted;
  return d;
}

bool canDropStatement(const stmt* s) {
  std::vector<const stmt*> work{s};
  std::vector<block*> blocks;
  while (!work.empty()) {
    const stmt* t = work.back();
    work.pop_back();
    if (!t->slabels.empty()) return false;
    blocks.clear();
    Zop::childBlocks(t->skind, blocks);
    for (const block* b : blocks)
      if (b) work.insert(work.end(), b->bstmts.begin(), b->bstmts.end());
  }
  return true;
}

bool canDrop(const chunk& c) {
  for (const stmt* s : c.stmts)
    if (!canDropStatement(s)) return false;
  return true;
}

Pretty::doc d_chunk(const chunk& c) {
  Pretty::doc ss = Pretty::docList(Pretty::text(";"), [](stmt* s) { return d_stmt(s); }, c.stmts);
  Pretty::doc is = Pretty::docList(Pretty::text(";"), [](const instr* i) { return d_instr(i); }, c.postins);
  return Pretty::dprintf("@[{ @[%a@] };@?%a@]", ss, is);
}

}  // namespace Cabs2zop
