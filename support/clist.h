#pragma once
// Immutable sequences that can be extended at either end and joined in
// constant time, and are flattened into a plain list only when read. Nodes
// are never changed once built and may be shared by any number of clists;
// they live until the end of the run.
//
// Every walk is iterative, so a clist built by thousands of appends in a row
// (a deeply nested Join) is read without deep recursion.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "errormsg.h"
#include "pretty.h"

namespace Clist {

enum class Kind { Plain, ConsFront, ConsBack, Join };

template <class T>
struct Node {
  Kind kind;
  explicit Node(Kind k) : kind(k) {}
};
template <class T>
using clist = const Node<T>*;

template <class T>
struct PlainNode : Node<T> {
  std::vector<T> elems;
  explicit PlainNode(std::vector<T> l) : Node<T>(Kind::Plain), elems(std::move(l)) {}
};
template <class T>
struct ConsFrontNode : Node<T> {
  T elem;
  clist<T> rest;
  ConsFrontNode(T x, clist<T> r) : Node<T>(Kind::ConsFront), elem(std::move(x)), rest(r) {}
};
template <class T>
struct ConsBackNode : Node<T> {
  clist<T> rest;
  T elem;
  ConsBackNode(clist<T> r, T x) : Node<T>(Kind::ConsBack), rest(r), elem(std::move(x)) {}
};
template <class T>
struct JoinNode : Node<T> {
  clist<T> left, right;
  JoinNode(clist<T> a, clist<T> b) : Node<T>(Kind::Join), left(a), right(b) {}
};

// Bump allocation for the nodes; nothing is freed.
void* allocate(std::size_t size, std::size_t align);

template <class N, class... Args>
const N* mk(Args&&... args) {
  return new (allocate(sizeof(N), alignof(N))) N(std::forward<Args>(args)...);
}

template <class T>
const PlainNode<T>* asPlain(clist<T> c) { return static_cast<const PlainNode<T>*>(c); }
template <class T>
const ConsFrontNode<T>* asConsFront(clist<T> c) { return static_cast<const ConsFrontNode<T>*>(c); }
template <class T>
const ConsBackNode<T>* asConsBack(clist<T> c) { return static_cast<const ConsBackNode<T>*>(c); }
template <class T>
const JoinNode<T>* asJoin(clist<T> c) { return static_cast<const JoinNode<T>*>(c); }

// Constructors.
template <class T>
clist<T> Plain(std::vector<T> l) { return mk<PlainNode<T>>(std::move(l)); }
template <class T>
clist<T> ConsFront(T x, clist<T> r) { return mk<ConsFrontNode<T>>(std::move(x), r); }
template <class T>
clist<T> ConsBack(clist<T> r, T x) { return mk<ConsBackNode<T>>(r, std::move(x)); }
template <class T>
clist<T> Join(clist<T> a, clist<T> b) { return mk<JoinNode<T>>(a, b); }

// Plain of the empty list, one shared node per element type.
template <class T>
clist<T> empty() {
  static clist<T> e = Plain<T>({});
  return e;
}

// Only Plain of the empty list counts as empty; a Join of two empty clists
// does not. The test looks at the top node only.
template <class T>
bool isEmpty(clist<T> c) {
  return c->kind == Kind::Plain && asPlain(c)->elems.empty();
}

// Takes the list over without copying its elements.
template <class T>
clist<T> fromList(std::vector<T> l) { return Plain(std::move(l)); }

template <class T>
clist<T> single(T x) {
  std::vector<T> l;
  l.push_back(std::move(x));
  return Plain(std::move(l));
}

// a followed by b in constant time; an empty side gives the other one itself.
template <class T>
clist<T> append(clist<T> a, clist<T> b) {
  if (isEmpty(a)) return b;
  if (isEmpty(b)) return a;
  if (a == b) throw Errormsg::Failure("You should not use Clist.append to double a list");
  return Join(a, b);
}

template <class T>
bool checkBeforeAppend(clist<T> a, clist<T> b) {
  return a != b || isEmpty(a);
}

// Calls f on every element in sequence order: within a Join the left part
// first, ConsFront's element before its rest, ConsBack's after.
template <class T, class F>
void iter(F&& f, clist<T> c) {
  struct Item {
    clist<T> node;
    const T* elem;
  };
  std::vector<Item> stack{{c, nullptr}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.elem) {
      f(*it.elem);
      continue;
    }
    switch (it.node->kind) {
      case Kind::Plain:
        for (const T& x : asPlain(it.node)->elems) f(x);
        break;
      case Kind::ConsFront:
        stack.push_back({asConsFront(it.node)->rest, nullptr});
        f(asConsFront(it.node)->elem);
        break;
      case Kind::ConsBack:
        stack.push_back({nullptr, &asConsBack(it.node)->elem});
        stack.push_back({asConsBack(it.node)->rest, nullptr});
        break;
      case Kind::Join:
        stack.push_back({asJoin(it.node)->right, nullptr});
        stack.push_back({asJoin(it.node)->left, nullptr});
        break;
    }
  }
}

template <class T, class A, class F>
A fold_left(F&& f, A acc, clist<T> c) {
  iter<T>([&](const T& x) { acc = f(std::move(acc), x); }, c);
  return acc;
}

// The elements in sequence order, followed by the tail.
template <class T>
std::vector<T> listifyOnto(const std::vector<T>& tail, clist<T> c) {
  std::vector<T> r;
  iter<T>([&](const T& x) { r.push_back(x); }, c);
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}

template <class T>
std::vector<T> toList(clist<T> c) {
  std::vector<T> r;
  iter<T>([&](const T& x) { r.push_back(x); }, c);
  return r;
}

template <class T>
int length(clist<T> c) {
  long n = 0;
  std::vector<clist<T>> stack{c};
  while (!stack.empty()) {
    clist<T> x = stack.back();
    stack.pop_back();
    switch (x->kind) {
      case Kind::Plain: n += static_cast<long>(asPlain(x)->elems.size()); break;
      case Kind::ConsFront: n++; stack.push_back(asConsFront(x)->rest); break;
      case Kind::ConsBack: n++; stack.push_back(asConsBack(x)->rest); break;
      case Kind::Join:
        stack.push_back(asJoin(x)->left);
        stack.push_back(asJoin(x)->right);
        break;
    }
  }
  return static_cast<int>(n);
}

namespace detail {
// Rebuilds the shape of c over elements already computed in sequence order
// (`vals`), the same shape for map and the mirrored one for rev. Post-order
// and iterative: a node is built once its parts are.
template <class T, class U>
clist<U> rebuild(clist<T> c, std::vector<U>& vals, bool reversed) {
  struct Frame {
    clist<T> node;
    bool expanded;
    std::size_t elemIndex;  // ConsFront / ConsBack: index of the element in vals
    std::size_t plainStart;
  };
  std::size_t cursor = 0;
  std::vector<Frame> stack{{c, false, 0, 0}};
  std::vector<clist<U>> built;
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (!fr.expanded) {
      fr.expanded = true;
      clist<T> n = fr.node;
      switch (n->kind) {
        case Kind::Plain:
          fr.plainStart = cursor;
          cursor += asPlain(n)->elems.size();
          break;
        case Kind::ConsFront: {
          fr.elemIndex = cursor++;
          clist<T> r = asConsFront(n)->rest;
          stack.push_back({r, false, 0, 0});
          break;
        }
        case Kind::ConsBack: {
          clist<T> r = asConsBack(n)->rest;
          stack.push_back({r, false, 0, 0});
          break;
        }
        case Kind::Join: {
          clist<T> a = asJoin(n)->left, b = asJoin(n)->right;
          // Right pushed first so the left part is taken (and numbered) first.
          stack.push_back({b, false, 0, 0});
          stack.push_back({a, false, 0, 0});
          break;
        }
      }
      continue;
    }
    Frame done = fr;
    stack.pop_back();
    clist<T> n = done.node;
    switch (n->kind) {
      case Kind::Plain: {
        std::size_t len = asPlain(n)->elems.size();
        std::vector<U> l;
        l.reserve(len);
        if (reversed)
          for (std::size_t i = len; i-- > 0;) l.push_back(std::move(vals[done.plainStart + i]));
        else
          for (std::size_t i = 0; i < len; i++) l.push_back(std::move(vals[done.plainStart + i]));
        built.push_back(Plain<U>(std::move(l)));
        break;
      }
      case Kind::ConsFront: {
        clist<U> r = built.back();
        built.pop_back();
        U& x = vals[done.elemIndex];
        built.push_back(reversed ? ConsBack<U>(r, std::move(x)) : ConsFront<U>(std::move(x), r));
        break;
      }
      case Kind::ConsBack: {
        clist<U> r = built.back();
        built.pop_back();
        U& x = vals[cursor++];
        built.push_back(reversed ? ConsFront<U>(std::move(x), r) : ConsBack<U>(r, std::move(x)));
        break;
      }
      case Kind::Join: {
        clist<U> rb = built.back();
        built.pop_back();
        clist<U> ra = built.back();
        built.pop_back();
        built.push_back(reversed ? Join<U>(rb, ra) : Join<U>(ra, rb));
        break;
      }
    }
  }
  return built.back();
}
}  // namespace detail

// A clist of the same shape with every element replaced by f's result; f is
// called once per element, in sequence order.
template <class T, class F>
auto map(F&& f, clist<T> c) {
  using U = std::decay_t<decltype(f(std::declval<const T&>()))>;
  std::vector<U> vals;
  iter<T>([&](const T& x) { vals.push_back(f(x)); }, c);
  return detail::rebuild<T, U>(c, vals, false);
}

// The reversed sequence with every element replaced by f's result (f is
// called in sequence order): Join(a, b) becomes Join(rev b, rev a),
// ConsFront becomes ConsBack and the other way round.
template <class T, class F>
auto rev(F&& f, clist<T> c) {
  using U = std::decay_t<decltype(f(std::declval<const T&>()))>;
  std::vector<U> vals;
  iter<T>([&](const T& x) { vals.push_back(f(x)); }, c);
  return detail::rebuild<T, U>(c, vals, true);
}

// The documents of the elements joined by the separator. No separator goes
// before an element while every earlier one gave Nil.
template <class T, class F>
Pretty::doc docCList(const Pretty::doc& sep, F&& f, clist<T> c) {
  Pretty::doc acc = Pretty::nil;
  iter<T>(
      [&](const T& x) {
        Pretty::doc d(f(x));
        acc = acc.kind() == Pretty::DocKind::Nil ? d : (acc + sep) + d;
      },
      c);
  return acc;
}

}  // namespace Clist
