#pragma once
// Patch: rewrites the definitions of a parsed file by the rules of a patch
// file, before elaboration.
//
// A patch file is C read by the same parser as any input. Two kinds of its
// definitions are rules; everything else in it is ignored:
//
//   @transform { d } to { d1 ... dn }       a whole top-level definition
//                                           matching d becomes d1 ... dn
//   @transformExpr { e } to { e2 }           every expression matching e,
//                                           anywhere in a definition, becomes e2
//
// Patterns may hold pattern variables: @name(x) where a name is expected,
// @expr(x) where a primary expression is expected, @specifier(x) as an
// element of a specifier list. Matching is one-sided unification (only the
// pattern's variables bind) and yields the bindings in match order; a
// variable that occurs twice is bound twice, and a lookup takes the first
// binding of its name.
//
// A pattern that does not match is the common case (an expression rule is
// tried at every expression of the file), so unification reports a
// mismatch by its result, not by an exception.
//
// A replacement that uses a variable the match did not bind, or binds it to
// another kind of construct, is a fault of the patch file: `applyPatch`
// reports it as an error that names the variable and the rule's place and
// aborts the run (Errormsg::Error). `substExpr` and `substDefn` themselves
// raise `BadBind` for it.
//
// Trace switches: "patch" (every successful match), "patchTime" (start and
// finish times), "patchDebug" (the steps of matching and substitution; the
// constructs compared are then printed as C on standard output).

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/cabs.h"
#include "pretty.h"

namespace Patch {

// ---------------------------------------------------------------------------
// Bindings

struct binding {
  enum Kind : uint8_t { SpecifierBinding, NameBinding, ExprBinding };
  Kind kind;
  std::string var;                         // the variable's name
  Cabs::specifier spec;                    // SpecifierBinding
  Util::Name name;                         // NameBinding
  const Cabs::expression* expr = nullptr;  // ExprBinding

  static binding specifierBinding(std::string v, Cabs::specifier s);
  static binding nameBinding(std::string v, Util::Name n);
  static binding exprBinding(std::string v, const Cabs::expression* e);
};
using bindings = std::vector<binding>;

// A replacement uses a variable wrongly; the text is "name not found: x" or
// "wrong type: x".
class BadBind : public std::exception {
 public:
  BadBind(std::string var, std::string text) : var_(std::move(var)), text_(std::move(text)) {}
  const std::string& var() const noexcept { return var_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string var_;
  std::string text_;
};

// ---------------------------------------------------------------------------
// Applying a patch

// The source file's name with its definitions rewritten by the patch's
// rules, in order.
Cabs::file applyPatch(const Cabs::file& patch, const Cabs::file& f);

// A replacement instantiated with the bindings. Raise BadBind.
const Cabs::expression* substExpr(const bindings& b, const Cabs::expression* e);
const Cabs::definition* substDefn(const bindings& b, const Cabs::definition* d);

// "file:line" of a location.
Pretty::doc d_loc(const Cabs::cabsloc& loc);
// The user processor time of the process, in seconds.
double gettime();

// Debug printers: print the constructs as C on the parsed-syntax printer's
// output, only while "patchDebug" is active.
void printExpr(const Cabs::expression* e);
void printSpec(const Cabs::specifier& s);
void printSpecs(const Cabs::specifier& pat, const Cabs::specifier& tgt);
void printDecl(const Cabs::name& pat, const Cabs::name& tgt);
void printDeclType(const Cabs::decl_type* pat, const Cabs::decl_type* tgt);
void printDefn(const Cabs::definition* d);

// ---------------------------------------------------------------------------
// Unification: pattern first, target second. Each appends the bindings of a
// match to `out` and returns true, or returns false for a mismatch (with
// `out` then holding an unspecified prefix of bindings).

bool isPatternVar(const std::string& s);
// "@name(x)" -> "x".
std::string extractPatternVar(const std::string& s);

bool unifyDefn(const Cabs::definition* p, const Cabs::definition* t, bindings& out);
bool unifySpecifiers(const Cabs::specifier& p, const Cabs::specifier& t, bindings& out);
bool unifySpecifier(const Cabs::spec_elem* p, const Cabs::spec_elem* t, bindings& out);
bool unifyTypeSpecifier(const Cabs::typeSpecifier* p, const Cabs::typeSpecifier* t, bindings& out);
bool unifyField(const Cabs::field_group& p, const Cabs::field_group& t, bindings& out);
bool unifyNameExprOpt(const Cabs::field_member& p, const Cabs::field_member& t, bindings& out);
bool unifyName(const Cabs::name& p, const Cabs::name& t, bindings& out);
bool unifyInitDeclarators(const std::vector<Cabs::init_name>& p, const std::vector<Cabs::init_name>& t,
                          bindings& out);
bool unifyDeclarators(const std::vector<Cabs::name>& p, const std::vector<Cabs::name>& t, bindings& out);
bool unifyDeclarator(const Cabs::name& p, const Cabs::name& t, bindings& out);
bool unifyDeclType(const Cabs::decl_type* p, const Cabs::decl_type* t, bindings& out);
bool unifySingleNames(const std::vector<Cabs::single_name>& p, const std::vector<Cabs::single_name>& t,
                      bindings& out);
bool unifyString(const std::string& p, const std::string& t, bindings& out);
bool unifyExpr(const Cabs::expression* p, const Cabs::expression* t, bindings& out);
bool unifyExprs(const std::vector<const Cabs::expression*>& p, const std::vector<const Cabs::expression*>& t,
                bindings& out);
bool unifyInitExpr(const Cabs::init_expression* p, const Cabs::init_expression* t, bindings& out);

// The bindings of a whole match, or none.
std::optional<bindings> unifyDefn(const Cabs::definition* p, const Cabs::definition* t);
std::optional<bindings> unifyExpr(const Cabs::expression* p, const Cabs::expression* t);

// ---------------------------------------------------------------------------
// Structural equality of parsed syntax, locations included wherever a value
// holds them (names, enumerators, statements).

bool equalExpr(const Cabs::expression* a, const Cabs::expression* b);
bool equalSpecElem(const Cabs::spec_elem* a, const Cabs::spec_elem* b);
bool equalTypeSpec(const Cabs::typeSpecifier* a, const Cabs::typeSpecifier* b);
bool equalEnumItems(const std::vector<Cabs::enum_item>& a, const std::vector<Cabs::enum_item>& b);
bool equalDeclType(const Cabs::decl_type* a, const Cabs::decl_type* b);
bool equalAttrs(const Cabs::attributes& a, const Cabs::attributes& b);
bool equalInitWhat(const Cabs::initwhat* a, const Cabs::initwhat* b);
bool equalBlock(const Cabs::block& a, const Cabs::block& b);

}  // namespace Patch
