#pragma once
// Cabsvisit: visitors over the parsed syntax tree.
//
// A pass over the parsed syntax derives from `nopCabsVisitor` and overrides
// the methods of the node kinds it cares about; the visit functions below
// ask the method for each node what to do (the same four answers as the
// intermediate-language visitor: SkipChildren, DoChildren, ChangeTo,
// ChangeVisitPost) and act on it.
//
//   struct StripParens : Cabsvisit::nopCabsVisitor {
//     Cabsvisit::visitAction<const Cabs::expression*> vexpr(const Cabs::expression* e) override {
//       if (auto p = Cabs::dyn_cast<Cabs::PAREN>(e))
//         return Cabsvisit::ChangeVisitPost(p->expr, [](const Cabs::expression* x) { return x; });
//       return Cabsvisit::DoChildren;
//     }
//   };
//
// Identity is the contract. The tree is immutable and shared: a child whose
// visit returns the very object it was given is unchanged, and a node none
// of whose children changed comes back as itself, so a visitor that changes
// nothing gets back the tree it was given and allocates no nodes. What
// the tree holds as plain records inside a parent (blocks, specifiers,
// names, attribute lists) are passed by address for the same reason: a
// visit returns the address it was given when nothing changed, and a new
// record (allocated with `Cabs::mk`) otherwise.
//
// `vstmt`, `vdef` and `vattr` answer with a list, because one statement,
// definition or attribute may be replaced by zero or several. Where a
// statement holds a single sub-statement (bodies, branches, labelled
// statements) a result of zero or several statements is wrapped in a block
// located at the enclosing statement.
//
// Scope events: `vEnterScope` / `vExitScope` come where C opens and closes a
// scope: around every block, around a for statement, around the parameters
// of a prototype and around an enumerator list. The parameters of a
// function being defined open a scope that stays open over the body and is
// closed after it.
//
// Depth: long chains are walked with explicit stacks, not the C++ stack:
// statement spines whose last child is a statement (else-if chains, case
// and label chains, loop bodies) and expression chains (operator chains of
// any shape, comma lists, calls, indexing). Only nesting through other
// kinds of node (casts, blocks, declarators) recurses, and only down to
// `Zop::maxExpDepth` levels: deeper, a visit stops with an error located at
// the innermost statement or definition it reached.

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/cabs.h"
#include "zop/visit.h"

namespace Cabsvisit {

// The answers of a visit method, shared with the intermediate-language
// visitor.
using Zop::ChangeTo;
using Zop::ChangeVisitPost;
using Zop::DoChildren;
using Zop::SkipChildren;
using Zop::visitAction;
using Zop::visitKind;

using stmtList = std::vector<const Cabs::statement*>;
using defList = std::vector<const Cabs::definition*>;

// Which kind of declared name `vname` is looking at.
enum nameKind : uint8_t {
  NameVar,    // a declarator of a declaration, and every parameter of a prototype
  NameFun,    // the declarator of the function being defined
  NameField,  // a member of a struct or union
  NameType    // a declarator of a typedef
};

// Answers DoChildren everywhere (vvar returns its argument, the scope
// events do nothing). Holds no state.
class nopCabsVisitor {
 public:
  virtual ~nopCabsVisitor() = default;

  virtual visitAction<const Cabs::expression*> vexpr(const Cabs::expression* e);
  virtual visitAction<const Cabs::init_expression*> vinitexpr(const Cabs::init_expression* i);
  virtual visitAction<stmtList> vstmt(const Cabs::statement* s);
  virtual visitAction<const Cabs::block*> vblock(const Cabs::block* b);
  // The identifier of a VARIABLE. Returning `s` itself keeps the node; any
  // other name object (even an equal one) rebuilds it. The returned name
  // must stay alive until the visit function that asked returns.
  virtual const Util::Name& vvar(const Util::Name& s);
  virtual visitAction<defList> vdef(const Cabs::definition* d);
  virtual visitAction<const Cabs::typeSpecifier*> vtypespec(const Cabs::typeSpecifier* ts);
  virtual visitAction<const Cabs::decl_type*> vdecltype(const Cabs::decl_type* d);
  // spec is the already visited specifier of the name's group.
  virtual visitAction<const Cabs::name*> vname(nameKind k, const Cabs::specifier* spec,
                                               const Cabs::name* n);
  virtual visitAction<const Cabs::specifier*> vspec(const Cabs::specifier* s);
  virtual visitAction<Cabs::attributes> vattr(const Cabs::attribute* a);
  virtual void vEnterScope();
  virtual void vExitScope();
};

using cabsVisitor = nopCabsVisitor;

// ---------------------------------------------------------------------------
// Visit functions

const Cabs::typeSpecifier* visitCabsTypeSpecifier(nopCabsVisitor& v, const Cabs::typeSpecifier* ts);
const Cabs::specifier* visitCabsSpecifier(nopCabsVisitor& v, const Cabs::specifier* s);
// isfundef: the declarator of a function being defined (its parameter scope
// is left open).
const Cabs::decl_type* visitCabsDeclType(nopCabsVisitor& v, bool isfundef, const Cabs::decl_type* d);
defList visitCabsDefinition(nopCabsVisitor& v, const Cabs::definition* d);
const Cabs::block* visitCabsBlock(nopCabsVisitor& v, const Cabs::block* b);
stmtList visitCabsStatement(nopCabsVisitor& v, const Cabs::statement* s);
const Cabs::expression* visitCabsExpression(nopCabsVisitor& v, const Cabs::expression* e);
// vattr is asked for each element; the results are concatenated.
const Cabs::attributes* visitCabsAttributes(nopCabsVisitor& v, const Cabs::attributes* l);
const Cabs::name* visitCabsName(nopCabsVisitor& v, nameKind k, const Cabs::specifier* spec,
                                const Cabs::name* n);
// The file with its definitions visited in order. Taken by value so that a
// visit that changes nothing hands back the very definition list it got.
Cabs::file visitCabsFile(nopCabsVisitor& v, Cabs::file f);

// One attribute and one initialiser, as the visit functions above use them.
Cabs::attributes visitCabsAttribute(nopCabsVisitor& v, const Cabs::attribute* a);
const Cabs::init_expression* visitCabsInitExpression(nopCabsVisitor& v, const Cabs::init_expression* i);

// The children functions: visit a node's children (without asking the
// node's own method) and rebuild it only when a child changed.
const Cabs::expression* childrenExpression(nopCabsVisitor& v, const Cabs::expression* e);
const Cabs::init_expression* childrenInitExpression(nopCabsVisitor& v, const Cabs::init_expression* i);
const Cabs::initwhat* childrenInitWhat(nopCabsVisitor& v, const Cabs::initwhat* w);
const Cabs::statement* childrenStatement(nopCabsVisitor& v, const Cabs::statement* s);
const Cabs::block* childrenBlock(nopCabsVisitor& v, const Cabs::block* b);
const Cabs::definition* childrenDefinition(nopCabsVisitor& v, const Cabs::definition* d);
const Cabs::decl_type* childrenDeclType(nopCabsVisitor& v, bool isfundef, const Cabs::decl_type* d);
const Cabs::specifier* childrenSpec(nopCabsVisitor& v, const Cabs::specifier* s);
const Cabs::spec_elem* childrenSpecElem(nopCabsVisitor& v, const Cabs::spec_elem* se);
const Cabs::typeSpecifier* childrenTypeSpecifier(nopCabsVisitor& v, const Cabs::typeSpecifier* ts);
const Cabs::attribute* childrenAttribute(nopCabsVisitor& v, const Cabs::attribute* a);
const Cabs::name* childrenName(nopCabsVisitor& v, nameKind k, const Cabs::name* n);
// The specifier and the name of a parameter or a function head.
const Cabs::single_name* childrenSingleName(nopCabsVisitor& v, nameKind k, const Cabs::single_name* sn);

// ---------------------------------------------------------------------------
// Chains of expressions, as the engine walks them without recursing

// The kinds whose children are all expressions (operators, calls, comma
// lists, parentheses, sizeof and alignof of an expression, indexing,
// member access).
bool isChain(const Cabs::expression* e);
std::size_t childCount(const Cabs::expression* e);
const Cabs::expression* childAt(const Cabs::expression* e, std::size_t i);
// e itself when every child in k is the child it came from, else a node of
// the same constructor over k.
const Cabs::expression* rebuildChain(const Cabs::expression* e, const Cabs::expression* const* k);

// ---------------------------------------------------------------------------
// List helpers

// Zop::mapNoCopy and Zop::mapNoCopyList over lists kept in the Cabs arena:
// l itself when nothing changed, else the new list, allocated with Cabs::mk.
template <class T, class F>
const std::vector<T>* mapNoCopy(F&& f, const std::vector<T>* l) {
  auto r = Zop::mapNoCopy(std::forward<F>(f), *l);
  return r ? Cabs::mk<std::vector<T>>(std::move(*r)) : l;
}
template <class T, class F>
const std::vector<T>* mapNoCopyList(F&& f, const std::vector<T>* l) {
  auto r = Zop::mapNoCopyList(std::forward<F>(f), *l);
  return r ? Cabs::mk<std::vector<T>>(std::move(*r)) : l;
}

}  // namespace Cabsvisit
