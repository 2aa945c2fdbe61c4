/*
 * Checks the rewriting of instruction lists through a window of one or two instructions.
 * Instructions are assignments of numbers, so lists can be written and compared as integers, and
 * the callbacks record what they are shown, which fixes the order of visits. A callback returns
 * nullopt to keep what it saw or a list, possibly empty, to put in its place, and the walk looks
 * at the replacement again. Statements are changed in place, and a set of settled blocks can be
 * handed from one walk to the next.
 */
#include <string>
#include <utility>
#include <vector>

#include "ir_fixture.h"

namespace ZopTest {
namespace {

class PeepholeTest : public IrTest {
 protected:
  void SetUp() override {
    // The base runs first: its initAll resets the global state in which x and y are then created.
    IrTest::SetUp();
    x = globalVar("x");
    y = globalVar("y");
  }
  // x = n: a distinct, recognisable instruction per number.
  const instr* ins(int n) { return set(n < 100 ? x : y, num(n)); }
  // Undoes ins: the casts require an assignment of an integer constant, so another instruction in
  // a list under test fails here.
  static int valueOf(const instr* i) {
    return static_cast<int>(cast<CInt64>(cast<Const>(cast<Assign>(i)->e)->c)->value);
  }
  static std::vector<int> values(const stmt* s) {
    std::vector<int> out;
    for (const instr* i : cast<Instr>(s->skind)->instrs) out.push_back(valueOf(i));
    return out;
  }
  varinfo *x, *y;
};

TEST_F(PeepholeTest, OneInstructionWindowDeletesAndReexamines) {
  // 1 -> [2, 3], 2 -> deleted, every y assignment (>= 100) deleted.
  stmt* s = instrs({ins(1), ins(100), ins(101), ins(5), ins(102)});
  stmt* del = instrs({ins(100), ins(101)});
  std::vector<int> asked;
  peepHole1(
      [&](const instr* i) -> instrReplacement {
        int v = valueOf(i);
        asked.push_back(v);
        if (v == 1) return instrList{ins(2), ins(3)};
        if (v == 2 || v >= 100) return instrList{};
        return std::nullopt;
      },
      {s, del});
  EXPECT_EQ(values(s), (std::vector<int>{3, 5}));
  EXPECT_TRUE(values(del).empty()) << "the statement stays, its list empties";
  // The 2 and 3 that replace 1 are shown before the walk goes on to 100, so a replacement is
  // itself open to rewriting: 2 is deleted at once and 3 stays.
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 100, 101, 5, 102, 100, 101}));
}

TEST_F(PeepholeTest, TwoInstructionWindowPairsTheReplacementWithWhatFollows) {
  struct Case {
    std::vector<int> in;
    std::vector<int> out;
    std::vector<std::pair<int, int>> pairs;
  } cases[] = {
      // (1, 2) merges into 9, which is then paired with 3.
      {{1, 2, 3}, {9, 3}, {{1, 2}, {9, 3}}},
      {{4}, {4}, {}},
      {{}, {}, {}},
      {{3, 1, 2}, {3, 9}, {{3, 1}, {1, 2}}},
  };
  // The window does not step back. In {3, 1, 2} it sees (3, 1), then (1, 2), which becomes 9, and
  // the new neighbours (3, 9) are not offered. A list of one or no instruction has no pair, so the
  // callback is not called.
  for (const auto& c : cases) {
    std::vector<const instr*> il;
    for (int v : c.in) il.push_back(ins(v));
    stmt* s = instrs(il);
    std::vector<std::pair<int, int>> pairs;
    peepHole2(
        [&](const instr* a, const instr* b) -> instrReplacement {
          pairs.emplace_back(valueOf(a), valueOf(b));
          if (valueOf(a) == 1 && valueOf(b) == 2) return instrList{ins(9)};
          return std::nullopt;
        },
        {s});
    EXPECT_EQ(values(s), c.out);
    EXPECT_EQ(pairs, c.pairs);
  }
}

TEST_F(PeepholeTest, ReachesNestedListsButNotNestedFunctions) {
  auto one = [&](int v) { return instrs({ins(v)}); };
  stmt* inIf = one(1);
  stmt* inElse = one(2);
  stmt* inLoop = one(3);
  stmt* inSwitch = one(4);
  stmt* inBlock = one(5);
  stmt* inTry = one(6);
  stmt* inFinally = one(7);
  stmt* inHandler = one(8);
  stmt* tryExcept = mkStmt(mk<TryExcept>(mkBlock({inTry}), instrList{ins(9)}, num(0),
                                         mkBlock({inHandler}), L(1)));
  // The body of a nested function belongs to that function, so its instruction 10 must be neither
  // shown nor changed.
  fundec* nested = function("n");
  stmt* inNested = one(10);
  nested->sbody->bstmts = {inNested};
  stmt* spawn = mkStmt(mk<TavSpawn>(rd(x), std::vector<const exp*>{}, L(1)));
  const stmtkind* spawnKind = spawn->skind;
  std::vector<stmt*> top = {
      ifs(rd(x), {inIf}, {inElse}),
      mkStmt(mk<Loop>(mkBlock({inLoop}), L(1))),
      mkStmt(mk<Switch>(rd(x), mkBlock({inSwitch}), std::vector<stmt*>{}, L(1))),
      mkStmt(mk<Block>(mkBlock({inBlock}))),
      mkStmt(mk<TryFinally>(mkBlock({}), mkBlock({inFinally}), L(1))),
      tryExcept,
      mkStmt(mk<TavFun>(nested, L(1))),
      spawn,
  };
  std::vector<int> seen;
  peepHole1(
      [&](const instr* i) -> instrReplacement {
        int v = valueOf(i);
        seen.push_back(v);
        if (v == 9 || v == 6) return instrList{ins(v + 50)};
        return std::nullopt;
      },
      top);
  // In the TryExcept the body comes first, then the handler, then the filter list: 6, 8, 9. The
  // values 56 and 59 appear because the replacements are shown again.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 7, 6, 56, 8, 9, 59}));
  EXPECT_EQ(values(inTry), (std::vector<int>{56}));
  auto te = cast<TryExcept>(tryExcept->skind);
  ASSERT_EQ(te->filterInstrs.size(), 1u);
  EXPECT_EQ(valueOf(te->filterInstrs[0]), 59);
  EXPECT_EQ(values(inNested), (std::vector<int>{10}));
  // The same pointer shows that a statement holding no instruction list is not rebuilt.
  EXPECT_EQ(spawn->skind, spawnKind);
}

TEST_F(PeepholeTest, SettledBlocksAreLeftOutAndWalkedOnesRecorded) {
  // (1, 2) merges into 9 wherever the walk looks.
  auto window = [&](const instr* a, const instr* b) -> instrReplacement {
    if (valueOf(a) == 1 && valueOf(b) == 2) return instrList{ins(9)};
    return std::nullopt;
  };
  stmt* inSettled = instrs({ins(1), ins(2)});
  stmt* inNew = instrs({ins(1), ins(2)});
  block* settledBlock = mkBlock({inSettled});
  block* newBlock = mkBlock({inNew});
  stmt* top = instrs({ins(1), ins(2)});
  // insert returns true just when the block was not yet in the set, which the checks use to ask
  // for membership.
  blockSet settled;
  EXPECT_TRUE(settled.insert(settledBlock));
  EXPECT_FALSE(settled.insert(settledBlock));
  peepHole2(window, {top, mkStmt(mk<Block>(settledBlock)), mkStmt(mk<Loop>(newBlock, L(1)))}, settled);
  EXPECT_EQ(values(top), (std::vector<int>{9})) << "the list itself is always walked";
  EXPECT_EQ(values(inSettled), (std::vector<int>{1, 2}));
  EXPECT_EQ(values(inNew), (std::vector<int>{9}));
  EXPECT_FALSE(settled.insert(newBlock)) << "a block walked is settled";
  // Many blocks: the set grows and still tells them apart.
  std::vector<block*> many;
  // Empty blocks are enough here, since the set tells blocks apart by identity and not by content.
  for (int i = 0; i < 1000; ++i) many.push_back(mkBlock({}));
  for (block* b : many) EXPECT_TRUE(settled.insert(b));
  for (block* b : many) EXPECT_FALSE(settled.insert(b));
  settled.clear();
  EXPECT_TRUE(settled.insert(settledBlock));
}

TEST_F(PeepholeTest, LongListsAreRewrittenWithoutDeepRecursion) {
  std::vector<const instr*> il;
  // Even positions hold 3 and odd ones 1, so 300000 instructions form 150000 pairs. One level of
  // recursion per instruction would risk exhausting the stack.
  for (int i = 0; i < 300000; ++i) il.push_back(ins(i % 2 ? 1 : 3));
  stmt* s = instrs(il);
  // Every (3, 1) pair collapses to 5, which then pairs with the next 3.
  peepHole2(
      [&](const instr* a, const instr* b) -> instrReplacement {
        if (valueOf(a) == 3 && valueOf(b) == 1) return instrList{ins(5)};
        return std::nullopt;
      },
      {s});
  // Each 5 is offered with the 3 behind it and kept, after which the window moves on to the next
  // (3, 1). Half of the original length remains.
  EXPECT_EQ(values(s), (std::vector<int>(150000, 5)));
}

}  // namespace
}  // namespace ZopTest
