#pragma once
// Union-find references: mutable cells that merge into equivalence classes,
// each class holding one value. The points-to solver keeps every term and
// every abstract location in such a class, so unifying two of them is one
// merge. Union by rank with path compression keeps chains of merges cheap.
//
// Cells come from an arena and are compared by identity; they live until the
// end of the run like every other analysis node.

#include <exception>
#include <type_traits>
#include <utility>

#include "nodes.h"

namespace Uref {

// A representative found by `find` does not hold a value. Through this
// interface that cannot happen; the check guards against cells rewritten by
// hand.
class BadFind : public std::exception {
 public:
  const char* what() const noexcept override { return "Uref.Bad_find"; }
};

// One cell: either the representative of its class (`Root`, holding the
// class's value and rank) or a `Link` one step towards it.
template <class T, bool Packed = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*)>
struct cell {
  enum Kind : unsigned char { Root, Link };
  T value{};
  cell* link = nullptr;
  int rank = 0;
  Kind kind = Root;

  explicit cell(T v) : value(std::move(v)) {}
};

// A cell holds its value or its link, never both: for a small plain value
// (the solver's are pointers) the two share their room, and a cell takes 16
// bytes instead of 24. The analysis makes a cell for every term and every
// location, millions on a large program. A link is written only after the
// value it replaces has been read.
template <class T>
struct cell<T, true> {
  enum Kind : unsigned char { Root, Link };
  union {
    T value;
    cell* link;
  };
  int rank = 0;
  Kind kind = Root;

  explicit cell(T v) : value(v) {}
};

template <class T>
using ref = cell<T>*;

// A new class of one cell holding v with rank 0.
template <class T>
ref<T> uref(Nodes::Arena& arena, T v) {
  return arena.make<cell<T>>(std::move(v));
}

// The representative of p's class. Every cell on the walked path is then
// linked straight to it. Two iterative passes rather than recursion, since a
// path can be as long as the number of merges made before the first find.
template <class T>
ref<T> find(ref<T> p) {
  ref<T> r = p;
  while (r->kind == cell<T>::Link) r = r->link;
  while (p != r) {
    ref<T> next = p->link;
    p->link = r;
    p = next;
  }
  return r;
}

namespace detail {
template <class T>
ref<T> root(ref<T> p) {
  ref<T> r = find(p);
  if (r->kind != cell<T>::Root) throw BadFind();
  return r;
}
}  // namespace detail

template <class T>
bool equal(ref<T> p, ref<T> q) {
  return find(p) == find(q);
}

template <class T>
const T& deref(ref<T> p) {
  return detail::root(p)->value;
}

// The representative's value is replaced; its rank stays.
template <class T>
void update(ref<T> p, T v) {
  detail::root(p)->value = std::move(v);
}

// Merges the classes of p and q; the survivor holds combine(x, y) with x and
// y the two values read before the merge. The link is written before
// combine runs, so a combine that looks at the classes already sees them
// merged; combine runs exactly once, also when p and q share a class.
template <class T, class F>
void unify(F&& combine, ref<T> p, ref<T> q) {
  ref<T> rq = detail::root(q);
  ref<T> rp = detail::root(p);
  T x = rp->value;
  T y = rq->value;
  const int i = rp->rank;
  const int j = rq->rank;
  ref<T> survivor;
  int rank;
  if (rp == rq) {
    survivor = rp;
    rank = i;
  } else if (i <= j) {
    rp->kind = cell<T>::Link;
    rp->link = rq;
    survivor = rq;
    rank = i == j ? j + 1 : j;
  } else {
    rq->kind = cell<T>::Link;
    rq->link = rp;
    survivor = rp;
    rank = i;
  }
  T v = combine(x, y);
  survivor->kind = cell<T>::Root;
  survivor->value = std::move(v);
  survivor->rank = rank;
}

// Merges the classes of p and q; the survivor keeps its own value.
template <class T>
void union_(ref<T> p, ref<T> q) {
  ref<T> rq = detail::root(q);
  ref<T> rp = detail::root(p);
  if (rp == rq) return;
  if (rp->rank == rq->rank) {
    rq->rank += 1;
    rp->kind = cell<T>::Link;
    rp->link = rq;
  } else if (rp->rank < rq->rank) {
    rp->kind = cell<T>::Link;
    rp->link = rq;
  } else {
    rq->kind = cell<T>::Link;
    rq->link = rp;
  }
}

}  // namespace Uref
