#pragma once
// Walking the statements nested in blocks without recursion: nesting and
// else-if chains are as deep as the source makes them, so the blocks still to
// walk sit on an explicit stack.

#include <cstddef>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Zop {

// Appends the blocks directly inside the statement, in text order: an if's
// then and else blocks, the body of a switch, loop or block, the two blocks
// of a try statement, the body of a nested cps function.
inline void childBlocks(const stmtkind* k, std::vector<block*>& out) {
  switch (k->kind) {
    case stmtkind::If:
      out.push_back(cast<If>(k)->thenBlock);
      out.push_back(cast<If>(k)->elseBlock);
      break;
    case stmtkind::Switch:
      out.push_back(cast<Switch>(k)->body);
      break;
    case stmtkind::Loop:
      out.push_back(cast<Loop>(k)->body);
      break;
    case stmtkind::Block:
      out.push_back(cast<Block>(k)->b);
      break;
    case stmtkind::TryFinally:
      out.push_back(cast<TryFinally>(k)->body);
      out.push_back(cast<TryFinally>(k)->finally);
      break;
    case stmtkind::TryExcept:
      out.push_back(cast<TryExcept>(k)->body);
      out.push_back(cast<TryExcept>(k)->handler);
      break;
    case stmtkind::TavFun:
      out.push_back(cast<TavFun>(k)->fd->sbody);
      break;
    default:
      break;
  }
}

// Calls f on every statement of the blocks, in order, a statement before the
// statements nested in it; f(s) returns whether to enter the blocks inside
// s. What f does to a statement's kind before it returns decides which blocks
// are entered.
template <class F>
void forEachStmt(const std::vector<block*>& roots, F&& f) {
  std::vector<std::pair<const block*, std::size_t>> todo;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.push_back({*it, 0});
  std::vector<block*> inner;
  while (!todo.empty()) {
    auto& [b, i] = todo.back();
    if (i == b->bstmts.size()) {
      todo.pop_back();
      continue;
    }
    stmt* s = b->bstmts[i++];
    if (!f(s)) continue;
    inner.clear();
    childBlocks(s->skind, inner);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) todo.push_back({*it, 0});
  }
}

}  // namespace Zop
