// Peephole rewriting of instruction lists.
#include "zop/peephole.h"

#include <cstdint>
#include <optional>

namespace Zop {

namespace {

using instrs = std::vector<const instr*>;

// The instructions still to be looked at are kept on a stack, next one on
// top, so that a replacement can be pushed back and examined again without
// recursion over the length of the list.
struct Pending {
  void pushFront(const instrs& l) { stack.insert(stack.end(), l.rbegin(), l.rend()); }
  instrs stack;
};

// Most lists have nothing to replace: the window is asked along the list as
// it stands, and the list is copied only from the first replacement on (the
// window is asked the same questions in the same order either way). Nothing
// when the list stays as it is.
std::optional<instrs> rewrite1(const std::function<instrReplacement(const instr*)>& window, const instrs& il) {
  std::size_t j = 0;
  instrReplacement first;
  for (; j < il.size(); ++j)
    if ((first = window(il[j]))) break;
  if (j == il.size()) return std::nullopt;
  Pending p;
  p.stack.assign(il.rbegin(), il.rend() - static_cast<std::ptrdiff_t>(j + 1));
  p.pushFront(*first);
  instrs out(il.begin(), il.begin() + static_cast<std::ptrdiff_t>(j));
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

std::optional<instrs> rewrite2(const std::function<instrReplacement(const instr*, const instr*)>& window,
                               const instrs& il) {
  std::size_t j = 0;
  instrReplacement first;
  for (; j + 1 < il.size(); ++j)
    if ((first = window(il[j], il[j + 1]))) break;
  if (j + 1 >= il.size()) return std::nullopt;
  Pending p;
  p.stack.assign(il.rbegin(), il.rend() - static_cast<std::ptrdiff_t>(j + 2));
  p.pushFront(*first);
  instrs out(il.begin(), il.begin() + static_cast<std::ptrdiff_t>(j));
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
// replacement (nothing when it stays). The lists still to walk sit on an explicit stack (from index
// i on), so nesting and else-if chains stay off the call stack; the lists
// are rewritten in the order a walk by recursion would take. A task with no
// list rewrites the filter of the try statement s once its blocks are done.
// With `settled`, the blocks in it are left out and the others added.
template <class R>
void walk(const R& rewrite, const std::vector<stmt*>& stmts, blockSet* settled = nullptr) {
  struct task {
    const std::vector<stmt*>* l;
    std::size_t i;
    stmt* s;
  };
  std::vector<task> todo{{&stmts, 0, nullptr}};
  auto push = [&todo, settled](const block* b) {
    if (settled && !settled->insert(b)) return;
    todo.push_back({&b->bstmts, 0, nullptr});
  };
  while (!todo.empty()) {
    task& t = todo.back();
    if (!t.l) {
      stmt* s = t.s;
      todo.pop_back();
      auto x = cast<TryExcept>(s->skind);
      if (auto r = rewrite(x->filterInstrs)) s->skind = mk<TryExcept>(x->body, std::move(*r), x->filter, x->handler, x->loc);
      continue;
    }
    if (t.i == t.l->size()) {
      todo.pop_back();
      continue;
    }
    stmt* s = (*t.l)[t.i++];
    const stmtkind* k = s->skind;
    switch (k->kind) {
      case stmtkind::Instr:
        // An unchanged list keeps its statement kind.
        if (auto r = rewrite(cast<Instr>(k)->instrs)) s->skind = mk<Instr>(std::move(*r));
        break;
      case stmtkind::If:
        push(cast<If>(k)->elseBlock);
        push(cast<If>(k)->thenBlock);
        break;
      case stmtkind::Switch:
        push(cast<Switch>(k)->body);
        break;
      case stmtkind::Loop:
        push(cast<Loop>(k)->body);
        break;
      case stmtkind::Block:
        push(cast<Block>(k)->b);
        break;
      case stmtkind::TryFinally:
        push(cast<TryFinally>(k)->finally);
        push(cast<TryFinally>(k)->body);
        break;
      case stmtkind::TryExcept:
        todo.push_back({nullptr, 0, s});
        push(cast<TryExcept>(k)->handler);
        push(cast<TryExcept>(k)->body);
        break;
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

bool blockSet::insert(const block* b) {
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<const block*> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), nullptr);
    count_ = 0;
    for (const block* x : old)
      if (x) insert(x);
  }
  std::size_t mask = slots_.size() - 1;
  std::size_t i = (reinterpret_cast<std::uintptr_t>(b) >> 4) * 0x9E3779B97F4A7C15ULL >> 20 & mask;
  while (slots_[i]) {
    if (slots_[i] == b) return false;
    i = (i + 1) & mask;
  }
  slots_[i] = b;
  ++count_;
  return true;
}

void blockSet::clear() {
  slots_.clear();
  count_ = 0;
}

void peepHole1(const std::function<instrReplacement(const instr*)>& window,
               const std::vector<stmt*>& stmts) {
  walk([&](const instrs& il) { return rewrite1(window, il); }, stmts);
}

void peepHole2(const std::function<instrReplacement(const instr*, const instr*)>& window,
               const std::vector<stmt*>& stmts) {
  walk([&](const instrs& il) { return rewrite2(window, il); }, stmts);
}

void peepHole2(const std::function<instrReplacement(const instr*, const instr*)>& window,
               const std::vector<stmt*>& stmts, blockSet& settled) {
  walk([&](const instrs& il) { return rewrite2(window, il); }, stmts, &settled);
}

}  // namespace Zop
