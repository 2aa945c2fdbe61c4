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
// An initialiser that a variable definition puts on a line of its own.
bool isLongInit(const init* i);
// Whether a compound initialiser names its one member.
bool designates(const CompoundInit* ci);
// The index an array element is printed with, when it does not come right
// after the one before; `next` is the position of the element after it.
std::optional<int64_t> skippedTo(const offset* o, int64_t& next);

// Whether the functions below write what `p` prints: only for this printer
// itself (a derived one may print any construct otherwise), and only when
// the output is laid out in the fast mode.
bool writesDirectly(const defaultZopPrinterClass& p);
// Each writes into `w` what the document printers make of its construct:
// a function definition as pFunDecl prints it, the prototype and directive
// in front of it, a variable definition up to its initialiser (pGlobal's
// GVar up to pInit), and the globals pGlobal prints, for which writeGlobal
// gives false (with nothing written) where it does not know the global.
void writeFunDecl(defaultZopPrinterClass& p, Pretty::Writer& w, fundec* f);
void writePrototype(defaultZopPrinterClass& p, Pretty::Writer& w, const GFun* g);
void writeVarHead(defaultZopPrinterClass& p, Pretty::Writer& w, const GVar* g);
bool writeGlobal(defaultZopPrinterClass& p, Pretty::Writer& w, const global* g);
// What dInit lays out of an element that is not written as flat text,
// Pretty::indent(ind, pInit(i)), laid out as by a new Writer after what `w`
// holds.
void writeInitElement(defaultZopPrinterClass& p, Pretty::Writer& w, int ind, const init* i);

}  // namespace Zop::printdoc
