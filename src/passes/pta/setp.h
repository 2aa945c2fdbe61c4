#pragma once
// Immutable ordered sets for one total order given as a three-way
// comparison. The points-to solver keeps its alias sets in these. A
// comparison may look through mutable cells (union-find references), so the
// order of stored elements can change after insertion. That is why the sets
// are our own trees and never a std::set, which would break on such a
// comparator; these only lose lookups then, never memory safety.
//
// A set is a height-balanced search tree whose subtrees differ in height by
// at most 2. Trees are never changed in place: operations share unchanged
// subtrees, and nodes come from an arena that outlives them. Recursion is
// over the height of a balanced tree only, which is logarithmic in its size.

#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "errormsg.h"
#include "nodes.h"

namespace Setp {

// `Empty` is the null pointer; every other tree is a `Node`.
template <class T>
struct Node {
  const Node* l;
  T v;
  const Node* r;
  int h;
};

// The order the sets are made for: negative, zero or positive.
template <class T>
struct OrderedType {
  std::function<int(const T&, const T&)> compare;
};

template <class T>
class Make {
 public:
  using elt = T;
  using set = const Node<T>*;

  Make(OrderedType<T> ord, Nodes::Arena& arena) : ord_(std::move(ord)), arena_(arena) {}

  static constexpr set empty = nullptr;

  static bool is_empty(set s) { return s == nullptr; }

  bool mem(const T& x, set s) const {
    while (s) {
      const int c = cmp(x, s->v);
      if (c == 0) return true;
      s = c < 0 ? s->l : s->r;
    }
    return false;
  }

  // An element equal to a stored one gives back s itself, with the stored
  // element kept.
  set add(const T& x, set s) {
    if (!s) return singleton(x);
    const int c = cmp(x, s->v);
    if (c == 0) return s;
    if (c < 0) {
      set l = add(x, s->l);
      return l == s->l ? s : bal(l, s->v, s->r);
    }
    set r = add(x, s->r);
    return r == s->r ? s : bal(s->l, s->v, r);
  }

  set singleton(const T& x) { return node(nullptr, x, nullptr, 1); }

  set remove(const T& x, set s) {
    if (!s) return s;
    const int c = cmp(x, s->v);
    if (c == 0) return merge(s->l, s->r);
    if (c < 0) {
      set l = remove(x, s->l);
      return l == s->l ? s : bal(l, s->v, s->r);
    }
    set r = remove(x, s->r);
    return r == s->r ? s : bal(s->l, s->v, r);
  }

  // Splits the shorter set at the taller one's root; of two equal elements
  // the taller set's survives (s1's when the heights are equal).
  set union_(set s1, set s2) {
    if (!s1) return s2;
    if (!s2 || s1 == s2) return s1;  // shared sets meet often in the points-to walk
    if (s1->h >= s2->h) {
      if (s2->h == 1) return add(s2->v, s1);
      auto [l2, found, r2] = split(s1->v, s2);
      (void)found;
      return join(union_(s1->l, l2), s1->v, union_(s1->r, r2));
    }
    if (s1->h == 1) return add(s1->v, s2);
    auto [l1, found, r1] = split(s2->v, s1);
    (void)found;
    return join(union_(l1, s2->l), s2->v, union_(r1, s2->r));
  }

  set inter(set s1, set s2) {
    if (!s1 || !s2) return nullptr;
    auto [l2, found, r2] = split(s1->v, s2);
    set l = inter(s1->l, l2);
    set r = inter(s1->r, r2);
    return found ? join(l, s1->v, r) : concat(l, r);
  }

  set diff(set s1, set s2) {
    if (!s1) return nullptr;
    if (!s2) return s1;
    auto [l2, found, r2] = split(s1->v, s2);
    set l = diff(s1->l, l2);
    set r = diff(s1->r, r2);
    return found ? concat(l, r) : join(l, s1->v, r);
  }

  // Lexicographic on the increasing element sequences; a proper prefix is
  // smaller. Both sets are walked as stacks of pending subtrees.
  int compare(set s1, set s2) const {
    std::vector<set> e1, e2;
    pushLeft(s1, e1);
    pushLeft(s2, e2);
    for (;;) {
      if (e1.empty()) return e2.empty() ? 0 : -1;
      if (e2.empty()) return 1;
      set n1 = e1.back();
      set n2 = e2.back();
      const int c = cmp(n1->v, n2->v);
      if (c != 0) return c;
      e1.pop_back();
      e2.pop_back();
      pushLeft(n1->r, e1);
      pushLeft(n2->r, e2);
    }
  }

  bool equal(set s1, set s2) const { return compare(s1, s2) == 0; }

  bool subset(set s1, set s2) const {
    if (!s1) return true;
    if (!s2) return false;
    const int c = cmp(s1->v, s2->v);
    if (c == 0) return subset(s1->l, s2->l) && subset(s1->r, s2->r);
    // The probe trees are only looked at, never kept, so they live on the
    // stack instead of the arena.
    if (c < 0) {
      const Node<T> probe{s1->l, s1->v, nullptr, 0};
      return subset(&probe, s2->l) && subset(s1->r, s2);
    }
    const Node<T> probe{nullptr, s1->v, s1->r, 0};
    return subset(&probe, s2->r) && subset(s1->l, s2);
  }

  template <class F>
  static void iter(F&& f, set s) {
    if (!s) return;
    iter(f, s->l);
    f(s->v);
    iter(f, s->r);
  }

  // f(least, ... f(greatest, a)): the greatest element is consumed first.
  template <class A, class F>
  static A fold(F&& f, set s, A a) {
    if (!s) return a;
    return fold(f, s->l, f(s->v, fold(f, s->r, std::move(a))));
  }

  // Node, then left subtree, then right; stops at the first answer.
  template <class P>
  static bool for_all(P&& p, set s) {
    if (!s) return true;
    return p(s->v) && for_all(p, s->l) && for_all(p, s->r);
  }
  template <class P>
  static bool exists(P&& p, set s) {
    if (!s) return false;
    return p(s->v) || exists(p, s->l) || exists(p, s->r);
  }

  template <class P>
  set filter(P&& p, set s) {
    set acc = nullptr;
    filterInto(p, s, acc);
    return acc;
  }

  template <class P>
  std::pair<set, set> partition(P&& p, set s) {
    std::pair<set, set> acc{nullptr, nullptr};
    partitionInto(p, s, acc);
    return acc;
  }

  static int cardinal(set s) { return s ? cardinal(s->l) + 1 + cardinal(s->r) : 0; }

  static std::vector<T> elements(set s) {
    std::vector<T> out;
    iter([&](const T& x) { out.push_back(x); }, s);
    return out;
  }

  static const T& min_elt(set s) {
    if (!s) throw Errormsg::NotFound();
    while (s->l) s = s->l;
    return s->v;
  }
  static const T& max_elt(set s) {
    if (!s) throw Errormsg::NotFound();
    while (s->r) s = s->r;
    return s->v;
  }
  static const T& choose(set s) { return min_elt(s); }

  static int height(set s) { return s ? s->h : 0; }

  // (elements below x, the element equal to x if any, elements above x).
  std::tuple<set, std::optional<T>, set> split(const T& x, set s) {
    if (!s) return {nullptr, std::nullopt, nullptr};
    const int c = cmp(x, s->v);
    if (c == 0) return {s->l, s->v, s->r};
    if (c < 0) {
      auto [ll, found, rl] = split(x, s->l);
      return {ll, std::move(found), join(rl, s->v, s->r)};
    }
    auto [lr, found, rr] = split(x, s->r);
    return {join(s->l, s->v, lr), std::move(found), rr};
  }

 private:
  int cmp(const T& a, const T& b) const { return ord_.compare(a, b); }

  set node(set l, const T& x, set r, int h) { return arena_.make<Node<T>>(Node<T>{l, x, r, h}); }

  set create(set l, const T& x, set r) {
    const int hl = height(l), hr = height(r);
    return node(l, x, r, 1 + (hl >= hr ? hl : hr));
  }

  // Rebalances one node whose subtrees differ in height by at most 3.
  set bal(set l, const T& x, set r) {
    const int hl = height(l), hr = height(r);
    if (hl > hr + 2) {
      if (!l) throw Errormsg::InvalidArgument("Set.bal");
      if (height(l->l) >= height(l->r)) return create(l->l, l->v, create(l->r, x, r));
      if (!l->r) throw Errormsg::InvalidArgument("Set.bal");
      return create(create(l->l, l->v, l->r->l), l->r->v, create(l->r->r, x, r));
    }
    if (hr > hl + 2) {
      if (!r) throw Errormsg::InvalidArgument("Set.bal");
      if (height(r->r) >= height(r->l)) return create(create(l, x, r->l), r->v, r->r);
      if (!r->l) throw Errormsg::InvalidArgument("Set.bal");
      return create(create(l, x, r->l->l), r->l->v, create(r->l->r, r->v, r->r));
    }
    return create(l, x, r);
  }

  // Joins trees of any heights around x (all of l below x, all of r above).
  // Descends the taller side until the heights are within 2 and rebalances
  // on the way back, so every node of the result keeps the invariant; a
  // rebalancing of the root alone would leave the inner nodes lopsided.
  set join(set l, const T& x, set r) {
    const int hl = height(l), hr = height(r);
    set t;
    if (hl > hr + 2)
      t = bal(l->l, l->v, join(l->r, x, r));
    else if (hr > hl + 2)
      t = bal(join(l, x, r->l), r->v, r->r);
    else
      t = create(l, x, r);
    if (!t) throw Errormsg::InvalidArgument("Set.join");
    return t;
  }

  // All of t1 below all of t2, heights within 2.
  set merge(set t1, set t2) {
    if (!t1) return t2;
    if (!t2) return t1;
    return bal(t1->l, t1->v, bal(merge(t1->r, t2->l), t2->v, t2->r));
  }

  // As merge, for any heights.
  set concat(set t1, set t2) {
    if (!t1) return t2;
    if (!t2) return t1;
    return join(t1->l, t1->v, join(concat(t1->r, t2->l), t2->v, t2->r));
  }

  static void pushLeft(set s, std::vector<set>& stack) {
    for (; s; s = s->l) stack.push_back(s);
  }

  template <class P>
  void filterInto(P& p, set s, set& acc) {
    if (!s) return;
    if (p(s->v)) acc = add(s->v, acc);
    filterInto(p, s->l, acc);
    filterInto(p, s->r, acc);
  }

  template <class P>
  void partitionInto(P& p, set s, std::pair<set, set>& acc) {
    if (!s) return;
    if (p(s->v))
      acc.first = add(s->v, acc.first);
    else
      acc.second = add(s->v, acc.second);
    partitionInto(p, s->l, acc);
    partitionInto(p, s->r, acc);
  }

  OrderedType<T> ord_;
  Nodes::Arena& arena_;
};

}  // namespace Setp
