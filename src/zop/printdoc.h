#pragma once
// Small document-building helpers shared by the printer's source files.
//
// `Cat` accumulates pieces with <<, which C++ evaluates left to right, so a
// chain such as `Cat() << pLineDirective(l) << "if" << pExp(c)` builds the
// pieces in output order even when building one changes printer state.

#include <cstdint>
#include <cstdio>
#include <optional>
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

// The texts of kinds and operators (null for a value out of range).
const char* ikindText(ikind k);
const char* fkindText(fkind k);
const char* unopText(unop u);
const char* binopText(binop b);

// Shapes the C printer tells apart (printc.cpp).
std::optional<std::string> pickLabel(const stmt* s);
bool isEmptyInstr(const stmt* s);
bool isPlainVar(const exp* e, std::string_view name);
const varinfo* plainVar(const exp* e);
bool isIntConst(const exp* e, int64_t v);
bool isGotoTo(const block* b, const stmt* next);
bool isEmptyBlock(const block* b);
bool needsParens(int context, int l);
// The element type an array level prints with; `rest` gets the attributes that
// stay on the level.
const typ* arrayElement(const TArray* a, attributes& rest);
// The condition and the rest of the body when an endless loop reads as a
// while with that condition; null when it prints as while (1).
const exp* whileCondition(const Loop* lp, const block*& body);

// Writes a function definition as pFunDecl prints it, straight into the layout
// of an output file; false (nothing written) when `p` is not this printer
// itself or the output is not laid out in the fast mode.
bool writeFunDecl(defaultZopPrinterClass& p, std::FILE* out, fundec* f);
// The same for what dGlobal writes of the global itself (the prototype and
// directive of a function with `proto`); false when it is not written so.
bool writeGlobal(defaultZopPrinterClass& p, std::FILE* out, const global* g, bool proto);

}  // namespace Zop::printdoc
