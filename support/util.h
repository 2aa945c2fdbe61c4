#pragma once
// The list map of the whole program, and structural equality.
//
// Lists are vectors here, so mapping never recurses; count_map keeps its
// depth counter only so that callers written against it need no change.

#include <cmath>
#include <type_traits>
#include <vector>

namespace Util {

// The list of f's results, in list order; f is called once per element,
// in list order.
template <class F, class T>
auto count_map(F&& f, const std::vector<T>& l, int /*depth*/) {
  using U = std::decay_t<decltype(f(l[0]))>;
  std::vector<U> r;
  r.reserve(l.size());
  for (const T& x : l) r.push_back(f(x));
  return r;
}

template <class F, class T>
auto list_map(F&& f, const std::vector<T>& l) {
  return count_map(f, l, 0);
}

template <class F, class T>
auto list_array_map(F&& f, const std::vector<T>& l) {
  return count_map(f, l, 0);
}

// Structural equality: the type's own ==, except that a floating NaN equals
// itself. Records shared by reference are compared by identity (their
// pointers), so no cycle is ever walked.
template <class T>
bool equals(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>)
    return a == b || (std::isnan(a) && std::isnan(b));
  else
    return a == b;
}

}  // namespace Util
