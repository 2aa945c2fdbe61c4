// Goto functionalisation: a cps chain cannot jump, so the code from a
// labelled statement to the end of its block becomes the body of a new
// nested cps function, and the statement and every goto to it become a
// call of that function followed by a return. The conversion can express
// that tail call as a continuation. "--goto" chooses how much code moves
// and when the moved code ends with a goto back to the code after its
// block.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "scoped.h"
#include "trace.h"
#include "zop/builders.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/limits.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/stmtwalk.h"
#include "zop/typequery.h"

namespace Tav {

using namespace Zop;

namespace {

template <class F>
void trace(F&& doc) {
  if (Trace::traceActive("tav")) Trace::trace("tav", doc());
}

[[noreturn]] void computedGoto() {
  Zop::bug("TAV should run with computed gotos disabled.");
  Errormsg::s();
}

void checkDepth(int depth) {
  if (depth > maxExpDepth) {
    Zop::bug("statements nested deeper than %d levels", maxExpDepth);
    Errormsg::s();
  }
}

bool hasDefault(const stmt* s) {
  for (const label* l : s->slabels)
    if (l->kind == label::Default) return true;
  return false;
}

bool blockFalls(const block* b, int depth);
bool blockBreaks(const block* b, int depth);

bool stmtFalls(const stmt* s, int depth) {
  checkDepth(depth);
  const stmtkind* k = s->skind;
  switch (k->kind) {
    case stmtkind::Instr: return true;
    case stmtkind::Return:
    case stmtkind::Goto:
    case stmtkind::Continue:
    case stmtkind::Break: return false;
    case stmtkind::ComputedGoto: computedGoto();
    case stmtkind::If: {
      auto x = cast<If>(k);
      return blockFalls(x->thenBlock, depth + 1) || blockFalls(x->elseBlock, depth + 1);
    }
    case stmtkind::Switch: {
      auto x = cast<Switch>(k);
      bool withDefault = false;
      for (const stmt* c : x->cases) withDefault = withDefault || hasDefault(c);
      if (!withDefault) return true;
      return blockFalls(x->body, depth + 1) || blockBreaks(x->body, depth + 1);
    }
    case stmtkind::Loop: return blockBreaks(cast<Loop>(k)->body, depth + 1);
    case stmtkind::Block: return blockFalls(cast<Block>(k)->b, depth + 1);
    case stmtkind::TryFinally: return blockFalls(cast<TryFinally>(k)->finally, depth + 1);
    case stmtkind::TryExcept: return true;
    case stmtkind::TavSpawn:
    case stmtkind::TavFun: return true;
  }
  return true;
}

bool stmtBreaks(const stmt* s, int depth) {
  checkDepth(depth);
  const stmtkind* k = s->skind;
  switch (k->kind) {
    case stmtkind::Break: return true;
    case stmtkind::ComputedGoto: computedGoto();
    case stmtkind::If: {
      auto x = cast<If>(k);
      return blockBreaks(x->thenBlock, depth + 1) || blockBreaks(x->elseBlock, depth + 1);
    }
    case stmtkind::Block: return blockBreaks(cast<Block>(k)->b, depth + 1);
    case stmtkind::TryFinally: {
      auto x = cast<TryFinally>(k);
      return blockBreaks(x->body, depth + 1) || blockBreaks(x->finally, depth + 1);
    }
    case stmtkind::TryExcept: {
      auto x = cast<TryExcept>(k);
      return blockBreaks(x->body, depth + 1) || blockBreaks(x->handler, depth + 1);
    }
    default: return false;  // a switch's or loop's breaks are its own
  }
}

// Whether a jump may land in s from outside it: s carries a label, or a
// statement inside it carries a named label, or a case or default label of
// a switch around s (`cases`; the cases of a switch inside s are reached
// only from that switch).
bool enterable(const stmt* s, bool cases, int depth) {
  checkDepth(depth);
  for (const label* l : s->slabels)
    if (cases || isa<Label>(l)) return true;
  const stmtkind* k = s->skind;
  const block* inside[2] = {nullptr, nullptr};
  switch (k->kind) {
    case stmtkind::If: inside[0] = cast<If>(k)->thenBlock; inside[1] = cast<If>(k)->elseBlock; break;
    case stmtkind::Switch: inside[0] = cast<Switch>(k)->body; cases = false; break;
    case stmtkind::Loop: inside[0] = cast<Loop>(k)->body; break;
    case stmtkind::Block: inside[0] = cast<Block>(k)->b; break;
    case stmtkind::TryFinally: inside[0] = cast<TryFinally>(k)->body; inside[1] = cast<TryFinally>(k)->finally; break;
    case stmtkind::TryExcept: inside[0] = cast<TryExcept>(k)->body; inside[1] = cast<TryExcept>(k)->handler; break;
    default: break;
  }
  for (const block* b : inside)
    if (b)
      for (const stmt* c : b->bstmts)
        if (enterable(c, cases, depth + 1)) return true;
  return false;
}

// Walking in order while control falls through; after a statement that
// does not, only a statement a jump may land in resumes it (a label on it,
// or one inside a loop, a switch or a block that a goto reaches).
bool blockFalls(const block* b, int depth) {
  bool falling = true;
  for (const stmt* s : b->bstmts) {
    if (!falling && !enterable(s, true, depth)) continue;
    falling = stmtFalls(s, depth);
  }
  return falling;
}

bool blockBreaks(const block* b, int depth) {
  for (const stmt* s : b->bstmts)
    if (stmtBreaks(s, depth)) return true;
  return false;
}


void collectNames(file* f) {
  run().marking.takenNames.clear();
  iterGlobals(f, [](const global* g) {
    switch (g->kind) {
      case global::GVarDecl: run().marking.takenNames.insert(cast<GVarDecl>(g)->v->vname); break;
      case global::GVar: run().marking.takenNames.insert(cast<GVar>(g)->v->vname); break;
      case global::GFun: {
        fundec* fd = cast<GFun>(g)->fd;
        run().marking.takenNames.insert(fd->sfunvar->vname);
        forEachStmt({fd->sbody}, [](stmt* s) {
          if (auto t = dyn_cast<TavFun>(s->skind)) run().marking.takenNames.insert(t->fd->sfunvar->vname);
          return true;
        });
        break;
      }
      default: break;
    }
  });
  run().marking.takenKnown = true;
}

std::string stripUnderscores(const std::string& s) {
  std::size_t i = s.find_first_not_of('_');
  return i == std::string::npos ? std::string() : s.substr(i);
}

// ---------------------------------------------------------------------------
// The result variable

struct FoundLastVar {
  varinfo* v;
};

// The result variable of a predecessor's instructions.
varinfo* find_var(const instrList& il) {
  if (il.empty()) return nullptr;
  auto c = dyn_cast<Call>(il.back());
  if (!c || !c->result || !is_cps_exp(c->fn)) return nullptr;
  if (auto v = dyn_cast<Var>(c->result->host); v && isa<NoOffset>(c->result->off)) return v->v;
  return nullptr;
}

class lastVar : public mynopZopVisitor {
 public:
  explicit lastVar(stmt* l) : label_(l) {}
  visitAction<stmt*> vstmt(stmt* s) override {
    auto g = dyn_cast<Goto>(s->skind);
    if (!g || *g->target != label_ || s->ssuccs.size() != 1 || s->ssuccs[0] != label_) return DoChildren;
    varinfo* v = nullptr;
    if (s->spreds.size() == 1) {
      stmt* p = s->spreds[0];
      if (auto in = dyn_cast<Instr>(p->skind); in && p->scps) v = find_var(in->instrs);
    }
    throw FoundLastVar{v};
  }
  // Gotos are statements: instructions and expressions are not entered.
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }

 private:
  stmt* label_;
};

// ---------------------------------------------------------------------------
// The scope finder

struct BreakContinue {
  stmt* s;
};

class labelScopeFinder : public enclosingFunction {
 public:
  labelScopeFinder(stmt* l, fundec*& inner, fundec*& top)
      : enclosingFunction(dummyFunDec), label_(l), inner_(inner), top_(top) {}

  visitAction<globalList> vglob(const global* g) override {
    if (auto fn = dyn_cast<GFun>(g)) {
      current_top = fn->fd;
      return DoChildren;
    }
    return SkipChildren;
  }

  // A nested function's statements belong to no switch or loop of the
  // function around it.
  visitAction<fundec*> vfunc(fundec* fd) override {
    visitAction<fundec*> a = enclosingFunction::vfunc(fd);
    stmt* savedLoop = nearest_loop;
    bool savedCheck = check_loops;
    nearest_loop = dummyStmt;
    check_loops = false;
    auto inner = a.post;
    return ChangeVisitPost(fd, [this, inner, savedLoop, savedCheck](fundec* r) {
      nearest_loop = savedLoop;
      check_loops = savedCheck;
      return inner ? inner(r) : r;
    });
  }

  visitAction<block*> vblock(block* b) override {
    bool s1 = seen_start, s2 = check_loops;
    return ChangeVisitPost(b, [this, s1, s2](block* r) {
      seen_start = s1;
      check_loops = s2;
      return r;
    });
  }

  visitAction<stmt*> vstmt(stmt* s) override {
    if (s == label_) {
      seen_start = check_loops = true;
      inner_ = ef;
      top_ = current_top;
      // A label inside a switch or loop: the moved code would leave it
      // (its case labels or the loop's back edge with it). Only a goto into
      // a switch or loop placed later in the function gets here; the switch
      // or loop goes first.
      if (nearest_loop != dummyStmt) throw BreakContinue{nearest_loop};
    }
    const stmtkind* k = s->skind;
    if ((isa<Break>(k) || isa<Continue>(k)) && check_loops) throw BreakContinue{nearest_loop};
    if (isa<Switch>(k) || isa<Loop>(k)) {
      stmt* savedLoop = nearest_loop;
      bool savedCheck = check_loops;
      nearest_loop = s;
      check_loops = false;
      return ChangeVisitPost(s, [this, savedLoop, savedCheck](stmt* r) {
        nearest_loop = savedLoop;
        check_loops = savedCheck;
        return r;
      });
    }
    return DoChildren;
  }
  // Labels, breaks and continues are statements: instructions and
  // expressions are not entered (a repair walks the whole function).
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }

  stmt* nearest_loop = dummyStmt;
  fundec* current_top = dummyFunDec;
  bool seen_start = false;
  bool check_loops = false;

 private:
  stmt* label_;
  fundec*& inner_;
  fundec*& top_;
};

// What the finder answers over fd when it would throw nothing, without
// the visitor: the walk stops at the label (the finder walks on to the end
// of the function, and nothing after the label's block can throw), and it
// calls no visitor method on each statement (at 100 switch statements the
// finder walked half a million statements of the function around the
// label, about 480 instructions each). Answers the innermost function
// around the label, null when fd does not hold it, and sets `throws` when
// the finder would throw (the label in a switch or loop, or a break or
// continue from the label on that would leave the moved code): the
// finder itself then gives the answer, its exception and its location.
fundec* quickScope(stmt* L, fundec* fd, bool& throws) {
  struct frame {
    block* b;
    std::size_t i;
    fundec* owner;
    stmt* loop;  // the switch or loop around, in owner; dummyStmt: none
  };
  std::vector<frame> todo{{fd->sbody, 0, fd, dummyStmt}};
  std::vector<block*> inside;
  while (!todo.empty()) {
    frame& f = todo.back();
    if (f.i == f.b->bstmts.size()) {
      todo.pop_back();
      continue;
    }
    stmt* s = f.b->bstmts[f.i++];
    if (s == L) {
      throws = f.loop != dummyStmt;
      // A break or continue in the moved code that is not inside a
      // switch, a loop or a function of its own.
      std::vector<const stmt*> check(f.b->bstmts.begin() + static_cast<std::ptrdiff_t>(f.i - 1), f.b->bstmts.end());
      std::vector<block*> blocks;
      while (!throws && !check.empty()) {
        const stmt* c = check.back();
        check.pop_back();
        const stmtkind* k = c->skind;
        if (isa<Break>(k) || isa<Continue>(k)) throws = true;
        if (isa<Switch>(k) || isa<Loop>(k) || isa<TavFun>(k)) continue;
        blocks.clear();
        childBlocks(k, blocks);
        for (block* b : blocks) check.insert(check.end(), b->bstmts.begin(), b->bstmts.end());
      }
      return f.owner;
    }
    fundec* owner = f.owner;
    stmt* loop = f.loop;
    const stmtkind* k = s->skind;
    if (auto t = dyn_cast<TavFun>(k)) {
      todo.push_back({t->fd->sbody, 0, t->fd, dummyStmt});
      continue;
    }
    if (isa<Switch>(k) || isa<Loop>(k)) loop = s;
    inside.clear();
    childBlocks(k, inside);
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) todo.push_back({*it, 0, owner, loop});
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Moving the code

class functionalizeGoto : public mynopZopVisitor {
 public:
  functionalizeGoto(stmt* l, fundec* inner, fundec* top, file* f, fundec* within)
      : L(l), inner_(inner), top_(top) {
    V = find_last_var(l, f, within);
    std::string name;
    for (const label* x : l->slabels)
      if (is_label(x)) {
        name = cast<Label>(x)->name;
        break;
      }
    if (name.empty()) throw Errormsg::NotFound();
    N = emptyFunction(make_function_name(top->sfunvar->vname, name));
    R = splitFunctionTypeVI(inner->sfunvar).ret;
  }

  visitAction<globalList> vglob(const global*) override {
    last_stmt = dummyStmt;  // a function's outermost block has no statement around it
    return DoChildren;
  }

  visitAction<stmt*> vstmt(stmt* s) override {
    // Once the cut is made, what follows has nothing to move: the pieces
    // cut before, nested further on, are not entered.
    if (done) return SkipChildren;
    last_stmt = s;
    if (s == L) acc = true;
    if (!acc) return DoChildren;
    // The label's statement stays behind as the call of the new function,
    // so its code moves in a copy; the statements after it are left
    // nowhere and move themselves: a copy of each (and a search of the
    // label table for the gotos to it and from it) cost as much as the
    // rest of the block at every cut. The gotos to a moved named statement
    // are rewritten as a copy's would be, all in one pass once the block
    // is done (gotos are made to no other moved statement meanwhile).
    stmt* c = s;
    if (s == L) {
      cut = true;
      home = blocks.back();
      c = copyClearStmt(s);
    } else {
      if (stack.size() == 1) firstMoved = s;
      for (const label* l : s->slabels)
        if (is_label(l)) {
          movedNamed.push_back(s);
          break;
        }
    }
    stack.push_back(c);
    if (opts.gotoMode == 2 && !stmtFallsThrough(c)) acc = false;
    return SkipChildren;
  }

  // The code moves statement by statement: instructions and expressions
  // are not entered.
  visitAction<instrList> vinst(const instr*) override { return SkipChildren; }
  visitAction<const exp*> vexpr(const exp*) override { return SkipChildren; }

  visitAction<block*> vblock(block* b) override {
    stmt* E = last_stmt;
    blocks.push_back(b);
    return ChangeVisitPost(b, [this, E](block* r) {
      blocks.pop_back();
      last_stmt = E;
      if (!stack.empty()) {
        regotoEach(movedNamed);
        movedNamed.clear();
        leaving = stack.size() - 1;
      }
      if (r == home) leaveMoved();
      if (!stack.empty()) {
        stmt* H = stack.back();
        bool noWayBack = E == dummyStmt || isa<TavFun>(E->skind) || E->ssuccs.empty();
        unstack_block(r);
        if (!noWayBack && (opts.gotoMode == 0 || stmtFallsThrough(H))) add_goto_after(H, E);
      }
      acc = false;
      stack.clear();
      done = done || (cut && !home);
      return r;
    });
  }

  // The moved statements leave the label's block once its walk is done.
  // A copy would have left each one behind emptied, and the compaction
  // of the block keeps the first of such a run (it follows the return of
  // the call) and drops the others: one empty statement stands for them,
  // so that the lists and the statement numbering of later turns come out
  // the same. (Under "--goto 2" the moved run may end before its block
  // does, and the cut is then made at the end of the next block that
  // ends, which can be one inside a later statement.)
  void leaveMoved() {
    block* b = home;
    home = nullptr;
    if (leaving == 0) return;
    std::vector<stmt*>& ss = b->bstmts;
    auto at = std::find(ss.begin(), ss.end(), L);
    tavAssert(at != ss.end() && static_cast<std::size_t>(ss.end() - at) > leaving && at[1] == firstMoved,
              "the moved statements follow the label");
    *++at = mkEmptyStmt();
    ss.erase(at + 1, at + static_cast<std::ptrdiff_t>(leaving));
    leaving = 0;
  }

  void unstack_block(block* b) {
    setFunctionType(N, mk<TFun>(R, std::vector<funarg>{}, false));
    set_cps(N->sfunvar, true);
    args.clear();
    if (V) {
      setFormals(N, {V});
      args.push_back(mk<Lval>(var(V)));
    }
    acc = false;
    N->sbody = mkBlock(stack);
    if (Trace::traceActive("tav_stats"))
      Trace::trace("tav_stats", Pretty::dprintf("goto_stack:%d\n", static_cast<int>(stack.size())));
    stack.clear();
    L->skind = mk<Block>(mkBlock(call_fun(L)));
    b->bstmts = compactStmts({mkStmt(mk<Block>(mkBlock(b->bstmts))), mkStmt(mk<TavFun>(N, unknownLoc))});
    stmt* F = N->sbody->bstmts.front();
    {
      // The gotos to F are the ones copyClearStmt made of the gotos to L
      // (F is its copy), which the marking has already been told of.
      Util::ScopedValue quiet(run().marking.rewritten, nullptr);
      replaceGotos(F, [this](stmt* g) { return call_fun(g); });
    }
    F->slabels.clear();
  }

 private:
  // The call of the new function standing for s, and the return after it.
  std::vector<stmt*> call_fun(stmt* s) {
    location loc = get_stmtLoc(s->skind);
    const lval* result = nullptr;
    const exp* returned = nullptr;
    if (!isVoidType(unrollType(R))) {
      // The temporary belongs to the top-level function, not to the nested
      // one that holds s now: later cuts move s into functions that are
      // also called from outside that one, where its locals do not exist,
      // and nested functions number their temporaries apart, so names
      // taken there would clash with the ones around them. The
      // percolation moves it into the one function that uses it.
      varinfo* t = makeTempVar(top_, R, true, "__retres");
      result = var(t);
      returned = mk<Lval>(var(t));
    }
    return {mkStmtOneInstr(mk<Call>(result, mk<Lval>(var(N->sfunvar)), args, loc)), mkStmt(mk<Return>(returned, loc))};
  }

  stmt* L;
  fundec* inner_;
  fundec* top_;
  varinfo* V = nullptr;
  fundec* N = nullptr;
  const typ* R = nullptr;
  std::vector<const exp*> args;
  bool acc = false;
  std::vector<stmt*> stack;  // the moved statements (the label's a copy), oldest first
  std::vector<stmt*> movedNamed;  // the moved ones with a named label, in order
  std::vector<block*> blocks;     // the blocks being visited, innermost last
  block* home = nullptr;          // the block of the label
  stmt* firstMoved = nullptr;     // the first statement after the label that moved
  std::size_t leaving = 0;        // how many moved, to leave the label's block
  stmt* last_stmt = dummyStmt;
  bool cut = false;   // the label met
  bool done = false;  // and the moved code gone into the new function
};

}  // namespace

bool stmtFallsThrough(const stmt* s) { return stmtFalls(s, 0); }
bool blockFallsThrough(const block* b) { return blockFalls(b, 0); }
bool stmtCanBreak(const stmt* s) { return stmtBreaks(s, 0); }
bool blockCanBreak(const block* b) { return blockBreaks(b, 0); }

void resetFunctionNames() {
  run().marking.takenNames.clear();
  run().marking.takenKnown = false;
}

std::string make_function_name(const std::string& top, const std::string& label) {
  std::string base = "__" + stripUnderscores(top) + "_" + stripUnderscores(label);
  std::string name = base;
  for (int n = 1; run().marking.takenNames.count(name); ++n) name = base + "_" + std::to_string(n);
  run().marking.takenNames.insert(name);
  return name;
}

varinfo* find_last_var(stmt* l, file* f, fundec* within) {
  // The label table of the function holds every goto to the label; when
  // all those that would answer agree, no walk is needed to find the first.
  if (within && labelTableSplit()) {
    bool found = false, agree = true;
    varinfo* v = nullptr;
    for (const labelPair& p : run().tables.labelTable) {
      if (p.first != l) continue;
      stmt* s = p.second;
      auto g = dyn_cast<Goto>(s->skind);
      if (!g || *g->target != l || s->ssuccs.size() != 1 || s->ssuccs[0] != l) continue;
      varinfo* w = nullptr;
      if (s->spreds.size() == 1) {
        stmt* q = s->spreds[0];
        if (auto in = dyn_cast<Instr>(q->skind); in && q->scps) w = find_var(in->instrs);
      }
      if (found && w != v) agree = false;
      found = true;
      v = w;
    }
    if (agree) {
      if (v) trace([&] { return Pretty::dprintf("found last_var %a\n", Pretty::A(d_lval, var(v))); });
      return v;
    }
  }
  lastVar vis(l);
  try {
    if (within)
      (void)visitZopFunction(vis, within);
    else
      visitZopFileSameGlobals(vis, f);
  } catch (const FoundLastVar& x) {
    if (x.v) trace([&] { return Pretty::dprintf("found last_var %a\n", Pretty::A(d_lval, var(x.v))); });
    return x.v;
  }
  return nullptr;
}

fundec* functionalize(stmt* l, file* f, fundec* within, fundec* near) {
  if (!run().marking.takenKnown) collectNames(f);
  try {
    fundec* inner = dummyFunDec;
    fundec* top = dummyFunDec;
    try {
      // The function the request came from holds the label unless the
      // goto left it; searching it alone keeps a repair deep in a long
      // nest of pieces from walking the whole nest.
      auto search = [&](fundec* fd) {
        bool throws = false;
        if (fundec* in = quickScope(l, fd, throws); in && !throws) {
          inner = in;
          top = within;
        } else if (throws) {
          labelScopeFinder finder(l, inner, top);
          finder.current_top = within;
          (void)visitZopFunction(finder, fd);
        }
      };
      if (within && near && near != within) search(near);
      if (within && inner == dummyFunDec) {
        search(within);
        if (inner == dummyFunDec) {
          // The label is not where the request came from: the tables split
          // by function no longer hold, the whole file is searched.
          joinLabelTable();
          within = nullptr;
        }
      }
      if (!within) {
        labelScopeFinder finder(l, inner, top);
        visitZopFileSameGlobals(finder, f);
      }
    } catch (const BreakContinue& x) {
      if (x.s == dummyStmt) {
        Zop::error("break or continue with no enclosing loop");
        Errormsg::s();
      }
      trace([&] { return Pretty::dprintf("found escaping break or continue: trivializing\n%a\n", Pretty::A(d_stmt, x.s)); });
      eliminate_switch_loop(x.s);
      trace([&] { return Pretty::dprintf("***\nresult:\n%a\n", Pretty::A(d_stmt, x.s)); });
      initLabelTbl(f);
      return within && inner != dummyFunDec ? inner : nullptr;
    }
    if (inner == dummyFunDec || top == dummyFunDec) throw Errormsg::NotFound();
    // The label, the code that moves and every goto to the label are in
    // the innermost function around the label: only that one is walked.
    functionalizeGoto vis(l, inner, top, f, within);
    if (within)
      (void)visitZopFunction(vis, inner);
    else
      visitZopFileSameGlobals(vis, f);
    return within ? inner : nullptr;
  } catch (const Errormsg::NotFound&) {
    Zop::bug("no enclosing function found\n");
    Errormsg::s();
  }
}

}  // namespace Tav
