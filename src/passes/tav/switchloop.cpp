// Switch and loop elimination: a switch or loop that a cps chain cannot
// cross, or that a break or continue must not be moved away from, becomes
// a plain block of tests, generated labels and gotos doing the same thing.
// The statement record is rewritten in place (it becomes a Block and keeps
// its labels), so every goto and table entry that holds it stays valid.
#include <string>
#include <vector>

#include "errormsg.h"
#include "scoped.h"
#include "passes/tav/internal.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/zopint.h"

namespace Tav {

using namespace Zop;

void initSwitchLoop();
void initSwitchLoop() {
  run().marking = MarkingTables{};
  run().relabelCases = false;
}

std::string freshLabel(const std::string& prefix) {
  ++run().marking.labelCounter;
  return prefix + "_" + std::to_string(run().marking.labelCounter);
}

std::string suffix(const exp* e) {
  std::optional<Zopint::zopint> v = getInteger(e);
  if (!v) return "exp";
  if (Zopint::negative_zopint(*v)) return "neg_" + Zopint::string_of_zopint(Zopint::neg_zopint(*v));
  return Zopint::string_of_zopint(*v);
}

void link_succs(const std::vector<stmt*>& l) {
  // Only the statement that follows: the next marking turn recomputes every
  // list, and "all statements after it" would be quadratic in a long body.
  for (std::size_t i = 0; i + 1 < l.size(); ++i)
    if (l[i]->ssuccs.empty()) l[i]->ssuccs.push_back(l[i + 1]);
}

namespace {

[[noreturn]] void computedGoto() {
  Zop::bug("TAV should run with computed gotos disabled.");
  Errormsg::s();
}

stmt* mkGoto(stmt* target, location l) { return mkStmt(mk<Goto>(newStmtCell(target), l)); }

stmt* labelledEmpty(const std::string& prefix, location l) {
  stmt* s = mkEmptyStmt();
  s->slabels = {mk<Label>(freshLabel(prefix), l, false)};
  return s;
}

location labelLoc(const label* l) {
  switch (l->kind) {
    case label::Label: return cast<Label>(l)->loc;
    case label::Case: return cast<Case>(l)->loc;
    case label::CaseRange: return cast<CaseRange>(l)->loc;
    case label::Default: return cast<Default>(l)->loc;
  }
  return unknownLoc;
}

const exp* cmp(binop op, const exp* e, const exp* c) { return mk<BinOp>(op, e, c, intType); }

// The comparison of one case label with the selector (make_comp).
const exp* make_comp(const exp* e, const label* l) {
  if (auto c = dyn_cast<Case>(l)) return cmp(Eq, e, c->e);
  auto r = cast<CaseRange>(l);
  return mk<BinOp>(LogAnd, cmp(Ge, e, r->lo), cmp(Le, e, r->hi), intType);
}

const exp* make_or_from_cases(const exp* e, const std::vector<const label*>& ls) {
  const exp* acc = make_comp(e, ls[0]);
  for (std::size_t i = 1; i < ls.size(); ++i) acc = mk<BinOp>(LogOr, acc, make_comp(e, ls[i]), intType);
  return acc;
}

stmt* make_if_stmt(const exp* cond, stmt* then, location loc) {
  return mkStmt(mk<If>(cond, mkBlock({then}), mkBlock({}), loc));
}

// if (e >= lo) { if (e <= hi) goto s; }
stmt* make_double_if_stmt(const exp* e, const CaseRange* r, stmt* s, location loc) {
  return make_if_stmt(cmp(Ge, e, r->lo), make_if_stmt(cmp(Le, e, r->hi), mkGoto(s, loc), loc), loc);
}

// The tests that send the selector e to the case statement s; a default
// label redirects the fallback G instead.
std::vector<stmt*> xform_choice(const exp* e, stmt* G, stmt* s) {
  std::vector<const label*> cases;
  for (const label* l : s->slabels)
    if (!is_label(l)) cases.push_back(l);
  for (const label* l : cases)
    if (l->kind == label::Default) {
      G->skind = mk<Goto>(newStmtCell(s), labelLoc(l));
      return {};
    }
  if (cases.empty()) {
    Zop::bug("Block missing 'case' and 'default' in switch statement");
    Errormsg::s();
  }
  location loc = labelLoc(cases[0]);
  if (Zop::opts.useLogicalOperators) return {make_if_stmt(make_or_from_cases(e, cases), mkGoto(s, loc), loc)};
  std::vector<stmt*> out;
  for (const label* l : cases) {
    if (auto c = dyn_cast<Case>(l))
      out.push_back(make_if_stmt(cmp(Eq, e, c->e), mkGoto(s, loc), loc));
    else
      out.push_back(make_double_if_stmt(e, cast<CaseRange>(l), s, loc));
  }
  return out;
}

// The case labels of the switch being eliminated become named labels.
void relabel(stmt* s) {
  for (const label*& l : s->slabels) {
    switch (l->kind) {
      case label::Label:
        break;
      case label::Case: {
        auto c = cast<Case>(l);
        l = mk<Label>(freshLabel("case_" + suffix(c->e)), c->loc, false);
        break;
      }
      case label::CaseRange: {
        auto r = cast<CaseRange>(l);
        l = mk<Label>(freshLabel("caserange_" + suffix(r->lo) + "_" + suffix(r->hi)), r->loc, false);
        break;
      }
      case label::Default:
        l = mk<Label>(freshLabel("switch_default"), cast<Default>(l)->loc, false);
        break;
    }
  }
}

// Where the statements of one block send their breaks and continues
// (dummyStmt: leave them alone) and whether its case labels belong to the
// switch being eliminated.
struct scope {
  stmt* bt;
  stmt* ct;
  bool relabel;
};

// The rewriting of a block against the current targets, walked with an
// explicit stack: nesting is as deep as the source makes it.
void xformWalk(block* root) {
  struct frame {
    block* b;
    std::size_t i;
    scope sc;
  };
  std::vector<frame> todo;
  auto enter = [&](block* b, scope sc) {
    link_succs(b->bstmts);
    todo.push_back({b, 0, sc});
  };
  try {
    enter(root, {run().marking.breakTarget, run().marking.continueTarget, run().relabelCases});
    while (!todo.empty()) {
      frame& f = todo.back();
      if (f.i == f.b->bstmts.size()) {
        todo.pop_back();
        continue;
      }
      stmt* s = f.b->bstmts[f.i++];
      scope sc = f.sc;
      if (sc.relabel) relabel(s);
      const stmtkind* k = s->skind;
      switch (k->kind) {
        case stmtkind::Break:
          if (sc.bt != dummyStmt) {
            s->skind = mk<Goto>(newStmtCell(sc.bt), cast<Break>(k)->loc);
            recordGoto(s);
          }
          break;
        case stmtkind::Continue:
          // A continue directly in an eliminated switch has no target: it
          // stays bound to the loop around the switch.
          if (sc.ct != dummyStmt) {
            s->skind = mk<Goto>(newStmtCell(sc.ct), cast<Continue>(k)->loc);
            recordGoto(s);
          }
          break;
        case stmtkind::If: {
          auto x = cast<If>(k);
          enter(x->elseBlock, sc);
          enter(x->thenBlock, sc);  // the then block first
          break;
        }
        case stmtkind::Block:
          enter(cast<Block>(k)->b, sc);
          break;
        case stmtkind::Switch:
          // Its case labels and breaks are its own; its continues belong to
          // the eliminated loop, if that is what is eliminated.
          enter(cast<Switch>(k)->body, {dummyStmt, sc.ct, false});
          break;
        case stmtkind::Loop:
          if (sc.relabel) enter(cast<Loop>(k)->body, {dummyStmt, dummyStmt, true});
          break;
        case stmtkind::ComputedGoto:
          computedGoto();
        case stmtkind::TryFinally:
        case stmtkind::TryExcept:
          throw Errormsg::Failure("xform_switch_statement: structured exception handling not implemented");
        case stmtkind::Instr:
        case stmtkind::Return:
        case stmtkind::Goto:
        case stmtkind::TavSpawn:
        case stmtkind::TavFun:
          break;
      }
    }
  } catch (...) {
    for (auto it = todo.rbegin(); it != todo.rend(); ++it)
      for (stmt* s : it->b->bstmts) Zop::warn("(tav) xform_switch_block: %a@!", Pretty::A(d_stmt, s));
    throw;
  }
}

}  // namespace

void xform_switch_block(block* b) { xformWalk(b); }

void xform_switch_stmt(stmt* s) {
  block tmp;
  tmp.bstmts = {s};
  xformWalk(&tmp);
}

void eliminate_switch_loop(stmt* s) {
  if (auto l = dyn_cast<Loop>(s->skind)) {
    block* b = l->body;
    stmt* A = labelledEmpty("while_break", l->loc);
    stmt* B = labelledEmpty("while_continue", l->loc);
    stmt* C = mkStmt(mk<Continue>(l->loc));
    std::vector<stmt*> body;
    body.reserve(b->bstmts.size() + 3);
    body.push_back(B);
    body.insert(body.end(), b->bstmts.begin(), b->bstmts.end());
    body.push_back(C);
    body.push_back(A);
    b->bstmts = std::move(body);
    Util::ScopedValue bt(run().marking.breakTarget, A), ct(run().marking.continueTarget, B);
    Util::ScopedValue rl(run().relabelCases, false);
    xform_switch_block(b);
    s->skind = mk<Block>(b);
    return;
  }
  auto sw = dyn_cast<Switch>(s->skind);
  if (!sw) {
    Zop::bug("eliminate_switch_loop: not a switch or a loop: %a", Pretty::A(d_stmt, s));
    Errormsg::s();
  }
  block* b = sw->body;
  stmt* K = labelledEmpty("switch_break", sw->loc);
  stmt* G = mkGoto(K, sw->loc);
  std::vector<stmt*> body;
  for (stmt* c : sw->cases) {
    std::vector<stmt*> t = xform_choice(sw->e, G, c);
    body.insert(body.end(), t.begin(), t.end());
  }
  body.push_back(G);
  body.insert(body.end(), b->bstmts.begin(), b->bstmts.end());
  body.push_back(K);
  b->bstmts = std::move(body);
  s->skind = mk<Block>(b);
  Util::ScopedValue bt(run().marking.breakTarget, K);
  Util::ScopedValue rl(run().relabelCases, true);
  xform_switch_block(b);
}

}  // namespace Tav
