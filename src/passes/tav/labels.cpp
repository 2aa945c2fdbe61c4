// The label table (targets and the gotos aiming at them) and goto insertion.
//
// A Goto only knows its target, but the marking and the goto passes move the
// contents of target statements around and must redirect every goto that
// aims at them; the table is the reverse index that makes that possible.
// Statements are shared records: the operations here rewrite a record's
// fields and never replace it, so every reference to it stays valid.
#include <unordered_map>

#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/stmtwalk.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"

namespace Tav {


namespace {

Zop::stmt* mkGoto(Zop::stmt* target, Zop::location loc) {
  return recordGoto(Zop::mkStmt(Zop::mk<Zop::Goto>(Zop::newStmtCell(target), loc)));
}

const Zop::stmtkind* blockOf(std::vector<Zop::stmt*> ss) { return Zop::mk<Zop::Block>(Zop::mkBlock(std::move(ss))); }

// Records every goto of the function, nested functions included, in text
// order. Gotos are statements, so the walk goes from block to block and
// never enters an instruction, an expression or an initialiser.
void recordGotos(Zop::fundec* fd) {
  Zop::forEachStmt({fd->sbody}, [](Zop::stmt* s) {
    recordGoto(s);
    return true;
  });
}

// The table split by top-level function (the run's labelSplit), while the
// marking runs. A repair
// of the marking changes one function only, so its rebuild walks that
// function: the tables of the others are marked as rebuilt at that moment
// and are walked when the marking next works on them (their gotos have not
// changed in between). Every goto aims at a statement of its own function,
// which the split checks, so the gotos to any target are all in the one
// table that holds it.

std::deque<labelPair> takeTable(std::size_t i) {
  std::deque<labelPair> t = std::move(run().labelSplit.byFunction[i].pairs);
  run().labelSplit.byFunction[i].pairs.clear();
  return t;
}

// run().tables.labelTable becomes global i's table rebuilt from its code.
void rebuildOne(std::size_t i) {
  run().tables.labelTable.clear();
  if (Zop::fundec* fd = topFunction(run().labelSplit.file, i)) recordGotos(fd);
  run().labelSplit.byFunction[i].rebuilt = run().labelSplit.rebuilds;
}

}  // namespace

Zop::fundec* topFunction(Zop::file* f, std::size_t i) {
  if (i == f->globals.size()) return f->globinit;
  if (i < f->globals.size())
    if (auto fn = Zop::dyn_cast<Zop::GFun>(f->globals[i])) return fn->fd;
  return nullptr;
}

bool splitLabelTable(Zop::file* f) {
  joinLabelTable();
  const std::size_t n = f->globals.size() + 1;
  // The top-level function of every statement, and whether each goto aims
  // inside its own.
  std::unordered_map<const Zop::stmt*, std::size_t> owner;
  for (std::size_t i = 0; i < n; ++i)
    if (Zop::fundec* fd = topFunction(f, i))
      Zop::forEachStmt({fd->sbody}, [&](Zop::stmt* s) {
        owner.emplace(s, i);
        return true;
      });
  bool local = true;
  for (std::size_t i = 0; i < n && local; ++i)
    if (Zop::fundec* fd = topFunction(f, i))
      Zop::forEachStmt({fd->sbody}, [&](Zop::stmt* s) {
        if (auto g = Zop::dyn_cast<Zop::Goto>(s->skind)) {
          auto it = owner.find(*g->target);
          local = it != owner.end() && it->second == i;
        }
        return local;
      });
  std::vector<LabelSplit::functionTable> perFunction(n);
  for (const labelPair& p : run().tables.labelTable) {
    if (!local) break;
    auto it = owner.find(p.first);
    if (it == owner.end())
      local = false;
    else
      perFunction[it->second].pairs.push_back(p);
  }
  if (!local) {
    traceTav("label table kept whole: a goto leaves its function\n");
    return false;
  }
  run().tables.labelTable.clear();
  run().labelSplit = LabelSplit{true, f, std::move(perFunction), 0, 0};
  run().tables.labelTable = takeTable(0);
  return true;
}

bool labelTableSplit() { return run().labelSplit.active; }

void resetLabelTable() {
  run().labelSplit = LabelSplit{};
  run().tables.labelTable.clear();
}

void focusLabelTable(std::size_t i) {
  if (!run().labelSplit.active || i == run().labelSplit.current) return;
  run().labelSplit.byFunction[run().labelSplit.current].pairs = std::move(run().tables.labelTable);
  run().labelSplit.current = i;
  run().tables.labelTable = takeTable(i);
  if (run().labelSplit.byFunction[i].rebuilt < run().labelSplit.rebuilds) rebuildOne(i);
}

void joinLabelTable() {
  if (!run().labelSplit.active) return;
  run().labelSplit.byFunction[run().labelSplit.current].pairs = std::move(run().tables.labelTable);
  // As a rebuild of the whole file orders it: the last function first.
  std::deque<labelPair> whole;
  for (std::size_t i = run().labelSplit.byFunction.size(); i-- > 0;) {
    if (run().labelSplit.byFunction[i].rebuilt < run().labelSplit.rebuilds) {
      rebuildOne(i);
      run().labelSplit.byFunction[i].pairs = std::move(run().tables.labelTable);
    }
    whole.insert(whole.end(), run().labelSplit.byFunction[i].pairs.begin(), run().labelSplit.byFunction[i].pairs.end());
  }
  run().labelSplit = LabelSplit{};
  run().tables.labelTable = std::move(whole);
}

Zop::stmt* recordGoto(Zop::stmt* s) {
  if (auto g = Zop::dyn_cast<Zop::Goto>(s->skind)) {
    Zop::stmt* target = *g->target;
    run().tables.labelTable.push_front(labelPair{target, s});
    traceTav("recorded:\n%a\n", [=] { return Zop::d_stmt(target); });
  }
  return s;
}

void initLabelTbl(Zop::file* f) {
  if (run().labelSplit.active && run().labelSplit.file == f) {
    ++run().labelSplit.rebuilds;
    rebuildOne(run().labelSplit.current);
    return;
  }
  run().tables.labelTable.clear();
  // As a walk of the whole file: the globals in order, the global
  // initialiser last, the current location where such a walk leaves it.
  Zop::iterGlobals(f, [](const Zop::global* g) {
    if (auto fn = Zop::dyn_cast<Zop::GFun>(g)) recordGotos(fn->fd);
  });
}

std::string newPcLabel() { return "pc" + std::to_string(++run().tables.pcLabelCounter); }

void add_goto(Zop::stmt* last, Zop::stmt* next) {
  traceTav("add goto from %a\nto %a\n", [=] { return Zop::d_stmt(last); }, [=] { return Zop::d_stmt(next); });
  Zop::stmt* c = Zop::mkStmt(last->skind);
  c->scps = last->scps;
  // A goto moves into c: the table must know it there, or a later
  // replacement of the gotos to its target would miss it.
  if (Zop::isa<Zop::Goto>(c->skind))
    for (labelPair& p : run().tables.labelTable)
      if (p.second == last) p.second = c;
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
    for (labelPair& p : run().tables.labelTable)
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
  for (const labelPair& p : run().tables.labelTable) (p.first == target ? removed : kept).push_back(p);
  run().tables.labelTable = std::move(kept);
  for (const labelPair& p : removed) {
    Zop::stmt* g = p.second;
    if (run().marking.rewritten) run().marking.rewritten->push_back(g);
    std::vector<Zop::stmt*> repl = f(g);
    g->skind = repl.empty() ? static_cast<const Zop::stmtkind*>(Zop::mk<Zop::Instr>()) : blockOf(std::move(repl));
  }
}

void regotoEach(const std::vector<Zop::stmt*>& targets) {
  if (targets.empty()) return;
  std::unordered_map<const Zop::stmt*, std::size_t> index;
  for (std::size_t i = 0; i < targets.size(); ++i) index.emplace(targets[i], i);
  // The gotos to each target in table order, as replaceGotos would take
  // them out; the new gotos aim at the targets themselves, so one target's
  // do not change what the next one's search finds.
  std::vector<std::vector<Zop::stmt*>> removed(targets.size());
  std::deque<labelPair> kept;
  for (const labelPair& p : run().tables.labelTable) {
    auto it = index.find(p.first);
    if (it == index.end())
      kept.push_back(p);
    else
      removed[it->second].push_back(p.second);
  }
  run().tables.labelTable = std::move(kept);
  for (std::size_t i = 0; i < targets.size(); ++i)
    for (Zop::stmt* g : removed[i]) {
      if (run().marking.rewritten) run().marking.rewritten->push_back(g);
      g->skind = blockOf({mkGoto(targets[i], Zop::get_stmtLoc(g->skind))});
    }
}

}  // namespace Tav
