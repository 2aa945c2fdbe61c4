#pragma once
// What the node hierarchies of the parsed syntax (`Cabs`) and of the
// intermediate language (`Zop`) have in common: the kind-test helpers and
// the bump arena their nodes come from.
//
// A variant is a base struct holding `kind` and one derived struct per
// constructor whose `Tag` names its kind; `isa<T>`, `cast<T>` and
// `dyn_cast<T>` take such a variant apart. Both units bring these names into
// their own namespace, so `Zop::cast` and `Cabs::cast` are the same template.

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>

namespace Nodes {

template <class T, class B>
bool isa(const B* b) {
  return b->kind == T::Tag;
}
template <class T, class B>
const T* cast(const B* b) {
  assert(b && b->kind == T::Tag);
  return static_cast<const T*>(b);
}
template <class T, class B>
const T* dyn_cast(const B* b) {
  return (b && b->kind == T::Tag) ? static_cast<const T*>(b) : nullptr;
}

// Bump allocation in large chunks. Nothing is ever freed: nodes live until
// the end of the run, so their destructors never run (their vectors and
// strings stay reachable through the chunks).
class Arena {
 public:
  void* allocate(std::size_t size, std::size_t align);

  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Total bytes handed out so far (for statistics and tests).
  std::size_t bytesUsed() const { return used_; }

 private:
  char* pos_ = nullptr;
  char* end_ = nullptr;
  std::size_t used_ = 0;
};

}  // namespace Nodes
