/*
 * Checks the Clist tree lists, in which joining and adding at either end build nodes and the
 * elements are put in order only when a walk needs them, and two helpers from Util. Most list
 * tests start from one small tree that mixes node kinds and compare its flattened form, while
 * others look at node kinds to pin the shape. Appending depends on which nodes are passed, not
 * just on their elements, so equal lists may behave differently from one list used twice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "clist.h"
#include "util.h"

namespace {

using Clist::clist;
using V = std::vector<int>;

clist<int> sample() {
  // Join(ConsBack(Plain [1], 2), ConsFront(3, Plain [4]))
  return Clist::Join(Clist::ConsBack(Clist::Plain<int>({1}), 2), Clist::ConsFront(3, Clist::Plain<int>({4})));
}

TEST(Clist, FlattenLengthAndFolds) {
  clist<int> c = sample();
  EXPECT_EQ(Clist::toList(c), (V{1, 2, 3, 4}));
  EXPECT_EQ(Clist::listifyOnto(V{9}, c), (V{1, 2, 3, 4, 9}));
  EXPECT_EQ(Clist::length(c), 4);
  // Goes through 1, 12, 123 and 1234, so a wrong order would give another number.
  EXPECT_EQ(Clist::fold_left([](int acc, int x) { return acc * 10 + x; }, 0, c), 1234);
  V seen;
  Clist::iter<int>([&](int x) { seen.push_back(x); }, c);
  EXPECT_EQ(seen, (V{1, 2, 3, 4}));
}

// An empty operand yields the other list itself with no new node, whether it was made by empty or
// is a Plain without elements. Passing one non-empty list as both sides throws, though two empties
// may be the same.
TEST(Clist, AppendOfEmptyReturnsTheOtherSide) {
  clist<int> c = Clist::single(5);
  clist<int> e = Clist::empty<int>();
  clist<int> ePlain = Clist::fromList(V{});
  EXPECT_EQ(Clist::append(e, c), c);
  EXPECT_EQ(Clist::append(c, e), c);
  EXPECT_EQ(Clist::append(ePlain, c), c);
  EXPECT_EQ(Clist::append(c, ePlain), c);
  EXPECT_EQ(Clist::append(e, e), e);
  try {
    Clist::append(c, c);
    FAIL();
  } catch (const Errormsg::Failure& f) {
    EXPECT_STREQ(f.what(), "You should not use Clist.append to double a list");
  }
  clist<int> j = Clist::append(c, Clist::single(6));
  EXPECT_EQ(j->kind, Clist::Kind::Join);
  EXPECT_EQ(Clist::toList(j), (V{5, 6}));
}

// Emptiness is judged by the node, not by the number of elements: this Join has length 0, yet
// appending it to itself throws and appending to it builds another Join.
TEST(Clist, JoinOfEmptiesIsNotEmpty) {
  clist<int> ee = Clist::Join(Clist::empty<int>(), Clist::empty<int>());
  EXPECT_THROW(Clist::append(ee, ee), Errormsg::Failure);
  EXPECT_EQ(Clist::append(ee, Clist::single(1))->kind, Clist::Kind::Join);
  EXPECT_EQ(Clist::length(ee), 0);
}

TEST(Clist, CheckBeforeAppend) {
  // Equal contents in separate nodes; only the same node on both sides is refused.
  clist<int> a = Clist::single(1), b = Clist::single(1);
  EXPECT_TRUE(Clist::checkBeforeAppend(a, b));
  EXPECT_FALSE(Clist::checkBeforeAppend(a, a));
  EXPECT_TRUE(Clist::checkBeforeAppend(Clist::empty<int>(), Clist::empty<int>()));
}

TEST(Clist, MapKeepsShapeAndRevMirrorsIt) {
  clist<int> c = sample();
  V order;
  auto m = Clist::map(
      [&](int x) {
        order.push_back(x);
        return std::to_string(x);
      },
      c);
  EXPECT_EQ(order, (V{1, 2, 3, 4}));
  EXPECT_EQ(m->kind, Clist::Kind::Join);
  EXPECT_EQ(Clist::asJoin(m)->left->kind, Clist::Kind::ConsBack);
  EXPECT_EQ(Clist::toList(m), (std::vector<std::string>{"1", "2", "3", "4"}));

  order.clear();
  auto r = Clist::rev(
      [&](int x) {
        order.push_back(x);
        return x * 10;
      },
      c);
  // The function still sees the elements from first to last; only the results are laid out
  // backwards.
  EXPECT_EQ(order, (V{1, 2, 3, 4}));
  EXPECT_EQ(Clist::toList(r), (V{40, 30, 20, 10}));
  // Join(rev b, rev a): the right part, a ConsFront, became a ConsBack.
  EXPECT_EQ(Clist::asJoin(r)->left->kind, Clist::Kind::ConsBack);
  EXPECT_EQ(Clist::asJoin(r)->right->kind, Clist::Kind::ConsFront);
  EXPECT_EQ(Clist::toList(Clist::rev([](int x) { return x; }, Clist::Plain<int>({1, 2, 3}))), (V{3, 2, 1}));
}

// Accumulating one element at a time builds a Join chain as deep as the
// list is long; every walk must cope without deep recursion.
TEST(Clist, DeepChainsAreWalkedIteratively) {
  const int n = 300000;
  clist<int> acc = Clist::empty<int>();
  for (int i = 0; i < n; i++) acc = Clist::append(acc, Clist::single(i));
  // Each value goes in front, so the list runs from n - 1 down to 0 and its reversal must start
  // with 0. This gives a chain leaning the other way from acc.
  clist<int> front = Clist::empty<int>();
  for (int i = 0; i < n; i++) front = Clist::ConsFront(i, front);
  EXPECT_EQ(Clist::length(acc), n);
  V l = Clist::toList(acc);
  ASSERT_EQ(static_cast<int>(l.size()), n);
  EXPECT_EQ(l[12345], 12345);
  EXPECT_EQ(Clist::toList(Clist::map([](int x) { return x + 1; }, acc)).back(), n);
  EXPECT_EQ(Clist::toList(Clist::rev([](int x) { return x; }, front)).front(), 0);
}

// Nil items before the first visible one add no separator, but a later one does: -1, 3, -2, 4
// prints 3, a separator for the nil, then another before 4, giving "3;;4".
TEST(Clist, DocSkipsSeparatorsBeforeNil) {
  auto doc = [](int x) { return x < 0 ? Pretty::nil : Pretty::num(x); };
  Pretty::doc sep = Pretty::text(";");
  auto print = [&](Clist::clist<int> c) { return Pretty::sprint(80, Clist::docCList(sep, doc, c)); };
  EXPECT_EQ(print(Clist::Plain<int>({-1, -2, 3})), "3");
  EXPECT_EQ(print(Clist::Plain<int>({-1, 3, -2, 4})), "3;;4");
  EXPECT_EQ(print(Clist::single(7)), "7");
  EXPECT_EQ(print(sample()), "1;2;3;4");
  EXPECT_EQ(Clist::docCList(sep, doc, Clist::empty<int>()).kind(), Pretty::DocKind::Nil);
}

TEST(Util, ListMapCallsInOrder) {
  for (int n : {0, 4, 5, 2008, 2009, 1000000}) {
    V l(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) l[static_cast<std::size_t>(i)] = i;
    int next = 0;
    bool inOrder = true;
    V r = Util::list_map(
        [&](int x) {
          // Once a call is out of order the flag stays false, and the short circuit stops next
          // from advancing.
          inOrder = inOrder && x == next++;
          return x * 2;
        },
        l);
    EXPECT_TRUE(inOrder) << n;
    ASSERT_EQ(r.size(), l.size());
    // back is undefined on an empty vector, and n is 0 in the first round.
    if (n) {
      EXPECT_EQ(r.back(), 2 * (n - 1));
    }
  }
}

// The == operator calls NaN unequal to itself, so equals has to treat that case apart.
TEST(Util, EqualsTreatsNanAsEqual) {
  EXPECT_TRUE(Util::equals(std::nan(""), std::nan("")));
  EXPECT_FALSE(Util::equals(1.0, 2.0));
  EXPECT_TRUE(Util::equals(std::vector<std::string>{"a"}, std::vector<std::string>{"a"}));
}

}  // namespace
