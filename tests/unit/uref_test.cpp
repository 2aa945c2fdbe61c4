// Union-find references: the merge rules (who survives, which rank, which
// value), checked on the corner cases and on random merges against a naive
// partition that applies the same rules to explicit member lists.

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "passes/pta/uref.h"
#include "nodes.h"

namespace {

using Cell = Uref::ref<std::uint64_t>;

TEST(UrefTest, UnifyWithItselfCallsCombineOnceAndKeepsRank) {
  Nodes::Arena arena;
  Cell a = Uref::uref<std::uint64_t>(arena, 7);
  Cell b = Uref::uref<std::uint64_t>(arena, 9);
  Uref::union_(a, b);  // b survives with rank 1
  ASSERT_EQ(Uref::find(a), b);
  int calls = 0;
  Uref::unify(
      [&](std::uint64_t x, std::uint64_t y) {
        ++calls;
        EXPECT_EQ(x, 9u);
        EXPECT_EQ(y, 9u);
        return x + y;
      },
      a, b);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Uref::deref(a), 18u);
  EXPECT_EQ(b->rank, 1);
}

TEST(UrefTest, SingletonsUnifyIntoTheSecondWithRankOneAndOrderedValues) {
  Nodes::Arena arena;
  Cell p = Uref::uref<std::uint64_t>(arena, 2);
  Cell q = Uref::uref<std::uint64_t>(arena, 3);
  Uref::unify(
      [&](std::uint64_t x, std::uint64_t y) {
        // The link is written before combine runs.
        EXPECT_TRUE(Uref::equal(p, q));
        return x * 10 + y;
      },
      p, q);
  EXPECT_EQ(Uref::find(p), q);
  EXPECT_EQ(q->rank, 1);
  EXPECT_EQ(Uref::deref(p), 23u);
  Uref::update(p, std::uint64_t{5});
  EXPECT_EQ(Uref::deref(q), 5u);
  EXPECT_EQ(q->rank, 1);
}

// Every class is a list of members with a representative, a rank and a
// value; merges follow the same survivor and rank rules as the cells.
struct Naive {
  std::vector<int> rep;  // element -> representative element
  std::vector<int> rank;
  std::vector<std::uint64_t> value;

  void merge(int p, int q, bool useCombine, std::uint64_t (*combine)(std::uint64_t, std::uint64_t)) {
    const int rp = rep[p], rq = rep[q];
    const std::uint64_t x = value[rp], y = value[rq];
    int survivor = rp, loser = rq;
    if (rp == rq) {
      if (useCombine) value[rp] = combine(x, y);
      return;
    }
    if (rank[rp] == rank[rq]) {
      survivor = rq;
      loser = rp;
      rank[rq] += 1;
    } else if (rank[rp] < rank[rq]) {
      survivor = rq;
      loser = rp;
    }
    if (useCombine) value[survivor] = combine(x, y);
    for (int& r : rep)
      if (r == loser) r = survivor;
  }
};

std::uint64_t mix(std::uint64_t x, std::uint64_t y) { return x * 1000003u + y; }

TEST(UrefTest, RandomMergesAgreeWithNaivePartition) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const int n = 5 + static_cast<int>(seed) * 7;
    Nodes::Arena arena;
    std::vector<Cell> cells;
    Naive naive;
    for (int i = 0; i < n; ++i) {
      cells.push_back(Uref::uref<std::uint64_t>(arena, static_cast<std::uint64_t>(i + 1)));
      naive.rep.push_back(i);
      naive.rank.push_back(0);
      naive.value.push_back(static_cast<std::uint64_t>(i + 1));
    }
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int step = 0; step < 4 * n; ++step) {
      const int p = pick(rng), q = pick(rng);
      const int op = static_cast<int>(rng() % 3);
      if (op == 0) {
        Uref::union_(cells[p], cells[q]);
        naive.merge(p, q, false, mix);
      } else if (op == 1) {
        int calls = 0;
        std::uint64_t seenX = 0, seenY = 0;
        const std::uint64_t wantX = naive.value[naive.rep[p]], wantY = naive.value[naive.rep[q]];
        Uref::unify(
            [&](std::uint64_t x, std::uint64_t y) {
              ++calls;
              seenX = x;
              seenY = y;
              return mix(x, y);
            },
            cells[p], cells[q]);
        naive.merge(p, q, true, mix);
        ASSERT_EQ(calls, 1);
        ASSERT_EQ(seenX, wantX);
        ASSERT_EQ(seenY, wantY);
      } else {
        const std::uint64_t v = rng();
        Uref::update(cells[p], v);
        naive.value[naive.rep[p]] = v;
      }
      for (int i = 0; i < n; ++i) {
        const int r = naive.rep[i];
        Cell root = Uref::find(cells[i]);
        ASSERT_EQ(root, cells[r]) << "seed " << seed << " step " << step << " element " << i;
        // Path compression: after a find the cell links straight to its root.
        ASSERT_TRUE(cells[i] == root || cells[i]->link == root);
        ASSERT_EQ(root->rank, naive.rank[r]);
        ASSERT_EQ(Uref::deref(cells[i]), naive.value[r]);
        ASSERT_EQ(Uref::equal(cells[i], cells[p]), r == naive.rep[p]);
      }
    }
  }
}

TEST(UrefTest, LongChainIsWalkedWithoutRecursion) {
  // Links built by hand into one long path: a recursive find would exhaust
  // the stack here.
  Nodes::Arena arena;
  const int n = 1 << 20;
  std::vector<Cell> cells;
  for (int i = 0; i < n; ++i) cells.push_back(Uref::uref<std::uint64_t>(arena, 0));
  for (int i = 0; i + 1 < n; ++i) {
    cells[i]->kind = Uref::cell<std::uint64_t>::Link;
    cells[i]->link = cells[i + 1];
  }
  EXPECT_EQ(Uref::find(cells[0]), cells[n - 1]);
  EXPECT_EQ(cells[0]->link, cells[n - 1]);
  EXPECT_EQ(cells[n / 2]->link, cells[n - 1]);
}

}  // namespace
