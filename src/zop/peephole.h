#pragma once
// Peephole rewriting: runs a window function over every instruction list
// inside a list of statements (nested blocks included, nested function
// definitions excluded) and splices in the replacements it proposes. The
// statements are updated in place; none is added or removed, though an
// instruction list may become empty.
//
// A replacement is examined again from its first instruction, so a window
// must eventually answer nothing for everything it produces.

#include <functional>
#include <cstddef>
#include <optional>
#include <vector>

#include "zop/core.h"

namespace Zop {

using instrReplacement = std::optional<std::vector<const instr*>>;

// window(i): nothing to leave i, or the list that replaces it (empty to
// delete it).
void peepHole1(const std::function<instrReplacement(const instr*)>& window,
               const std::vector<stmt*>& stmts);
// window(i1, i2) for each pair of adjacent instructions: nothing to leave
// them, or the list that replaces both.
void peepHole2(const std::function<instrReplacement(const instr*, const instr*)>& window,
               const std::vector<stmt*>& stmts);
// A set of blocks, asked once per nested block of every rewrite: open
// addressing on the pointers, no node per block.
class blockSet {
 public:
  // Whether b was not in the set; it is now.
  bool insert(const block* b);
  void clear();

 private:
  std::vector<const block*> slots_;
  std::size_t count_ = 0;
};

// The same for code rewritten again as it grows: a block in `settled` is
// not entered (its lists were rewritten already, and the window answers
// nothing for them any more), and each block entered is added to it, so
// that every nested block is walked once however often the code around it
// is.
void peepHole2(const std::function<instrReplacement(const instr*, const instr*)>& window,
               const std::vector<stmt*>& stmts, blockSet& settled);

}  // namespace Zop
