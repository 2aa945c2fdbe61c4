// Control-flow graphs over unlowered function bodies, and their dot output.

#include "passes/cfg.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errormsg.h"
#include "zop/attrs.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/stmtwalk.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Cfg {

using namespace Zop;

State state;

void init() { state = {}; }

namespace {

bool hasCaseLabel(const stmt* s) {
  for (const label* l : s->slabels)
    if (!isa<Label>(l)) return true;
  return false;
}

bool hasDefaultLabel(const stmt* s) {
  for (const label* l : s->slabels)
    if (isa<Default>(l)) return true;
  return false;
}

bool instrFallsThrough(const instr* i) {
  auto c = dyn_cast<Call>(i);
  if (!c) return true;
  if (auto lv = dyn_cast<Lval>(c->fn))
    if (auto v = dyn_cast<Var>(lv->lv->host); v && isa<NoOffset>(lv->lv->off))
      return !hasAttribute("noreturn", v->v->vattr);
  return !hasAttribute("noreturn", typeAttrs(typeOf(c->fn)));
}

stmt* firstOr(const block* b, stmt* n) { return b->bstmts.empty() ? n : b->bstmts.front(); }

[[noreturn]] void tryUnimplemented() {
  unimp("try/except/finally");
  Errormsg::s();
}

// Numbers and links the statements of one body. The blocks still to walk
// sit on an explicit stack (a block from index i on, with where control goes
// after it, on break and on continue), so nesting and else-if chains never
// deepen the call stack; statements are numbered a statement before those
// nested in it, as a walk by recursion would.
struct builder {
  std::vector<stmt*>& nodes;  // newest last
  const std::vector<stmt*>& rlabels;
  linkBuilder lk;

  struct frame {
    block* b;
    std::size_t i;
    stmt* next;
    stmt* bk;
    stmt* ct;
  };
  std::vector<frame> todo;
  std::vector<std::pair<const block*, std::size_t>> caseWalk;
  std::vector<block*> inner;

  void run(block* body) {
    todo.push_back({body, 0, nullptr, nullptr, nullptr});
    try {
      while (!todo.empty()) {
        frame& f = todo.back();
        const std::vector<stmt*>& ss = f.b->bstmts;
        if (f.i == ss.size()) {
          todo.pop_back();
          continue;
        }
        std::size_t i = f.i++;
        stmt_(ss[i], i + 1 < ss.size() ? ss[i + 1] : f.next, f.bk, f.ct);
      }
    } catch (...) {
      lk.finish(nodes);
      throw;
    }
    lk.finish(nodes);
  }

  void stmt_(stmt* s, stmt* n, stmt* bk, stmt* ct) {
    state.cfgNodeCounter = counterPlus(state.cfgNodeCounter, 1);
    s->sid = state.cfgNodeCounter;
    nodes.push_back(s);
    if (!s->ssuccs.empty()) {
      bug("CFG must be cleared before being computed!");
      throw Errormsg::Failure("CFG bug");
    }
    const stmtkind* k = s->skind;
    switch (k->kind) {
      case stmtkind::Instr: {
        const auto& il = cast<Instr>(k)->instrs;
        if (std::all_of(il.begin(), il.end(), instrFallsThrough)) lk.trylink(s, n);
        break;
      }
      case stmtkind::Return:
        break;
      case stmtkind::Goto:
        lk.trylink(s, *cast<Goto>(k)->target);
        break;
      case stmtkind::ComputedGoto:
        for (stmt* t : rlabels) lk.trylink(s, t);
        break;
      case stmtkind::Break:
        lk.trylink(s, bk);
        break;
      case stmtkind::Continue:
        lk.trylink(s, ct);
        break;
      case stmtkind::If: {
        auto i = cast<If>(k);
        lk.trylink(s, firstOr(i->thenBlock, n));
        lk.trylink(s, firstOr(i->elseBlock, n));
        todo.push_back({i->elseBlock, 0, n, bk, ct});
        todo.push_back({i->thenBlock, 0, n, bk, ct});
        break;
      }
      case stmtkind::Switch: {
        auto sw = cast<Switch>(k);
        // The cases in the order findCaseLabeledStmts walks them, found by
        // the same walk over stacks kept from switch to switch (every
        // graph the marking rebuilds holds the switches not yet
        // eliminated).
        bool hasDefault = false;
        caseWalk.clear();
        caseWalk.push_back({sw->body, 0});
        while (!caseWalk.empty()) {
          auto& top = caseWalk.back();
          if (top.second == top.first->bstmts.size()) {
            caseWalk.pop_back();
            continue;
          }
          stmt* c = top.first->bstmts[top.second++];
          if (hasCaseLabel(c)) {
            lk.trylink(s, c);
            hasDefault = hasDefault || hasDefaultLabel(c);
          }
          if (isa<Switch>(c->skind)) continue;
          inner.clear();
          childBlocks(c->skind, inner);
          for (auto it = inner.rbegin(); it != inner.rend(); ++it) caseWalk.push_back({*it, 0});
        }
        if (!hasDefault) lk.trylink(s, n);
        todo.push_back({sw->body, 0, n, n, ct});
        break;
      }
      case stmtkind::Loop: {
        auto l = cast<Loop>(k);
        // Rebuilding a graph over the same loop finds it already pointing
        // where it did: a fresh node per build would leave one behind each
        // time (the marking rebuilds graphs at every turn).
        if (l->continueStmt != s || l->breakStmt != n) s->skind = mk<Loop>(l->body, l->loc, s, n);
        lk.trylink(s, firstOr(l->body, s));
        todo.push_back({l->body, 0, s, n, s});
        break;
      }
      case stmtkind::Block: {
        auto b = cast<Block>(k);
        lk.trylink(s, firstOr(b->b, n));
        todo.push_back({b->b, 0, n, bk, ct});
        break;
      }
      case stmtkind::TryFinally:
      case stmtkind::TryExcept:
        tryUnimplemented();
      case stmtkind::TavSpawn:
        lk.trylink(s, n);
        break;
      case stmtkind::TavFun:
        lk.trylink(s, n);
        cfgFun(cast<TavFun>(k)->fd);
        break;
    }
  }
};

template <class G>
void fasBlock(G&& g, block* b) {
  forEachStmt({b}, [&g](stmt* s) {
    g(s);
    if (isa<TryFinally>(s->skind) || isa<TryExcept>(s->skind)) tryUnimplemented();
    return true;
  });
}

const char* kindWord(const stmtkind* k) {
  switch (k->kind) {
    case stmtkind::Instr: return "instr";
    case stmtkind::Return: return "return";
    case stmtkind::Goto:
    case stmtkind::ComputedGoto: return "goto";
    case stmtkind::Break: return "break";
    case stmtkind::Continue: return "continue";
    case stmtkind::If: return "if";
    case stmtkind::Switch: return "switch";
    case stmtkind::Loop: return "loop";
    case stmtkind::Block: return "block";
    case stmtkind::TryFinally: return "try-finally";
    case stmtkind::TryExcept: return "try-except";
    case stmtkind::TavSpawn: return "tav-spawn";
    case stmtkind::TavFun: return "tav-fun";
  }
  return "";
}

}  // namespace

std::vector<stmt*> findCaseLabeledStmts(block* b) {
  std::vector<stmt*> found;
  forEachStmt({b}, [&found](stmt* s) {
    if (hasCaseLabel(s)) found.push_back(s);
    // The cases of a nested switch belong to that switch.
    return !isa<Switch>(s->skind);
  });
  std::reverse(found.begin(), found.end());
  return found;
}

void cfgFun(fundec* f) {
  std::vector<stmt*> nodes;
  std::vector<stmt*> rlabels = findAddrOfLabelStmts(f->sbody);
  builder b{nodes, rlabels, {}, {}, {}, {}};
  b.run(f->sbody);
  f->smaxsid = state.cfgNodeCounter;
  f->sstmts = std::move(nodes);
}

void forallStmts(const std::function<void(stmt*)>& g, fundec* f) { fasBlock(g, f->sbody); }

void clearCFGinfo(fundec* f) {
  // Called on every graph rebuild: the statements are walked directly
  // rather than through forallStmts' function object.
  fasBlock(
      [](stmt* s) {
        s->sid = -1;
        s->ssuccs.clear();
        s->spreds.clear();
      },
      f->sbody);
}

void computeFileCFG(file* fl) {
  iterGlobals(fl, [](const global* g) {
    if (auto gf = dyn_cast<GFun>(g)) cfgFun(gf->fd);
  });
}

void clearFileCFG(file* fl) {
  state.cfgNodeCounter = 0;
  iterGlobals(fl, [](const global* g) {
    if (auto gf = dyn_cast<GFun>(g)) clearCFGinfo(gf->fd);
  });
}

std::vector<stmt*> allStmts(file* fl) {
  // Collected per function, then the functions joined last first.
  std::vector<const std::vector<stmt*>*> perFun;
  iterGlobals(fl, [&](const global* g) {
    if (auto gf = dyn_cast<GFun>(g)) perFun.push_back(&gf->fd->sstmts);
  });
  std::vector<stmt*> out;
  for (auto it = perFun.rbegin(); it != perFun.rend(); ++it) out.insert(out.end(), (*it)->begin(), (*it)->end());
  return out;
}

Pretty::doc d_cfgnodename(const stmt* s) { return Pretty::dprintf("%d", s->sid); }

Pretty::doc d_cfgnodelabel(const stmt* s) { return Pretty::dprintf("%d: %s", s->sid, kindWord(s->skind)); }

Pretty::doc d_cfgedge(const stmt* from, const stmt* to) {
  return Pretty::dprintf("%a -> %a", d_cfgnodename(from), d_cfgnodename(to));
}

Pretty::doc d_cfgnode(const stmt* s) {
  Pretty::doc edges = Pretty::docList(
      Pretty::text("\n\t"), [s](const stmt* t) { return d_cfgedge(s, t); }, s->ssuccs);
  return Pretty::dprintf("%a [label=\"%a\"]\n\t%a", d_cfgnodename(s), d_cfgnodelabel(s), edges);
}

void printCfgChannel(std::FILE* out, fundec* f) {
  Pretty::fprintf(out, "digraph CFG_%s {\n", f->sfunvar->vname);
  forallStmts([out](stmt* s) { Pretty::fprintf(out, "%a\n", d_cfgnode(s)); }, f);
  Pretty::fprintf(out, "}\n");
}

void printCfgFilename(const std::string& name, fundec* f) {
  std::FILE* out = std::fopen(name.c_str(), "w");
  if (!out) {
    Errormsg::error("Cannot open %s: %s", name, std::strerror(errno));
    Errormsg::s();
  }
  printCfgChannel(out, f);
  bool bad = std::ferror(out) != 0;
  if (std::fclose(out) != 0) bad = true;
  if (bad) {
    Errormsg::error("Error while writing %s", name);
    Errormsg::s();
  }
}

}  // namespace Cfg
