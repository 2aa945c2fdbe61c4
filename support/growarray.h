#pragma once
// A growable array: reading or writing past its end through the growing
// accessors grows it, slots never written read as the fill chosen at
// creation, and it remembers the largest index written.

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "errormsg.h"
#include "longarray.h"

namespace GrowArray {

// How slots that were never written are filled: one value for every slot,
// or a function of the slot's index.
template <class T>
struct FillValue {
  T value;
};
template <class T>
struct FillFunction {
  std::function<T(int)> fn;
};
template <class T>
using fillPolicy = std::variant<FillValue<T>, FillFunction<T>>;

template <class T>
struct growArray {
  // Shared, so that a snapshot can tell whether the array still has the
  // very policy it was taken with.
  std::shared_ptr<const fillPolicy<T>> fill;
  int maxInitIndex = -1;
  Longarray::longarray<T> data;
};

template <class T>
growArray<T> make(int size, fillPolicy<T> policy) {
  growArray<T> ga;
  ga.fill = std::make_shared<const fillPolicy<T>>(std::move(policy));
  if (auto* v = std::get_if<FillValue<T>>(ga.fill.get()))
    ga.data = Longarray::create(size, v->value);
  else
    ga.data = Longarray::init<T>(size, std::get<FillFunction<T>>(*ga.fill).fn);
  return ga;
}

template <class T>
int num_alloc_index(const growArray<T>& ga) {
  return Longarray::length(ga.data);
}

template <class T>
int max_init_index(const growArray<T>& ga) {
  return ga.maxInitIndex;
}

template <class T>
void reset_max_init_index(growArray<T>& ga) {
  ga.maxInitIndex = -1;
}

namespace detail {
// Makes index i exist: the new length is i + 1 + n / 2, so writing one past
// the end grows about 1.5 times.
template <class T>
void growFor(growArray<T>& ga, int i) {
  int n = num_alloc_index(ga);
  if (i < n) return;
  int len = i + 1 + n / 2;
  if (auto* v = std::get_if<FillValue<T>>(ga.fill.get())) {
    Longarray::longarray<T> fresh = Longarray::create(len, v->value);
    Longarray::blit(ga.data, 0, fresh, 0, n);
    ga.data = std::move(fresh);
  } else {
    const auto& fn = std::get<FillFunction<T>>(*ga.fill).fn;
    const Longarray::longarray<T>& old = ga.data;
    ga.data = Longarray::init<T>(len, [&](int j) { return j < n ? Longarray::get(old, j) : fn(j); });
  }
}
}  // namespace detail

template <class T>
T getg(growArray<T>& ga, int i) {
  detail::growFor(ga, i);
  return Longarray::get(ga.data, i);
}

template <class T>
void setg(growArray<T>& ga, int i, T value) {
  detail::growFor(ga, i);
  if (i > ga.maxInitIndex) ga.maxInitIndex = i;
  Longarray::set(ga.data, i, std::move(value));
}

template <class T>
T get(const growArray<T>& ga, int i) {
  return Longarray::get(ga.data, i);
}

// Stores without growing. The bounds are checked before the largest written
// index moves, so a failed store leaves the array as it was.
template <class T>
void set(growArray<T>& ga, int i, T value) {
  Longarray::set(ga.data, i, std::move(value));
  if (i > ga.maxInitIndex) ga.maxInitIndex = i;
}

// Gives slots 0 .. maxInitIndex their fill again; slots above it keep what
// they hold.
template <class T>
void clear(growArray<T>& ga) {
  if (ga.maxInitIndex < 0) return;
  if (auto* v = std::get_if<FillValue<T>>(ga.fill.get())) {
    Longarray::fill(ga.data, 0, ga.maxInitIndex + 1, v->value);
  } else {
    const auto& fn = std::get<FillFunction<T>>(*ga.fill).fn;
    for (int i = 0; i <= ga.maxInitIndex; i++) Longarray::set(ga.data, i, fn(i));
  }
  ga.maxInitIndex = -1;
}

template <class T>
growArray<T> copy(const growArray<T>& ga) {
  return ga;
}

// Every allocated slot, also those above maxInitIndex, goes through the
// copier.
template <class T, class C>
growArray<T> deep_copy(const growArray<T>& ga, C&& copier) {
  growArray<T> r;
  r.fill = ga.fill;
  r.maxInitIndex = ga.maxInitIndex;
  r.data = Longarray::map(copier, ga.data);
  return r;
}

// iter and iteri read maxInitIndex once; the folds and find re-read it before
// each step, so a callback that writes further slots extends their walk.
template <class T, class F>
void iter(F&& f, const growArray<T>& ga) {
  int max = ga.maxInitIndex;
  for (int i = 0; i <= max; i++) f(Longarray::get(ga.data, i));
}

template <class T, class F>
void iteri(F&& f, const growArray<T>& ga) {
  int max = ga.maxInitIndex;
  for (int i = 0; i <= max; i++) f(i, Longarray::get(ga.data, i));
}

// Walks both arrays up to the larger maxInitIndex; the one with the smaller
// (the first when equal) is grown to reach that index.
template <class T, class U, class F>
void iter2(F&& f, growArray<T>& a, growArray<U>& b) {
  if (a.maxInitIndex == -1 && b.maxInitIndex == -1) return;
  int n = std::max(a.maxInitIndex, b.maxInitIndex);
  if (a.maxInitIndex <= b.maxInitIndex)
    (void)getg(a, n);
  else
    (void)getg(b, n);
  for (int i = 0; i <= n; i++) f(i, Longarray::get(a.data, i), Longarray::get(b.data, i));
}

template <class T, class A, class F>
A fold_left(F&& f, A acc, const growArray<T>& ga) {
  for (int i = 0; i <= ga.maxInitIndex; i++) acc = f(std::move(acc), Longarray::get(ga.data, i));
  return acc;
}

template <class T, class A, class F>
A fold_lefti(F&& f, A acc, const growArray<T>& ga) {
  for (int i = 0; i <= ga.maxInitIndex; i++) acc = f(std::move(acc), i, Longarray::get(ga.data, i));
  return acc;
}

// f(e0, f(e1, ... f(emax, acc))).
template <class T, class A, class F>
A fold_right(F&& f, const growArray<T>& ga, A acc) {
  for (int i = ga.maxInitIndex; i >= 0; i--) acc = f(Longarray::get(ga.data, i), std::move(acc));
  return acc;
}

// f for every index from lo to hi inclusive, threading the accumulator.
template <class A, class F>
A fold_for(A acc, int lo, int hi, F&& f) {
  for (int i = lo; i <= hi; i++) acc = f(i, std::move(acc));
  return acc;
}

template <class T, class P>
std::optional<int> find(const growArray<T>& ga, P&& pred) {
  for (int i = 0; i <= ga.maxInitIndex; i++)
    if (pred(Longarray::get(ga.data, i))) return i;
  return std::nullopt;
}

// Every allocated slot, not only those up to maxInitIndex.
template <class T, class F>
Pretty::doc d_growarray(const Pretty::doc& sep, F&& f, const growArray<T>& ga) {
  return Longarray::docArray(sep, f, ga.data);
}

// Takes a snapshot now (a deep copy when a copier is given) and returns a
// function that puts it back into `ga`, which must outlive it. Slots above
// the restored maxInitIndex keep what they hold.
template <class T>
std::function<void()> restoreGA(growArray<T>& ga, std::function<T(const T&)> copier = nullptr) {
  auto snap = std::make_shared<growArray<T>>(copier ? deep_copy(ga, copier) : copy(ga));
  growArray<T>* target = &ga;
  return [snap, target]() {
    if (target->fill != snap->fill) {
      Errormsg::bug("restoreGA to an array with a different fill.");
      Errormsg::s();
    }
    target->maxInitIndex = snap->maxInitIndex;
    for (int i = 0; i <= snap->maxInitIndex; i++) Longarray::set(target->data, i, Longarray::get(snap->data, i));
  };
}

}  // namespace GrowArray
