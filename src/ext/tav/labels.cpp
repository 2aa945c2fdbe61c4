// The label table (targets and the gotos aiming at them) and goto insertion.
//
// A Goto only knows its target, but the marking and the goto passes move the
// contents of target statements around and must redirect every goto that
// aims at them; the table is the reverse index that makes that possible.
// Statements are shared records: the operations here rewrite a record's
// fields and never replace it, so every reference to it stays valid.
#include "ext/tav/internal.h"
#include "trace.h"
#include "zop/makers.h"
#include "zop/print.h"

namespace Tav {

std::deque<labelPair> labelTable;
int pcLabelCounter = 0;

namespace {

Zop::stmt* mkGoto(Zop::stmt* target, Zop::location loc) {
  return recordGoto(Zop::mkStmt(Zop::mk<Zop::Goto>(Zop::newStmtCell(target), loc)));
}

const Zop::stmtkind* blockOf(std::vector<Zop::stmt*> ss) { return Zop::mk<Zop::Block>(Zop::mkBlock(std::move(ss))); }

class initLabelTblVisitor : public mynopZopVisitor {
 public:
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    recordGoto(s);
    return Zop::DoChildren;
  }
};

}  // namespace

Zop::stmt* recordGoto(Zop::stmt* s) {
  if (auto g = Zop::dyn_cast<Zop::Goto>(s->skind)) {
    Zop::stmt* target = *g->target;
    labelTable.push_front(labelPair{target, s});
    traceTav("recorded:\n%a\n", [=] { return Zop::d_stmt(target); });
  }
  return s;
}

void initLabelTbl(Zop::file* f) {
  labelTable.clear();
  initLabelTblVisitor v;
  Zop::visitZopFileSameGlobals(v, f);
}

std::string newPcLabel() { return "pc" + std::to_string(++pcLabelCounter); }

void add_goto(Zop::stmt* last, Zop::stmt* next) {
  traceTav("add goto from %a\nto %a\n", [=] { return Zop::d_stmt(last); }, [=] { return Zop::d_stmt(next); });
  Zop::stmt* c = Zop::mkStmt(last->skind);
  c->scps = last->scps;
  Zop::stmt* g = mkGoto(next, Zop::get_stmtLoc(last->skind));
  // last keeps its labels, so the jumps to it still run the same code, which
  // now ends with the goto.
  last->skind = blockOf({c, g});
  next->slabels.insert(next->slabels.begin(),
                       Zop::mk<Zop::Label>(newPcLabel(), Zop::get_stmtLoc(next->skind), false));
}

void add_goto_after(Zop::stmt* last, Zop::stmt* enclosing) {
  traceTav("add_goto_after: enclosing is %a\n", [=] { return Zop::d_stmt(enclosing); });
  Zop::stmt* landing = Zop::mkEmptyStmt();
  Zop::stmt* c = copyClearStmt(enclosing);
  add_goto(last, landing);
  enclosing->skind = blockOf({c, landing});
}

Zop::stmt* copyClearStmt(Zop::stmt* s) {
  traceTav("CLEARING %a\n", [=] { return Zop::d_stmt(s); });
  Zop::stmt* c = Zop::mkStmt(s->skind);
  c->slabels = s->slabels;
  c->scps = s->scps;
  bool named = false;
  for (const Zop::label* l : s->slabels) named = named || is_label(l);
  if (named) replaceGotos(s, [c](Zop::stmt* g) { return std::vector<Zop::stmt*>{mkGoto(c, Zop::get_stmtLoc(g->skind))}; });
  if (Zop::isa<Zop::Goto>(s->skind)) {
    for (labelPair& p : labelTable)
      if (p.second == s) p.second = c;
  }
  s->skind = Zop::mk<Zop::Instr>();
  s->slabels.clear();
  s->scps = false;
  return c;
}

void replaceGotos(Zop::stmt* target, const std::function<std::vector<Zop::stmt*>(Zop::stmt*)>& f) {
  std::deque<labelPair> removed;
  std::deque<labelPair> kept;
  for (const labelPair& p : labelTable) (p.first == target ? removed : kept).push_back(p);
  labelTable = std::move(kept);
  for (const labelPair& p : removed) {
    Zop::stmt* g = p.second;
    std::vector<Zop::stmt*> repl = f(g);
    g->skind = repl.empty() ? static_cast<const Zop::stmtkind*>(Zop::mk<Zop::Instr>()) : blockOf(std::move(repl));
  }
}

}  // namespace Tav
