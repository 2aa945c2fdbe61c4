#pragma once
// A value changed for a while: ScopedValue sets a cell and puts the old value
// back when it goes out of scope, also when an exception passes through.
//
//   Util::ScopedValue keep(Zop::currentLoc, loc);   // currentLoc = loc until '}'
//   Util::ScopedValue keep(cell);                   // saved only; restored at '}'

#include <utility>

namespace Util {

template <class T>
class ScopedValue {
 public:
  explicit ScopedValue(T& cell) : cell_(cell), saved_(cell) {}
  template <class U>
  ScopedValue(T& cell, U&& value) : cell_(cell), saved_(std::move(cell)) {
    cell_ = std::forward<U>(value);
  }
  ~ScopedValue() { cell_ = std::move(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

  // The value the cell had when the scope started.
  const T& saved() const { return saved_; }
  T& saved() { return saved_; }

 private:
  T& cell_;
  T saved_;
};

template <class T>
ScopedValue(T&) -> ScopedValue<T>;
template <class T, class U>
ScopedValue(T&, U&&) -> ScopedValue<T>;

}  // namespace Util
