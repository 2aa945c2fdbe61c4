// Lowering of switches, breaks and continues into ifs, gotos and labelled
// empty statements, and the folding of case ranges.

#include <functional>
#include <unordered_set>

#include "errormsg.h"
#include "zop/cfginfo.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"
#include "zop/visit.h"

namespace Zop {

Alpha::alphaTable<std::monostate> cfgLabelTable;

void initCFG() {
  sidCounter = 0;
  cfgLabelTable.clear();
}

std::string freshLabel(const std::string& base) {
  return Alpha::newAlphaName(cfgLabelTable, nullptr, base, std::monostate{}).first;
}

namespace {

// Where a break or a continue at some point jumps: each call gives a new
// goto reference to the target statement.
using destination = std::function<stmtcell*()>;

// Registers every named label, so that made names never clash with them.
class registerLabelsVisitor : public nopZopVisitor {
 public:
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
  visitAction<stmt*> vstmt(stmt* s) override {
    for (const label* l : s->slabels)
      if (auto n = dyn_cast<Label>(l)) Alpha::registerAlphaName(cfgLabelTable, nullptr, n->name, {});
    return DoChildren;
  }
  visitAction<const typ*> vtype(const typ*) override { return SkipChildren; }
};

std::string suffix(const exp* e) {
  std::optional<Zopint::zopint> v = getInteger(e);
  if (!v) return "exp";
  if (Zopint::negative_zopint(*v)) return "neg_" + Zopint::string_of_zopint(Zopint::neg_zopint(*v));
  return Zopint::string_of_zopint(*v);
}

stmt* emptyLabelledStmt(const std::string& base, location loc) {
  stmt* s = mkStmt(mk<Instr>());
  s->slabels.push_back(mk<Label>(freshLabel(base), loc, false));
  return s;
}

block* oneStmtBlock(stmt* s) { return mkBlock({s}); }

stmt* gotoStmt(stmt* target, location loc) { return mkStmt(mk<Goto>(newStmtCell(target), loc)); }

const exp* cmp(binop op, const exp* a, const exp* b) { return mk<BinOp>(op, a, b, intType); }

bool hasCaseLabel(const stmt* s) {
  for (const label* l : s->slabels)
    if (!isa<Label>(l)) return true;
  return false;
}

// The statements of a switch body that belong to this switch: every
// statement reached without entering a nested switch or a nested cps
// function, in body order; calls f on each.
void walkSwitchBody(block* b, const std::function<void(stmt*)>& f) {
  forEachStmt({b}, [&f](stmt* s) {
    f(s);
    return !isa<Switch>(s->skind) && !isa<TavFun>(s->skind);
  });
}

// The case statements to make tests for. Normally the switch's own list. A
// pass that replaced a case statement inside the body leaves that list
// pointing at a statement that is no longer there; a goto to it would jump
// out of the function. So when the list is out of step with the body, the
// case statements are taken from the body itself (in body order), which is
// also what the printed switch would mean.
std::vector<stmt*> caseStatements(const Switch* sw) {
  std::unordered_set<const stmt*> listed(sw->cases.begin(), sw->cases.end());
  std::vector<stmt*> inBody;
  std::size_t listedSeen = 0;
  bool inStep = listed.size() == sw->cases.size();
  walkSwitchBody(sw->body, [&](stmt* s) {
    bool isListed = listed.count(s) != 0;
    if (isListed) listedSeen++;
    if (isListed || hasCaseLabel(s)) {
      inBody.push_back(s);
      if (!isListed) inStep = false;
    }
  });
  if (inStep && listedSeen == listed.size()) return sw->cases;
  return inBody;
}

// Lowers a body. The blocks still to lower sit on an explicit stack, each
// with where its breaks and continues go, so nesting and else-if chains stay
// off the call stack; blocks and statements are lowered in the order a walk
// by recursion would take.
class lowering {
 public:
  void run(block* b, const destination& brk, const destination& cont) {
    todo_.push_back({b, 0, false, brk, cont, nullptr});
    try {
      while (!todo_.empty()) {
        frame& f = todo_.back();
        if (f.after) {
          std::function<void()> after = std::move(f.after);
          todo_.pop_back();
          after();
          continue;
        }
        if (!f.started) {
          start(f.b);
          f.started = true;
        }
        // Not held by reference: a switch body is rebuilt while its
        // statements are lowered, but only the body's own list.
        if (f.i == f.b->bstmts.size()) {
          todo_.pop_back();
          continue;
        }
        stmt* s = f.b->bstmts[f.i++];
        destination brk2 = f.brk, cont2 = f.cont;
        stmt_(s, brk2, cont2);
      }
    } catch (...) {
      // Each block being lowered shows its statements, the innermost first.
      for (auto it = todo_.rbegin(); it != todo_.rend(); ++it)
        if (it->started && !it->after)
          for (stmt* s : it->b->bstmts) warn("prepareCFG: %a@!", Pretty::A(d_stmt, s));
      todo_.clear();
      throw;
    }
  }

 private:
  struct frame {
    block* b;
    std::size_t i;
    bool started;
    destination brk;
    destination cont;
    std::function<void()> after;  // set: no block, this runs when reached
  };
  std::vector<frame> todo_;

  void lower(block* b, destination brk, destination cont) {
    todo_.push_back({b, 0, false, std::move(brk), std::move(cont), nullptr});
  }

  // Scratch successors: the statement that follows in the block. They are
  // no graph; numbering clears them. Only the next statement is kept, so
  // that a long block costs linear space.
  static void start(block* b) {
    std::vector<stmt*>& ss = b->bstmts;
    for (std::size_t i = 0; i < ss.size(); ++i)
      if (ss[i]->ssuccs.empty() && i + 1 < ss.size()) ss[i]->ssuccs.push_back(ss[i + 1]);
  }

  void relabel(stmt* s) {
    bool changed = false;
    std::vector<const label*> out;
    out.reserve(s->slabels.size());
    for (const label* l : s->slabels) {
      switch (l->kind) {
        case label::Label:
          out.push_back(l);
          break;
        case label::Case: {
          auto c = cast<Case>(l);
          out.push_back(mk<Label>(freshLabel("case_" + suffix(c->e)), c->loc, false));
          changed = true;
          break;
        }
        case label::CaseRange: {
          auto c = cast<CaseRange>(l);
          out.push_back(mk<Label>(freshLabel("caserange_" + suffix(c->lo) + "_" + suffix(c->hi)),
                                  c->loc, false));
          changed = true;
          break;
        }
        case label::Default:
          out.push_back(mk<Label>(freshLabel("switch_default"), cast<Default>(l)->loc, false));
          changed = true;
          break;
      }
    }
    if (changed) s->slabels = std::move(out);
  }

  void stmt_(stmt* s, const destination& brk, const destination& cont) {
    relabel(s);
    const stmtkind* k = s->skind;
    switch (k->kind) {
      case stmtkind::Instr:
      case stmtkind::Return:
      case stmtkind::Goto:
      case stmtkind::ComputedGoto:
      case stmtkind::TavSpawn:
      case stmtkind::TavFun:
        return;
      case stmtkind::Break: {
        location loc = cast<Break>(k)->loc;
        stmtcell* target;
        try {
          target = brk();
        } catch (...) {
          error("prepareCFG: break: %a@!", Pretty::A(d_stmt, s));
          throw;
        }
        s->skind = mk<Goto>(target, loc);
        return;
      }
      case stmtkind::Continue: {
        location loc = cast<Continue>(k)->loc;
        stmtcell* target;
        try {
          target = cont();
        } catch (...) {
          error("prepareCFG: continue: %a@!", Pretty::A(d_stmt, s));
          throw;
        }
        s->skind = mk<Goto>(target, loc);
        return;
      }
      case stmtkind::If:
        lower(cast<If>(k)->elseBlock, brk, cont);
        lower(cast<If>(k)->thenBlock, brk, cont);
        return;
      case stmtkind::Block:
        lower(cast<Block>(k)->b, brk, cont);
        return;
      case stmtkind::TryFinally:
      case stmtkind::TryExcept:
        throw Errormsg::Failure("xform_switch_statement: structured exception handling not implemented");
      case stmtkind::Switch:
        switch_(s, cast<Switch>(k), cont);
        return;
      case stmtkind::Loop:
        loop_(s, cast<Loop>(k));
        return;
    }
  }

  void switch_(stmt* s, const Switch* sw, const destination& cont) {
    stmt* breakStmt = emptyLabelledStmt("switch_break", sw->loc);
    stmt* defaultGoto = gotoStmt(breakStmt, sw->loc);
    std::vector<stmt*> tests;
    for (stmt* c : caseStatements(sw)) {
      std::vector<stmt*> t = choice(sw->e, defaultGoto, c);
      tests.insert(tests.end(), t.begin(), t.end());
    }
    block* body = sw->body;
    std::vector<stmt*> stmts = std::move(tests);
    stmts.reserve(stmts.size() + body->bstmts.size() + 2);
    stmts.push_back(defaultGoto);
    stmts.insert(stmts.end(), body->bstmts.begin(), body->bstmts.end());
    stmts.push_back(breakStmt);
    body->bstmts = std::move(stmts);
    s->skind = mk<Block>(body);
    lower(body, [breakStmt] { return newStmtCell(breakStmt); }, cont);
  }

  void loop_(stmt* s, const Loop* lp) {
    location loc = lp->loc;
    stmt* breakStmt = emptyLabelledStmt("while_break", loc);
    stmt* contStmt = emptyLabelledStmt("while_continue", loc);
    block* b = lp->body;
    b->bstmts.insert(b->bstmts.begin(), contStmt);
    stmt* loopStmt = mkStmt(mk<Loop>(b, loc, contStmt, breakStmt));
    // Once the body is lowered, the loop statement becomes the loop and its
    // break statement.
    todo_.push_back({nullptr, 0, false, nullptr, nullptr, [s, loopStmt, breakStmt] {
                       breakStmt->ssuccs = s->ssuccs;
                       s->skind = mk<Block>(mkBlock({loopStmt, breakStmt}));
                     }});
    lower(b, [breakStmt] { return newStmtCell(breakStmt); }, [contStmt] { return newStmtCell(contStmt); });
  }

  // The tests that send control from the switch to the case statement c.
  std::vector<stmt*> choice(const exp* e, stmt* defaultGoto, stmt* c) {
    std::vector<const label*> cases;
    for (const label* l : c->slabels)
      if (!isa<Label>(l)) cases.push_back(l);
    for (const label* l : cases)
      if (auto d = dyn_cast<Default>(l)) {
        defaultGoto->skind = mk<Goto>(newStmtCell(c), d->loc);
        return {};
      }
    if (cases.empty()) {
      bug("Block missing 'case' and 'default' in switch statement");
      Errormsg::s();
    }
    location loc = cases.front()->kind == label::Case ? cast<Case>(cases.front())->loc
                                                      : cast<CaseRange>(cases.front())->loc;
    auto ifGoto = [&](const exp* cond) {
      return mkStmt(mk<If>(cond, oneStmtBlock(gotoStmt(c, loc)), mkBlock({}), loc));
    };
    if (opts.useLogicalOperators) {
      const exp* cond = nullptr;
      for (const label* l : cases) {
        const exp* p;
        if (auto k = dyn_cast<Case>(l)) {
          p = cmp(Eq, e, k->e);
        } else {
          auto r = cast<CaseRange>(l);
          p = cmp(LogAnd, cmp(Ge, e, r->lo), cmp(Le, e, r->hi));
        }
        cond = cond ? cmp(LogOr, cond, p) : p;
      }
      return {ifGoto(cond)};
    }
    std::vector<stmt*> out;
    for (const label* l : cases) {
      if (auto k = dyn_cast<Case>(l)) {
        out.push_back(ifGoto(cmp(Eq, e, k->e)));
      } else {
        auto r = cast<CaseRange>(l);
        stmt* inner = ifGoto(cmp(Le, e, r->hi));
        out.push_back(mkStmt(mk<If>(cmp(Ge, e, r->lo), oneStmtBlock(inner), mkBlock({}), loc)));
      }
    }
    return out;
  }
};

}  // namespace

void prepareCFG(fundec* f) {
  cfgLabelTable.clear();
  registerLabelsVisitor reg;
  visitZopFunction(reg, f);
  lowering low;
  low.run(
      f->sbody, []() -> stmtcell* { throw Errormsg::Failure("prepareCFG: break with no enclosing loop"); },
      []() -> stmtcell* { throw Errormsg::Failure("prepareCFG: continue with no enclosing loop"); });
}

std::vector<const label*> caseRangeFold(const std::vector<const label*>& labels) {
  std::vector<const label*> out;
  out.reserve(labels.size());
  for (const label* l : labels) {
    auto r = dyn_cast<CaseRange>(l);
    if (!r) {
      out.push_back(l);
      continue;
    }
    const CInt64* lo = intConstOf(constFold(true, r->lo));
    const CInt64* hi = intConstOf(constFold(true, r->hi));
    if (!lo || !hi) {
      errorLoc(r->loc, "Cannot understand the constants in case range");
      Errormsg::s();
    }
    ikind k = commonIntKind(lo->ik, hi->ik);
    Zopint::zopint vlo = truncateZopint(lo->ik, Zopint::zopint_of_int64(lo->value)).first;
    Zopint::zopint vhi = truncateZopint(hi->ik, Zopint::zopint_of_int64(hi->value)).first;
    if (Zopint::compare_zopint(vlo, vhi) > 0) {
      errorLoc(r->loc, "Empty case range");
      Errormsg::s();
    }
    Zopint::zopint width = Zopint::sub_zopint(vhi, vlo);
    if (Zopint::compare_zopint(width, Zopint::zopint_of_int(caseRangeFoldLimit - 1)) > 0) {
      out.push_back(l);
      continue;
    }
    for (Zopint::zopint v = vlo; Zopint::compare_zopint(v, vhi) <= 0;
         v = Zopint::add_zopint(v, Zopint::one_zopint)) {
      out.push_back(mk<Case>(kintegerZopint(k, v), r->loc));
    }
  }
  return out;
}

}  // namespace Zop
