#pragma once
// Small document-building helpers shared by the printer's source files.
//
// `Cat` accumulates pieces with <<, which C++ evaluates left to right, so a
// chain such as `Cat() << pLineDirective(l) << "if" << pExp(c)` builds the
// pieces in output order even when building one changes printer state.

#include <string>
#include <string_view>

#include "pretty.h"
#include "zop/print.h"

namespace Zop::printdoc {

inline Doc txt(std::string_view s) { return Pretty::text(s); }
inline Doc nil() { return Pretty::nil; }
inline Doc brk() { return Pretty::break_; }
inline Doc line() { return Pretty::line; }
inline Doc align() { return Pretty::align; }
inline Doc unalign() { return Pretty::unalign; }
inline Doc leftflush() { return Pretty::leftflush; }
// True for the empty document itself (an empty text is not it).
inline bool isNil(const Doc& d) { return d.kind() == Pretty::DocKind::Nil; }

class Cat {
 public:
  Cat() = default;
  explicit Cat(Doc d) : d_(std::move(d)), empty_(false) {}
  Cat& operator<<(const Doc& d) {
    if (empty_) {
      d_ = d;
      empty_ = false;
    } else {
      d_ = d_ + d;
    }
    return *this;
  }
  Cat& operator<<(std::string_view s) { return *this << Pretty::text(s); }
  Cat& operator<<(const std::string& s) { return *this << Pretty::text(s); }
  Cat& operator<<(const char* s) { return *this << Pretty::text(s); }
  Cat& operator<<(const Cat& c) { return *this << c.doc(); }
  const Doc& doc() const { return d_; }
  operator Doc() const { return d_; }

 private:
  Doc d_;  // nil until the first piece
  bool empty_ = true;
};

}  // namespace Zop::printdoc
