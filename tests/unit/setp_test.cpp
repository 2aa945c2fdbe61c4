// Ordered sets: random operations against std::set with the tree invariants
// checked after every step, the corner cases of equal elements, and a
// comparator whose order changes under the sets.

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <list>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "errormsg.h"
#include "passes/pta/setp.h"
#include "nodes.h"

namespace {

using IntSet = Setp::Make<int>;

// Comparing instead of subtracting gives the right sign for any two ints, where a - b could
// overflow.
Setp::OrderedType<int> intOrder() {
  return {[](const int& a, const int& b) { return a < b ? -1 : a > b ? 1 : 0; }};
}

// Heights are as stored, subtrees differ by at most 2 and, when `ordered`,
// the in-order walk increases. Returns the height.
template <class T, class C>
int checkTree(const Setp::Node<T>* s, const C& cmp, bool ordered, const T** last) {
  // An empty subtree counts as height 0, so a leaf must store 1.
  if (!s) return 0;
  const int hl = checkTree(s->l, cmp, ordered, last);
  // `last` is shared by the whole recursion and points at the element visited just before this
  // one. It is null until the least element has been passed, and the strict comparison also
  // rejects duplicates.
  if (ordered && *last) {
    EXPECT_LT(cmp(**last, s->v), 0);
  }
  *last = &s->v;
  const int hr = checkTree(s->r, cmp, ordered, last);
  EXPECT_LE(std::abs(hl - hr), 2) << "unbalanced node";
  EXPECT_EQ(s->h, 1 + std::max(hl, hr)) << "stale height";
  // The stored height goes up, not a recomputed one, so the parent is judged against what is
  // stored and a stale height is reported at its own node.
  return s->h;
}

// Orders by plain int value, so it suits sets built with intOrder() and not those whose comparator
// looks up other keys.
void checkInt(const Setp::Node<int>* s) {
  const int* last = nullptr;
  checkTree(s, [](int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }, true, &last);
}

std::vector<int> asVector(const std::set<int>& s) { return {s.begin(), s.end()}; }

// Reduces a comparison to -1, 0 or 1, so that the tests depend on its sign and not on its
// magnitude.
int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Applies the same operation to two pools of six sets, `ours` and `theirs`, and compares them
// after each step. The target d may be the same slot as a or b, so the cases that combine two sets
// build the model result in a local before storing it.
TEST(SetpTest, RandomOperationsAgreeWithStdSet) {
  Nodes::Arena arena;
  IntSet S(intOrder(), arena);
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    // Seed 1 draws from 0 to 19 and seed 12 from 0 to 184. Narrow ranges hit elements already
    // present more often, and wide ones leave room for larger trees.
    const int range = 4 + static_cast<int>(seed) * 15;
    std::uniform_int_distribution<int> val(0, range);
    const int pool = 6;
    std::vector<IntSet::set> ours(pool, IntSet::empty);
    std::vector<std::set<int>> theirs(pool);
    for (int step = 0; step < 600; ++step) {
      const int a = static_cast<int>(rng() % pool), b = static_cast<int>(rng() % pool);
      const int d = static_cast<int>(rng() % pool);
      const int x = val(rng);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      // Adding takes three of the ten outcomes and each other operation one. Outcome 9 changes
      // nothing and goes straight to the checks.
      switch (rng() % 10) {
        case 0: case 1: case 2:
          ours[d] = S.add(x, ours[a]);
          theirs[d] = theirs[a];
          theirs[d].insert(x);
          break;
        case 3:
          ours[d] = S.remove(x, ours[a]);
          theirs[d] = theirs[a];
          theirs[d].erase(x);
          break;
        case 4: {
          ours[d] = S.union_(ours[a], ours[b]);
          std::set<int> u = theirs[a];
          u.insert(theirs[b].begin(), theirs[b].end());
          theirs[d] = u;
          break;
        }
        case 5: {
          ours[d] = S.inter(ours[a], ours[b]);
          std::set<int> r;
          std::set_intersection(theirs[a].begin(), theirs[a].end(), theirs[b].begin(), theirs[b].end(),
                                std::inserter(r, r.end()));
          theirs[d] = r;
          break;
        }
        case 6: {
          ours[d] = S.diff(ours[a], ours[b]);
          std::set<int> r;
          std::set_difference(theirs[a].begin(), theirs[a].end(), theirs[b].begin(), theirs[b].end(),
                              std::inserter(r, r.end()));
          theirs[d] = r;
          break;
        }
        case 7: {
          auto even = [](int v) { return v % 2 == 0; };
          ours[d] = S.filter(even, ours[a]);
          std::set<int> r;
          for (int v : theirs[a])
            if (even(v)) r.insert(v);
          theirs[d] = r;
          break;
        }
        case 8: {
          auto small = [x](int v) { return v < x; };
          auto [yes, no] = S.partition(small, ours[a]);
          std::set<int> ry, rn;
          for (int v : theirs[a]) (small(v) ? ry : rn).insert(v);
          // Both halves are checked here, because only `yes` is stored and seen by the checks
          // after the switch.
          checkInt(yes);
          checkInt(no);
          ASSERT_EQ(IntSet::elements(yes), asVector(ry));
          ASSERT_EQ(IntSet::elements(no), asVector(rn));
          ours[d] = yes;
          theirs[d] = ry;
          break;
        }
        default:
          break;
      }
      checkInt(ours[d]);
      ASSERT_EQ(IntSet::elements(ours[d]), asVector(theirs[d]));
      ASSERT_EQ(IntSet::cardinal(ours[d]), static_cast<int>(theirs[d].size()));
      ASSERT_EQ(S.mem(x, ours[d]), theirs[d].count(x) == 1);
      // Queries between two pool members.
      const int lex = theirs[a] < theirs[b] ? -1 : theirs[b] < theirs[a] ? 1 : 0;
      // The model's operator< is lexicographic as well. Slots a and b are read after the write to
      // d, so either may hold the new set.
      ASSERT_EQ(sign(S.compare(ours[a], ours[b])), lex);
      ASSERT_EQ(S.equal(ours[a], ours[b]), theirs[a] == theirs[b]);
      // std::includes takes the containing range first, hence b before a.
      ASSERT_EQ(S.subset(ours[a], ours[b]),
                std::includes(theirs[b].begin(), theirs[b].end(), theirs[a].begin(), theirs[a].end()));
      // fold hands over the greatest element first: {1, 2, 3} is appended as 3, 2, 1.
      std::vector<int> folded =
          IntSet::fold([](int v, std::vector<int> acc) { acc.push_back(v); return acc; }, ours[a], std::vector<int>{});
      std::vector<int> decreasing(theirs[a].rbegin(), theirs[a].rend());
      ASSERT_EQ(folded, decreasing);
      if (!theirs[a].empty()) {
        ASSERT_EQ(IntSet::min_elt(ours[a]), *theirs[a].begin());
        ASSERT_EQ(IntSet::max_elt(ours[a]), *theirs[a].rbegin());
        // choose is held to the least element, not just to some member.
        ASSERT_EQ(IntSet::choose(ours[a]), *theirs[a].begin());
      }
      ASSERT_EQ(IntSet::exists([x](int v) { return v == x; }, ours[a]), theirs[a].count(x) == 1);
      ASSERT_EQ(IntSet::for_all([x](int v) { return v != x; }, ours[a]), theirs[a].count(x) == 0);
    }
  }
}

TEST(SetpTest, SplitsAndIntersectionsOfLargeSetsStayBalanced) {
  // Splitting deep inside a large tree joins pieces of very different
  // heights; every rebuilt node must still be within the bound.
  Nodes::Arena arena;
  IntSet S(intOrder(), arena);
  IntSet::set big = IntSet::empty, sparse = IntSet::empty;
  const int n = 3000;
  for (int i = 0; i < n; ++i) big = S.add(2 * i, big);
  for (int i = 0; i < n; i += 97) sparse = S.add(2 * i, sparse);
  // k takes odd values, which big lacks, as well as even ones. The last k is 5998, the greatest
  // element of big, so the condition on `found` needs no upper limit.
  for (int k = -1; k <= 2 * n; k += 7) {
    auto [lo, found, hi] = S.split(k, big);
    checkInt(lo);
    checkInt(hi);
    ASSERT_EQ(found.has_value(), k >= 0 && k % 2 == 0);
    // big holds 0, 2, 4 and so on, so (k + 1) / 2 elements lie below k: 3 of them for k = 6 (0, 2,
    // 4) and none for k = -1.
    ASSERT_EQ(IntSet::cardinal(lo), std::min(n, (k + 1) / 2));
  }
  // sparse has 31 elements, all of them in big. Both intersections therefore equal sparse, big
  // loses 31 of its 3000, and sparse minus big is empty. The singleton 1 is odd, so the union
  // really gains an element.
  const IntSet::set parts[] = {S.inter(big, sparse), S.inter(sparse, big), S.diff(big, sparse),
                               S.diff(sparse, big), S.union_(sparse, S.singleton(1))};
  for (IntSet::set p : parts) checkInt(p);
  EXPECT_EQ(IntSet::cardinal(parts[0]), IntSet::cardinal(sparse));
  EXPECT_EQ(IntSet::cardinal(parts[2]), n - IntSet::cardinal(sparse));
  EXPECT_TRUE(IntSet::is_empty(parts[3]));
}

TEST(SetpTest, IncreasingInsertionsStayBalancedAndFoldConsesInOrder) {
  Nodes::Arena arena;
  IntSet S(intOrder(), arena);
  IntSet::set s = IntSet::empty;
  for (int i = 1; i <= 5; ++i) {
    // Each new element is the greatest so far and belongs at the right edge, where a tree without
    // rebalancing would grow into a list.
    s = S.add(i, s);
    checkInt(s);
  }
  // Since fold runs from greatest to least, pushing at the front leaves the list increasing.
  std::list<int> consed = IntSet::fold(
      [](int v, std::list<int> acc) {
        acc.push_front(v);
        return acc;
      },
      s, std::list<int>{});
  EXPECT_EQ(std::vector<int>(consed.begin(), consed.end()), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(SetpTest, CompareIsLexicographicWithPrefixSmaller) {
  Nodes::Arena arena;
  IntSet S(intOrder(), arena);
  auto of = [&](std::vector<int> xs) {
    IntSet::set s = IntSet::empty;
    for (int x : xs) s = S.add(x, s);
    return s;
  };
  struct Row {
    std::vector<int> a, b;
    int want;
  };
  // The first difference decides before the length does: {1, 3} against {1, 2, 3} gives 1 because
  // 3 > 2. The last row adds the same elements in another order and must compare equal.
  const Row rows[] = {
      {{1, 2}, {1, 2, 3}, -1}, {{1, 3}, {1, 2, 3}, 1}, {{}, {1}, -1}, {{}, {}, 0}, {{3, 1, 2}, {1, 2, 3}, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(sign(S.compare(of(r.a), of(r.b))), r.want);
    EXPECT_EQ(sign(S.compare(of(r.b), of(r.a))), -r.want);
  }
}

TEST(SetpTest, EmptySetHasNoLeastOrGreatest) {
  EXPECT_THROW(IntSet::min_elt(IntSet::empty), Errormsg::NotFound);
  EXPECT_THROW(IntSet::max_elt(IntSet::empty), Errormsg::NotFound);
  EXPECT_THROW(IntSet::choose(IntSet::empty), Errormsg::NotFound);
}

// Elements with a key the order looks at and a tag it ignores, to see
// which of two equal elements is kept.
using Tagged = std::pair<int, char>;
using TagSet = Setp::Make<Tagged>;

TEST(SetpTest, EqualElementsKeepTheStoredOrTallerSide) {
  Nodes::Arena arena;
  // The order reads the key alone. Plain subtraction is enough for keys as small as these.
  TagSet S({[](const Tagged& a, const Tagged& b) { return a.first - b.first; }}, arena);
  auto of = [&](std::vector<int> keys, char tag) {
    TagSet::set s = TagSet::empty;
    for (int k : keys) s = S.add({k, tag}, s);
    return s;
  };
  TagSet::set s = of({1, 2, 3}, 'a');
  // Key 2 is already present with tag 'a', and the add must not put 'b' in its place.
  EXPECT_EQ(S.add({2, 'b'}, s), s) << "an equal add gives back the very same set";
  struct Row {
    std::vector<int> a, b;
    int key;
    char survivor;
  };
  const Row rows[] = {
      {{1}, {1}, 1, 'a'},              // equal heights: the first set's
      {{1, 2, 3}, {1}, 1, 'a'},        // first set taller
      {{2}, {1, 2, 3}, 2, 'b'},        // second set taller
  };
  for (const Row& r : rows) {
    TagSet::set u = S.union_(of(r.a, 'a'), of(r.b, 'b'));
    // The probe's '?' is ignored by the order, so the middle result carries the tag of the element
    // stored in u.
    auto found = S.split({r.key, '?'}, u);
    ASSERT_TRUE(std::get<1>(found).has_value());
    EXPECT_EQ(std::get<1>(found)->second, r.survivor) << "key " << r.key;
  }
}

TEST(SetpTest, ComparatorThatChangesOrderDoesNotBreakTheTrees) {
  // The order reads keys that change while sets built under the old keys
  // are still in use, as the solver's order does when classes merge.
  std::vector<int> key(64);
  for (int i = 0; i < 64; ++i) key[i] = i;
  Nodes::Arena arena;
  // Captured by reference, so a change to `key` alters the order at once for sets that already
  // exist.
  IntSet S({[&key](const int& a, const int& b) { return key[a] < key[b] ? -1 : key[a] > key[b] ? 1 : 0; }}, arena);
  std::mt19937 rng(7);
  std::vector<IntSet::set> pool(5, IntSet::empty);
  for (int step = 0; step < 3000; ++step) {
    const int x = static_cast<int>(rng() % 64);
    IntSet::set& a = pool[rng() % 5];
    // Copied out before `a` is assigned, since `a` refers to a pool slot and may be the very slot
    // b came from.
    IntSet::set b = pool[rng() % 5];
    switch (rng() % 7) {
      case 0: case 1: a = S.add(x, a); break;
      case 2: a = S.remove(x, a); break;
      case 3: a = S.union_(a, b); break;
      case 4: a = S.inter(a, b); break;
      case 5: a = S.diff(a, b); break;
      // New keys lie between 0 and 15 for 64 elements, so distinct elements begin to compare
      // equal.
      default: key[x] = static_cast<int>(rng() % 16); break;  // merges keys too
    }
    (void)S.compare(a, b);
    (void)S.subset(a, b);
    // With `ordered` false the comparator is never called, because no element order can be
    // expected once keys have moved. Balance and stored heights must hold all the same.
    const int* last = nullptr;
    checkTree(a, [](int, int) { return 0; }, false, &last);
  }
}

}  // namespace
