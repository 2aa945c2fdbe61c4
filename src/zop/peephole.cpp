// Peephole rewriting of instruction lists.
#include "zop/peephole.h"


namespace Zop {

namespace {

using instrs = std::vector<const instr*>;

// The instructions still to be looked at are kept on a stack, next one on
// top, so that a replacement can be pushed back and examined again without
// recursion over the length of the list.
struct Pending {
  explicit Pending(const instrs& il) : stack(il.rbegin(), il.rend()) {}
  void pushFront(const instrs& l) { stack.insert(stack.end(), l.rbegin(), l.rend()); }
  instrs stack;
};

instrs rewrite1(const std::function<instrReplacement(const instr*)>& window, const instrs& il) {
  Pending p(il);
  instrs out;
  out.reserve(il.size());
  while (!p.stack.empty()) {
    const instr* i = p.stack.back();
    p.stack.pop_back();
    if (auto r = window(i))
      p.pushFront(*r);
    else
      out.push_back(i);
  }
  return out;
}

instrs rewrite2(const std::function<instrReplacement(const instr*, const instr*)>& window,
                const instrs& il) {
  Pending p(il);
  instrs out;
  out.reserve(il.size());
  while (p.stack.size() >= 2) {
    const instr* i1 = p.stack[p.stack.size() - 1];
    const instr* i2 = p.stack[p.stack.size() - 2];
    if (auto r = window(i1, i2)) {
      p.stack.resize(p.stack.size() - 2);
      p.pushFront(*r);
    } else {
      out.push_back(i1);
      p.stack.pop_back();
    }
  }
  if (!p.stack.empty()) out.push_back(p.stack.back());
  return out;
}

// Walks the statements by kind; rewrite turns one instruction list into its
// replacement. Recursion follows the nesting of blocks only.
template <class R>
void walk(const R& rewrite, const std::vector<stmt*>& stmts) {
  for (stmt* s : stmts) {
    const stmtkind* k = s->skind;
    switch (k->kind) {
      case stmtkind::Instr:
        s->skind = mk<Instr>(rewrite(cast<Instr>(k)->instrs));
        break;
      case stmtkind::If: {
        auto x = cast<If>(k);
        walk(rewrite, x->thenBlock->bstmts);
        walk(rewrite, x->elseBlock->bstmts);
        break;
      }
      case stmtkind::Switch:
        walk(rewrite, cast<Switch>(k)->body->bstmts);
        break;
      case stmtkind::Loop:
        walk(rewrite, cast<Loop>(k)->body->bstmts);
        break;
      case stmtkind::Block:
        walk(rewrite, cast<Block>(k)->b->bstmts);
        break;
      case stmtkind::TryFinally: {
        auto x = cast<TryFinally>(k);
        walk(rewrite, x->body->bstmts);
        walk(rewrite, x->finally->bstmts);
        break;
      }
      case stmtkind::TryExcept: {
        auto x = cast<TryExcept>(k);
        walk(rewrite, x->body->bstmts);
        walk(rewrite, x->handler->bstmts);
        s->skind = mk<TryExcept>(x->body, rewrite(x->filterInstrs), x->filter, x->handler, x->loc);
        break;
      }
      case stmtkind::Return:
      case stmtkind::Goto:
      case stmtkind::ComputedGoto:
      case stmtkind::Break:
      case stmtkind::Continue:
      case stmtkind::TavSpawn:
      case stmtkind::TavFun:
        break;
    }
  }
}

}  // namespace

void peepHole1(const std::function<instrReplacement(const instr*)>& window,
               const std::vector<stmt*>& stmts) {
  walk([&](const instrs& il) { return rewrite1(window, il); }, stmts);
}

void peepHole2(const std::function<instrReplacement(const instr*, const instr*)>& window,
               const std::vector<stmt*>& stmts) {
  walk([&](const instrs& il) { return rewrite2(window, il); }, stmts);
}

}  // namespace Zop
