// Stage "Cps marking": finds the cps chains of every cps function, marks
// their statements (scps) and rewrites, one violation at a time, whatever a
// chain cannot express, until every chain has the one shape the conversion
// turns into continuation pushes: a cps call, then cps calls and empty or
// nested statements each the unique successor of the one before, up to a
// return or the end of the function.
//
// The marking's walk answers one of four repair requests when it meets a
// violation; the stage performs that repair and starts a new turn, until a
// turn asks for nothing. The walk itself never changes a list, so a turn
// that stops early leaves every list as it was.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "errormsg.h"
#include "passes/cfg.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "scoped.h"
#include "trace.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/stmtwalk.h"

namespace Tav {

using namespace Zop;

void initSwitchLoop();

void initMarking() {
  initSwitchLoop();
  resetFunctionNames();
}

markContext fresh_context(fundec* fd) {
  markContext c;
  c.currentFunction = fd;
  c.lastStmt = dummyStmt;
  c.nextStmt = dummyStmt;
  c.lastLoop = dummyStmt;
  return c;
}

markContext copy_context(const markContext& c) { return c; }

const instr* first_instr(const stmt* s) {
  auto in = dyn_cast<Instr>(s->skind);
  if (!in || in->instrs.empty()) throw Errormsg::InvalidArgument("first_instr");
  return in->instrs.front();
}

std::pair<instrList, instrList> split_instr(const instrList& l, const instr* i) {
  for (std::size_t k = 0; k < l.size(); ++k)
    if (l[k] == i) return {instrList(l.begin(), l.begin() + k), instrList(l.begin() + k, l.end())};
  throw Errormsg::NotFound();
}

namespace {

template <class F>
void trace(F&& doc) {
  if (Trace::traceActive("tav")) Trace::trace("tav", doc());
}

// The variable of a plain variable lvalue (no offset), or none.
varinfo* plainVar(const lval* lv) {
  if (auto v = dyn_cast<Var>(lv->host); v && isa<NoOffset>(lv->off)) return v->v;
  return nullptr;
}
varinfo* plainVarExp(const exp* e) {
  if (auto l = dyn_cast<Lval>(e)) return plainVar(l->lv);
  return nullptr;
}

// A try statement anywhere in the function; the control-flow graph cannot
// be built over one, and the translation does not support them.
void refuseTry(fundec* fd) {
  bool found = false;
  forEachStmt({fd->sbody}, [&](stmt* s) {
    if (isa<TryFinally>(s->skind) || isa<TryExcept>(s->skind)) found = true;
    return !found;
  });
  if (found) {
    Zop::unimp("try/except/finally not supported by TAV");
    Errormsg::s();
  }
}

}  // namespace

bool check_var(const markContext& c, const std::vector<const exp*>& args) {
  if (!c.returnVar) return true;
  if (args.empty()) return false;
  const exp* last = args.back();
  if (varinfo* v = plainVarExp(last)) return v == c.returnVar;
  Zop::warn("%a should be a variable (but I'll do my best)", Pretty::A(dd_exp, last));
  return false;
}

// ---------------------------------------------------------------------------
// The marking's walk

namespace {

// What a turn of the marking saw of each function it entered, so that the
// next turn can start in the function a repair changed: the statements
// numbered in the turn before it was entered, how many functions were
// around it, and how many statements its graph numbers.
struct markEntry {
  long before = 0;
  int depth = 0;
  long size = 0;
  long turn = -1;  // the turn that entered it last
};
struct markRecord {
  std::unordered_map<const fundec*, markEntry> entries;
  long turn = 0;
  int turnStart = 0;                 // the statement counter when the turn began
  int depth = 0;                     // functions around the one being visited
  fundec* resumed = nullptr;         // the turn starts in this nested function
  std::vector<fundec*> open;         // the functions being visited, outermost first
};

bool none(const markRequest& r) { return std::holds_alternative<std::monostate>(r); }

// One walk of the marking over statements and instructions, in the order of
// a visit: a statement, then the blocks inside it (an if's then before its
// else), then its check on leaving; a nested function where its statement
// stands, with a context of its own. The blocks still to walk sit on an
// explicit stack, so a chain of functionalised pieces, which nests as deep
// as the function is long, never deepens the call stack, and a violation
// ends the walk with its repair request as the answer. The walk changes no
// list, only the cps flags and the graphs it builds.
class markWalk {
 public:
  explicit markWalk(markRecord* rec) : record(rec), c(fresh_context(dummyFunDec)) {}

  // A turn begins: the statements of the functions are gathered again.
  void newTurn() { own_.clear(); }

  // fd, a top-level function, entered afresh and walked with what is
  // nested in it.
  markRequest function(fundec* fd) {
    Util::ScopedValue keepLoc(currentLoc);
    stack_.clear();
    funs_.clear();
    c = fresh_context(dummyFunDec);
    outer_ = nullptr;
    built_ = 0;
    enter(fd, false);
    return run();
  }

  // After a request: what the walk stands in, so that the next turn can see
  // whether the repair and the clean-up changed the lists around it.
  void keepPlace() {
    kept_.clear();
    for (std::size_t k = 0; k < stack_.size(); ++k)
      if (stack_[k].kind == frame::Stmts) kept_.push_back({k, stack_[k].b->bstmts.data(), stack_[k].b->bstmts.size()});
  }

  // Where the turn after a repair of `changed` can start: the function
  // itself, when it was being walked at the request, or the outermost one
  // around it whose lists the repair or the clean-up changed since; a walk
  // entering a function starts afresh, and nothing before that entry
  // changed. Null when that is the top-level function (the turn starts at
  // the global) or changed was not being walked.
  fundec* resumePoint(fundec* changed) const {
    std::size_t at = funFrame(changed);
    if (at == stack_.size()) return nullptr;
    for (const keptList& l : kept_) {
      if (l.frame >= at) break;
      const std::vector<stmt*>& now = stack_[l.frame].b->bstmts;
      if (now.data() == l.data && now.size() == l.size) continue;
      std::size_t k = l.frame;
      while (stack_[k].kind != frame::Fun) --k;
      at = k;
      break;
    }
    return at == 0 ? nullptr : stack_[at].fd;
  }

  // The turn starts in fd (a resumePoint): the walk goes back to where fd
  // was entered, enters it afresh and goes on from there, out of it into
  // the functions around it, as the turn from the start would.
  markRequest resume(fundec* fd) {
    Util::ScopedValue keepLoc(currentLoc);
    std::size_t at = funFrame(fd);
    c = stack_[at].saved;
    stack_.resize(at);
    while (!funs_.empty() && funs_.back() >= at) funs_.pop_back();
    if (record) {
      record->open.clear();
      for (const frame& f : stack_)
        if (f.kind == frame::Fun) record->open.push_back(f.fd);
      record->depth = static_cast<int>(record->open.size());
    }
    outer_ = fd;
    built_ = at;
    enter(fd, true);
    return run();
  }

  // The functions being walked whose graphs the turn built (the one it
  // started in and those inside it), outermost first: each one's
  // statements are numbered within the numbers of the one before.
  std::vector<fundec*> builtOpen() const {
    std::vector<fundec*> out;
    for (std::size_t k : funs_)
      if (k >= built_) out.push_back(stack_[k].fd);
    return out;
  }

  // The innermost of those (an index into builtOpen) whose statements hold
  // s, as its graph numbered them; -1 when s is not numbered there (it
  // stands outside the function the turn started in, or a repair made it).
  // The numbers wrap around, so an old number may fall among this turn's:
  // the answer is checked against the lists the graphs made.
  static long openAround(const std::vector<fundec*>& open, const stmt* s) {
    auto holds = [s](const fundec* fd) {
      if (fd->sstmts.empty() || !fd->smaxsid) return false;
      const int first = fd->sstmts.front()->sid;
      const long at = Cfg::counterDistance(first, s->sid);
      return at >= 0 && at <= Cfg::counterDistance(first, *fd->smaxsid);
    };
    if (open.empty() || !holds(open.front())) return -1;
    std::size_t lo = 0, hi = open.size();  // holds(open[lo]), not beyond hi
    while (hi - lo > 1) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (holds(open[mid]))
        lo = mid;
      else
        hi = mid;
    }
    return numberedIn(open[lo], s) ? static_cast<long>(lo) : -1;
  }

  // Whether the graph of fd numbered s, in fd or in a function nested in
  // it: each function's statements in numbering order, a nested function's
  // numbered right after the statement that holds it.
  static bool numberedIn(const fundec* fd, const stmt* s) {
    for (const fundec* g = fd;;) {
      if (g->sstmts.empty() || !g->smaxsid) return false;
      const int first = g->sstmts.front()->sid;
      const long at = Cfg::counterDistance(first, s->sid);
      if (at < 0 || at > Cfg::counterDistance(first, *g->smaxsid)) return false;
      auto it = std::upper_bound(g->sstmts.begin(), g->sstmts.end(), at, [first](long v, const stmt* x) {
        return v < Cfg::counterDistance(first, x->sid);
      });
      const stmt* own = *--it;
      if (own == s) return true;
      auto t = dyn_cast<TavFun>(own->skind);
      if (!t) return false;
      g = t->fd;
    }
  }

  // The outermost function the walk of a resumed turn was in; null when
  // it went on into its top-level function or past it.
  fundec* outermost() const { return outer_; }

  bool isOpen(fundec* fd) const { return funFrame(fd) < stack_.size(); }

  // Of two functions being walked, the one around the other; null when
  // that is the top-level function.
  fundec* around(fundec* a, fundec* b) const {
    std::size_t k = std::min(funFrame(a), funFrame(b));
    return k == 0 || k >= stack_.size() ? nullptr : stack_[k].fd;
  }

  markRecord* record;
  markContext c;

 private:
  struct frame {
    enum kind_t { Stmts, After, Fun } kind;
    block* b = nullptr;   // Stmts: the block, and the next statement's index
    std::size_t i = 0;
    stmt* s = nullptr;    // After: the statement whose check runs on leaving it
    fundec* fd = nullptr; // Fun: the function entered, and the context around it
    markContext saved{};
  };
  struct keptList {
    std::size_t frame;
    stmt* const* data;
    std::size_t size;
  };

  markRequest run() {
    while (!stack_.empty()) {
      frame& f = stack_.back();
      switch (f.kind) {
        case frame::Stmts: {
          if (f.i == f.b->bstmts.size()) {
            stack_.pop_back();
            break;
          }
          stmt* s = f.b->bstmts[f.i++];
          markRequest r = pre(s);
          if (!none(r)) return r;
          break;
        }
        case frame::After: {
          stmt* s = f.s;
          stack_.pop_back();
          currentLoc = get_stmtLoc(s->skind);
          markRequest r = post(s);
          if (!none(r)) return r;
          break;
        }
        case frame::Fun: {
          c = f.saved;
          if (f.fd == outer_) {
            // On into the function around it, unless that is the
            // top-level one.
            outer_ = nullptr;
            if (funs_.size() >= 2 && funs_[funs_.size() - 2] >= 1) outer_ = stack_[funs_[funs_.size() - 2]].fd;
          }
          stack_.pop_back();
          funs_.pop_back();
          if (record) {
            --record->depth;
            record->open.pop_back();
          }
          break;
        }
      }
    }
    return {};
  }

  void pushBlock(block* b) { stack_.push_back(frame{frame::Stmts, b, 0, nullptr, nullptr, {}}); }
  void pushAfter(stmt* s) { stack_.push_back(frame{frame::After, nullptr, 0, s, nullptr, {}}); }

  void enter(fundec* fd, bool build);
  markRequest pre(stmt* s);
  markRequest post(stmt* s);
  markRequest inst(const instr* i);
  void set_next(stmt* s, bool last);
  bool is_cps(const instr* i);
  bool owns(stmt* s, fundec* fd);

  std::vector<frame> stack_;
  std::vector<std::size_t> funs_;  // the frames of kind Fun, outermost first
  // containsStmt, with each function's statements gathered once a turn
  // (the walk changes no statement).
  std::unordered_map<const fundec*, std::unordered_set<const stmt*>> own_;
  std::vector<keptList> kept_;
  fundec* outer_ = nullptr;
  std::size_t built_ = 0;  // the frame of the function whose graph the turn built
  std::unordered_set<const fundec*> checked_;

  std::size_t funFrame(fundec* fd) const {
    for (std::size_t k : funs_)
      if (stack_[k].fd == fd) return k;
    return stack_.size();
  }
};

bool markWalk::is_cps(const instr* i) {
  auto call = dyn_cast<Call>(i);
  if (!call || !is_cps_exp(call->fn)) {
    c.returnVar = nullptr;
    return false;
  }
  if (!call->result) {
    bool r = check_var(c, call->args);
    c.returnVar = nullptr;
    return r;
  }
  varinfo* v = plainVar(call->result);
  if (!v) {
    Zop::bug("%a should be a variable", Pretty::A(dd_lval, call->result));
    Errormsg::s();
  }
  if (!check_var(c, call->args)) return false;
  c.returnVar = v;
  return true;
}

void markWalk::set_next(stmt* s, bool last) {
  if (!c.inCpsContext) return;
  if (last) c.lastStmt = s;
  if (s->ssuccs.empty()) {
    c.nextStmt = dummyStmt;
  } else if (s->ssuccs.size() == 1) {
    stmt* n = s->ssuccs[0];
    trace([&] { return Pretty::dprintf("set_next %a -> %a\n", Pretty::A(d_stmt, s), Pretty::A(d_stmt, n)); });
    c.nextStmt = n;
  } else {
    c.nextStmt = dummyStmt;
    Zop::bug("tav construct with several successors.Please report this bug with the file causing the error.");
    Errormsg::s();
  }
}

bool markWalk::owns(stmt* s, fundec* fd) {
  auto [it, added] = own_.try_emplace(fd);
  if (added)
    forEachStmt({fd->sbody}, [&set = it->second](stmt* x) {
      set.insert(x);
      return !isa<TavFun>(x->skind);
    });
  return it->second.count(s) != 0;
}

void markWalk::enter(fundec* fd, bool build) {
  const int entered = Cfg::state.cfgNodeCounter;
  long size = 0;
  if (build || c.currentFunction == dummyFunDec) {
    // A top-level function, or the nested one a turn starts in: its graph
    // and its check cover the functions nested in it (the graph of each
    // is built inside its parent's, and the walk changes none), so those
    // are not built again when entered: a chain of functionalised pieces
    // nests as deep as it is long. No repair makes a try statement, so a
    // function is checked on its first entry only (what a later turn
    // starts in was checked with its top-level function).
    if (checked_.insert(fd).second) refuseTry(fd);
    Cfg::clearCFGinfo(fd);
    Cfg::cfgFun(fd);
    size = Cfg::counterDistance(entered, Cfg::state.cfgNodeCounter);
  } else if (!fd->sstmts.empty() && fd->smaxsid) {
    // The statement counter runs on by what a rebuild of this graph would
    // have numbered, as when each nested graph was rebuilt here.
    size = Cfg::counterDistance(fd->sstmts.front()->sid, *fd->smaxsid) + 1;
    Cfg::state.cfgNodeCounter = Cfg::counterPlus(Cfg::state.cfgNodeCounter, size);
  }
  if (record) {
    markEntry e{Cfg::counterDistance(record->turnStart, entered), record->depth, size, record->turn};
    if (record->resumed == fd) {
      // A turn from the start would have numbered, before this function,
      // what it numbered the turn before, and every function around this
      // one has grown (or shrunk) by as much as this one.
      const markEntry& old = record->entries.at(fd);
      e.before = old.before + static_cast<long>(old.depth) * (size - old.size);
      e.depth = old.depth;
      Cfg::state.cfgNodeCounter = Cfg::counterPlus(Cfg::state.cfgNodeCounter, e.before);
    }
    record->entries[fd] = e;
    record->depth = e.depth + 1;
    record->open.push_back(fd);
  }
  funs_.push_back(stack_.size());
  stack_.push_back(frame{frame::Fun, nullptr, 0, nullptr, fd, c});
  c = fresh_context(fd);
  c.inCpsFunction = isCpsType(fd->sfunvar->vtype);
  pushBlock(fd->sbody);
}

markRequest markWalk::pre(stmt* s) {
  currentLoc = get_stmtLoc(s->skind);
  // A chain whose last statement had no successor (the end of the
  // function, or a call that does not return) has ended there; what is
  // walked after it starts afresh.
  if (c.inCpsContext && c.nextStmt == dummyStmt) {
    c.inCpsContext = false;
    c.lastStmt = dummyStmt;
    c.returnVar = nullptr;
  }
  if (c.inCpsContext && s != c.nextStmt) {
    trace([&] {
      return Pretty::dprintf("control flow broken in cps context: %a\ninstead of: %a\n***\n", Pretty::A(d_stmt, s),
                             Pretty::A(d_stmt, c.nextStmt));
    });
    return AddGoto{c};
  }
  if (c.inCpsContext) {
    for (const label* l : s->slabels)
      if (is_label(l)) {
        trace([] { return Pretty::dprintf("label in cps context! "); });
        return FunctionalizeGoto{s, c};
      }
    if (!s->slabels.empty()) return TrivializeStmt{c.lastLoop};
  }
  varinfo* remembered = c.returnVar;
  const bool open = c.inCpsContext;
  const stmtkind* k = s->skind;
  auto controlFlow = [&]() -> markRequest {
    trace([] { return Pretty::dprintf("control flow in cps context\n"); });
    return AddGoto{c};
  };
  switch (k->kind) {
    case stmtkind::Instr: {
      auto in = cast<Instr>(k);
      if (in->instrs.empty()) {
        set_next(s, false);
        s->scps = c.inCpsContext;
        return {};
      }
      if (open) {
        const instr* i = in->instrs.front();
        if (!is_cps(i)) {
          trace([&] { return Pretty::dprintf("not cps instruction in cps context: %a\n", Pretty::A(d_instr, i)); });
          return AddGoto{c};
        }
        c.returnVar = remembered;
      }
      c.lastStmt = s;
      for (const instr* i : in->instrs) {
        currentLoc = get_instrLoc(i);
        markRequest r = inst(i);
        if (!none(r)) return r;
      }
      currentLoc = get_stmtLoc(k);
      set_next(s, true);
      s->scps = c.inCpsContext;
      return {};
    }
    case stmtkind::Return: {
      if (!c.inCpsFunction) {
        s->scps = false;
        return {};
      }
      if (open) {
        const exp* e = cast<Return>(k)->e;
        if (e && !(plainVarExp(e) && plainVarExp(e) == c.returnVar)) return AddGoto{c};
      }
      s->scps = true;
      c.lastStmt = c.nextStmt = dummyStmt;
      c.returnVar = nullptr;
      c.inCpsContext = false;
      return {};
    }
    case stmtkind::Goto: {
      stmt* t = *cast<Goto>(k)->target;
      s->scps = false;
      if (open) return FunctionalizeGoto{t, c};
      if (owns(t, c.currentFunction)) return {};
      trace([] { return Pretty::dprintf("live goto!\n"); });
      return FunctionalizeGoto{t, c};
    }
    case stmtkind::ComputedGoto:
      Zop::bug("TAV should run with computed gotos disabled.");
      Errormsg::s();
    case stmtkind::Break:
    case stmtkind::Continue:
      s->scps = false;
      if (open) return TrivializeStmt{c.lastLoop};
      return {};
    case stmtkind::If: {
      s->scps = false;
      if (open) return controlFlow();
      auto x = cast<If>(k);
      pushAfter(s);
      pushBlock(x->elseBlock);
      pushBlock(x->thenBlock);
      return {};
    }
    case stmtkind::Switch:
      s->scps = false;
      if (open) return controlFlow();
      c.lastLoop = s;
      pushAfter(s);
      pushBlock(cast<Switch>(k)->body);
      return {};
    case stmtkind::Loop:
      s->scps = false;
      if (open) return controlFlow();
      c.lastLoop = s;
      pushAfter(s);
      pushBlock(cast<Loop>(k)->body);
      return {};
    case stmtkind::Block:
      s->scps = false;
      if (open) {
        if (c.returnVar) {
          trace([&] {
            return Pretty::dprintf("return variable %s ignored in cps context:\n%a\n", c.returnVar->vname,
                                   Pretty::A(d_stmt, s));
          });
          return AddGoto{c};
        }
        set_next(s, false);
      }
      pushBlock(cast<Block>(k)->b);
      return {};
    case stmtkind::TryFinally:
    case stmtkind::TryExcept:
      if (open && c.returnVar) return AddGoto{c};
      Zop::unimp("try/except/finally not supported by TAV");
      Errormsg::s();
    case stmtkind::TavSpawn:
      s->scps = false;
      if (open) return AddGoto{c};
      return {};
    case stmtkind::TavFun:
      pushAfter(s);
      enter(cast<TavFun>(k)->fd, false);
      return {};
  }
  return {};
}

markRequest markWalk::post(stmt* s) {
  switch (s->skind->kind) {
    case stmtkind::If:
      if (c.nextStmt != dummyStmt) {
        trace([&] { return Pretty::dprintf("escaping cps context in if statement %a\n***\n", Pretty::A(d_stmt, s)); });
        return AddGoto{c};
      }
      return {};
    case stmtkind::Switch:
      if (c.nextStmt != dummyStmt) {
        trace([&] {
          return Pretty::dprintf("escaping cps context in switch statement %a\n***\n", Pretty::A(d_stmt, s));
        });
        return AddGoto{c};
      }
      return {};
    case stmtkind::Loop:
      if (c.nextStmt != dummyStmt) {
        trace([&] { return Pretty::dprintf("escaping cps context in loop statement %a\n***\n", Pretty::A(d_stmt, s)); });
        // A chain that reaches the end of the body continues with the
        // loop itself: the loop has to go.
        return TrivializeStmt{s};
      }
      return {};
    case stmtkind::TavFun:
      s->scps = c.inCpsContext;
      set_next(s, false);
      return {};
    default:
      return {};
  }
}

markRequest markWalk::inst(const instr* i) {
  bool r = is_cps(i);
  if (r) {
    if (!c.inCpsFunction) {
      Zop::error("cps call not allowed here: %a", Pretty::A(d_instr, i));
      Errormsg::s();
    }
    if (c.inCpsContext) return {};
    if (c.lastStmt != dummyStmt && first_instr(c.lastStmt) == i) {
      c.inCpsContext = true;
      return {};
    }
    return SplitInstr{c.lastStmt, i, false};
  }
  if (c.inCpsContext) return SplitInstr{c.lastStmt, i, true};
  return {};
}

}  // namespace

markRequest markFile(file* f) {
  markWalk m(nullptr);
  Util::ScopedValue keepLoc(currentLoc);
  for (const global* g : f->globals) {
    currentGlobal = g;
    currentLoc = get_globalLoc(g);
    if (auto fn = dyn_cast<GFun>(g)) {
      markRequest r = m.function(fn->fd);
      if (!none(r)) return r;
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// The repairs and the loop of turns

namespace {

void splitInstr(const SplitInstr& x) {
  auto in = dyn_cast<Instr>(x.s->skind);
  if (!in) {
    Zop::bug("SplitInstr raised with wrong argument %a", Pretty::A(d_stmt, x.s));
    Errormsg::s();
  }
  auto [before, from] = split_instr(in->instrs, x.i);
  stmt* s1 = mkStmt(mk<Instr>(std::move(before)));
  stmt* s2 = mkStmt(mk<Instr>(std::move(from)));
  trace([&] {
    return Pretty::dprintf("SplitInstr %a\n:\n%a\n***\n%a\n", Pretty::A(d_stmt, x.s), Pretty::A(d_stmt, s1),
                           Pretty::A(d_stmt, s2));
  });
  x.s->skind = mk<Block>(mkBlock({s1, s2}));
  if (x.addGoto)
    add_goto(s1, s2);
  else
    s2->scps = true;
}

void trivialize(stmt* s, file* f) {
  if (s == dummyStmt) {
    Zop::error("break or continue with no enclosing loop");
    Errormsg::s();
  }
  trace([&] { return Pretty::dprintf("TrivializeStmt %a\n", Pretty::A(d_stmt, s)); });
  eliminate_switch_loop(s);
  initLabelTbl(f);
}

// Answers the function that holds every change (null: not known).
fundec* functionalizeRepair(const FunctionalizeGoto& x, file* f, fundec* within, fundec* where) {
  trace([] { return Pretty::dprintf("functionalize goto\n"); });
  stmt* l = x.c.lastLoop;
  if (isa<Switch>(l->skind) || isa<Loop>(l->skind)) {
    trace([] { return Pretty::dprintf("enclosing is a switch or a loop: trivializing first\n"); });
    eliminate_switch_loop(l);
    initLabelTbl(f);
    return where;
  }
  return functionalize(x.s, f, within, where);
}

int countStmts(file* f) {
  int n = 0;
  iterGlobals(f, [&](const global* g) {
    if (auto fn = dyn_cast<GFun>(g))
      forEachStmt({fn->fd->sbody}, [&](stmt*) {
        ++n;
        return true;
      });
  });
  return n;
}

// The cleaner over the globals a to b (past the last global: the global
// initialiser too).
void cleanGlobals(file* f, std::size_t a, std::size_t b) {
  for (std::size_t i = a; i <= b && i < f->globals.size(); ++i) cleanGlobal(f->globals[i]);
  if (b >= f->globals.size() && f->globinit) cleanGlobal(mk<GFun>(f->globinit, unknownLoc));
}

// Where a walk of every global leaves the current location; the repairs
// start from there, as they did when every turn walked the whole file.
location afterAllGlobals(file* f) {
  if (f->globinit) return unknownLoc;
  if (!f->globals.empty()) return get_globalLoc(f->globals.back());
  return currentLoc;
}

// One walk of the marking, over the globals from index `from` on (and the
// global initialiser). Answers the first repair request, none when there is
// nothing to repair; with a request, `raiser` is the index of the global
// that raised it (the number of globals for the initialiser) and `where`
// the function it came from.
markRequest markFrom(markWalk& m, file* f, std::size_t from, std::size_t& raiser, fundec*& where) {
  Util::ScopedValue keepLoc(currentLoc);
  for (std::size_t idx = from; idx <= f->globals.size(); ++idx) {
    const global* g = nullptr;
    if (idx < f->globals.size())
      g = f->globals[idx];
    else if (f->globinit)
      g = mk<GFun>(f->globinit, unknownLoc);
    else
      break;
    currentGlobal = g;
    currentLoc = get_globalLoc(g);
    auto fn = dyn_cast<GFun>(g);
    if (!fn) continue;
    markRequest r = m.function(fn->fd);
    if (!none(r)) {
      raiser = idx;
      where = m.c.currentFunction;
      return r;
    }
  }
  return {};
}

// Puts the label table back together however the marking ends.
struct joinedAtEnd {
  joinedAtEnd() = default;
  joinedAtEnd(const joinedAtEnd&) = delete;
  joinedAtEnd& operator=(const joinedAtEnd&) = delete;
  ~joinedAtEnd() {
    try {
      joinLabelTable();
    } catch (...) {
      resetLabelTable();
    }
  }
};

}  // namespace

void cps_marking(file* f) {
  resetFunctionNames();
  // Every repair removes one construct, but a functionalisation may add a
  // goto back that needs one more; the bound stops a repair that undoes
  // another instead of running forever.
  const long bound = opts.markingTurnLimit > 0 ? opts.markingTurnLimit : 10000 + 100L * countStmts(f);
  // A repair changes the one top-level function that raised it, so it
  // works on that function alone: its label table, its statements. The
  // cleaner of a turn compacts what the turn before visited (whose cps
  // flags it set), every global at first.
  if (!opts.markingWholeFile) splitLabelTable(f);
  joinedAtEnd join;
  constexpr std::size_t all = static_cast<std::size_t>(-1);
  std::size_t from = 0, cleanFrom = 0, cleanTo = all;
  // Within a top-level function, a repair changes only the innermost
  // function around what it mends (the one the request came from, or the
  // one around a goto's label), and a chain of functionalised pieces nests
  // one piece in the next: the next turn starts in that function instead
  // of the top-level one (or in the outermost function around it whose
  // lists the clean-up compacted), and goes on from there out into the
  // functions around it where the walk of the turn before left them, as
  // long as the label table is split by function (the whole-file way
  // keeps the turn from the start, which the tests compare with) and no
  // one steps through the turns. A label in a function the walk has not
  // entered yet (a piece cut further on), and the gotos a cut rewrites
  // wherever they stand, make the turn start in the innermost function
  // being walked that holds all of them, found by the numbers its graph
  // gave their statements.
  markRecord rec;
  markWalk walk(&rec);
  fundec* resume = nullptr;         // the function the last repair changed, when nested
  std::vector<stmt*> rewritten;     // the gotos the last repair rewrote
  Util::ScopedValue logGotos(run().marking.rewritten, &rewritten);
  fundec* visitedOnly = nullptr;    // the turn before walked in this function alone
  std::size_t resumeTop = 0;
  for (long turn = 0;; ++turn) {
    std::size_t raiser = 0;
    fundec* where = dummyFunDec;
    // Globals before the one that raised last saw no repair and raise
    // nothing again; the last turn visits them all once more, so the
    // marks of the final turn cover the whole file. Stepping visits the
    // whole file at every turn.
    const std::size_t start = opts.pauseStages ? 0 : from;
    fundec* resumed = opts.pauseStages ? nullptr : resume;
    bool walkedNested = false;
    auto clean = [&] {
      if (resumed && visitedOnly)
        cleanNested(f->globals[resumeTop], visitedOnly);
      else
        cleanGlobals(f, cleanFrom, cleanTo);
      currentLoc = afterAllGlobals(f);
    };
    // The function the repair works on, its label table made current; null
    // when the whole file is searched.
    auto scope = [&]() -> fundec* {
      currentLoc = afterAllGlobals(f);
      if (!labelTableSplit()) return nullptr;
      fundec* top = topFunction(f, raiser);
      if (!top) {
        joinLabelTable();
        return nullptr;
      }
      focusLabelTable(raiser);
      return top;
    };
    markRequest request;
    auto mark = [&] {
      rec.turn = turn;
      rec.depth = 0;
      rec.open.clear();
      rec.turnStart = Cfg::state.cfgNodeCounter;
      walk.newTurn();
      if (fundec* at = resumed ? walk.resumePoint(resumed) : nullptr) {
        rec.resumed = at;
        Zop::currentGlobal = f->globals[resumeTop];
        request = walk.resume(at);
        rec.resumed = nullptr;
        if (!none(request)) {
          raiser = resumeTop;
          where = walk.c.currentFunction;
          walkedNested = walk.outermost() != nullptr;
          walk.keepPlace();
          return;
        }
        // Its top-level function raised nothing: on with the globals after it.
        request = markFrom(walk, f, resumeTop + 1, raiser, where);
      } else {
        request = markFrom(walk, f, start, raiser, where);
      }
      if (!none(request)) walk.keepPlace();
    };
    // The function being walked that holds the one a repair changed and
    // every goto it rewrote: a function the walk has not entered yet
    // stands in the one around it that the walk was in. Null when that is
    // not known (a change outside the graph the turn built). A changed
    // function the walk is in is kept as it is, gotos rewritten elsewhere
    // or not: widening it to them sent most cuts of a long chain of ifs
    // back to the top-level function (twice the instructions at 400).
    auto holdingEvery = [&](fundec* changed) -> fundec* {
      std::vector<stmt*> gotos;
      gotos.swap(rewritten);
      if (!changed || walk.isOpen(changed)) return changed;
      const std::vector<fundec*> open = walk.builtOpen();
      long at = -1;
      auto it = std::find(open.begin(), open.end(), changed);
      if (it != open.end())
        at = it - open.begin();
      else if (!changed->sstmts.empty())
        at = markWalk::openAround(open, changed->sstmts.front());
      for (const stmt* g : gotos) {
        if (at < 0) break;
        at = std::min(at, markWalk::openAround(open, g));
      }
      return at < 0 ? nullptr : open[static_cast<std::size_t>(at)];
    };
    // After a repair: the function the next turn starts in, when it is
    // nested in the raiser and the walk was in it at the request.
    auto next = [&](fundec* changed) {
      changed = holdingEvery(changed);
      // The clean-up covers what the walk went through and what the
      // repair changed (a goto may leave for a label in a function
      // around the walk's).
      visitedOnly = walkedNested && changed && walk.isOpen(changed) ? walk.around(walk.outermost(), changed) : nullptr;
      resume = nullptr;
      if (!changed || !labelTableSplit() || raiser >= f->globals.size()) return;
      fundec* top = topFunction(f, raiser);
      if (!top || changed == top) return;
      if (!walk.isOpen(changed) || !rec.entries.count(changed)) return;
      resume = changed;
      resumeTop = raiser;
    };
    markingTurn(f, mark, clean);
    if (none(request)) {
      if (start == 0) return;
      cleanFrom = start;
      cleanTo = all;
      from = 0;
      resume = visitedOnly = nullptr;
      continue;
    }
    if (auto* x = std::get_if<SplitInstr>(&request)) {
      scope();
      splitInstr(*x);
      next(where);
    } else if (auto* x = std::get_if<TrivializeStmt>(&request)) {
      scope();
      trivialize(x->s, f);
      next(where);
    } else if (auto* x = std::get_if<AddGoto>(&request)) {
      scope();
      add_goto(x->c.lastStmt, x->c.nextStmt);
      next(where);
    } else if (auto* x = std::get_if<FunctionalizeGoto>(&request)) {
      fundec* within = scope();
      next(functionalizeRepair(*x, f, within, where));
    }
    cleanFrom = labelTableSplit() ? start : 0;
    cleanTo = labelTableSplit() ? raiser : all;
    from = raiser < f->globals.size() ? raiser : 0;
    if (turn + 1 >= bound) {
      Zop::bug("the cps marking of %s does not settle after %d turns", where->sfunvar->vname,
               static_cast<int>(turn + 1));
      Errormsg::s();
    }
  }
}

}  // namespace Tav
