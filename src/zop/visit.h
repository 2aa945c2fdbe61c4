#pragma once
// The visitor engine: how passes walk and rewrite the intermediate language.
//
// A pass is a class derived from `nopZopVisitor` that overrides the visit
// methods of the node kinds it cares about. The engine (`visitZopFile`,
// `visitZopStmt`, `visitZopExpr`, ...) asks the method for each node what to
// do and acts on the answer:
//
//   SkipChildren           keep the node, do not look inside
//   DoChildren             visit the children, rebuild only if one changed
//   ChangeTo(r)            use r instead; r is not visited
//   ChangeVisitPost(r, f)  visit r's children, then return f(result)
//
//   struct RenameX : Zop::nopZopVisitor {
//     Zop::varinfo* x; Zop::varinfo* y;
//     Zop::visitAction<Zop::varinfo*> vvrbl(Zop::varinfo* v) override {
//       if (v == x) return Zop::ChangeTo(y);
//       return Zop::SkipChildren;
//     }
//   };
//   RenameX r{...};
//   Zop::visitZopFile(r, f);
//
// Identity is the contract: a child is unchanged exactly when its visit
// returns the very same object, and a node none of whose children changed
// comes back as itself. A pass that changes nothing therefore allocates
// nothing (apart from the function types rebuilt from the formals and the
// item lists of enum definitions) and leaves every node in place. Shared
// records (statements, function definitions, varinfos, compinfos, enuminfos,
// typeinfos, fieldinfos) are updated in place and returned as themselves.
//
// Children are visited left to right in a fixed order per node kind (see
// visit.cpp); visitors that number, collect or report rely on it.
//
// The instruction queue: a method may call `queueInstr` to have instructions
// inserted before the instruction or statement being visited. The engine
// drains the queue at fixed points (after an instruction, after a statement,
// after an If condition or Switch selector, after a function's declarations
// and after the whole function). Queueing is only allowed inside a function
// body: instructions still queued when a function, statement or instruction
// is entered stop the run with an internal error.
//
// The engine keeps `currentLoc` at the location of the statement,
// instruction or global being visited (restored afterwards) and sets
// `currentGlobal` to the global entered last.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Zop {

using instrList = std::vector<const instr*>;
using globalList = std::vector<const global*>;

// ---------------------------------------------------------------------------
// Visit actions

enum class visitKind : uint8_t { SkipChildren, DoChildren, ChangeTo, ChangeVisitPost };

// The tags a method returns; each converts to the visitAction of any node
// type, so `return SkipChildren;` and `return ChangeTo(e2);` read as in
// prose.
struct SkipChildren_t {};
struct DoChildren_t {};
inline constexpr SkipChildren_t SkipChildren{};
inline constexpr DoChildren_t DoChildren{};

template <class T>
struct ChangeTo_t {
  T node;
};
template <class T, class F>
struct ChangeVisitPost_t {
  T node;
  F post;
};

template <class T>
ChangeTo_t<std::decay_t<T>> ChangeTo(T&& n) {
  return {std::forward<T>(n)};
}
template <class T, class F>
ChangeVisitPost_t<std::decay_t<T>, std::decay_t<F>> ChangeVisitPost(T&& n, F&& post) {
  return {std::forward<T>(n), std::forward<F>(post)};
}

// The answer of a visit method for nodes of type T. For vinst, vglob and
// vattr, T is a list: ChangeTo carries the replacement list (empty to
// delete), ChangeVisitPost a list and a function from list to list.
template <class T>
struct visitAction {
  visitKind kind = visitKind::DoChildren;
  T node{};                   // ChangeTo, ChangeVisitPost
  std::function<T(T)> post;   // ChangeVisitPost

  visitAction(SkipChildren_t) : kind(visitKind::SkipChildren) {}
  visitAction(DoChildren_t) : kind(visitKind::DoChildren) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, T>>>
  visitAction(ChangeTo_t<U> c) : kind(visitKind::ChangeTo), node(std::move(c.node)) {}
  template <class U, class F, class = std::enable_if_t<std::is_convertible_v<U, T>>>
  visitAction(ChangeVisitPost_t<U, F> c)
      : kind(visitKind::ChangeVisitPost), node(std::move(c.node)), post(std::move(c.post)) {}
};

// ---------------------------------------------------------------------------
// Where an initialiser sits inside its variable

// The offset vinit receives, made only when read: the elements of a nested
// initialiser sit at the offset of their brace level followed by their own,
// and building that path for every element of every walk (of large constant
// tables above all) cost allocations that almost no visitor looks at. Reads
// as a `const offset*`; the object lives for the call it is passed to, so
// keep the offset, not the object.
class initOffset {
 public:
  // An offset known already (NoOffset for the outermost initialiser).
  initOffset(const offset* whole) : whole_(whole) {}  // NOLINT: reads as an offset
  // The offset `step` inside the initialiser at `outer`.
  initOffset(const offset* step, const initOffset& outer) : step_(step), outer_(&outer) {}
  const offset* get() const;
  operator const offset*() const { return get(); }  // NOLINT: reads as an offset

 private:
  mutable const offset* whole_ = nullptr;
  const offset* step_ = nullptr;
  const initOffset* outer_ = nullptr;
};

// ---------------------------------------------------------------------------
// The base visitor

// Answers DoChildren everywhere and holds the instruction queue. Every pass
// over the intermediate language derives from it.
class nopZopVisitor {
 public:
  virtual ~nopZopVisitor() = default;

  // A use of a variable (the Var host of an lvalue). The varinfo has no
  // children: DoChildren keeps it, ChangeVisitPost (w, f) gives f(w).
  virtual visitAction<varinfo*> vvrbl(varinfo* v);
  // A declaration: a function's own varinfo, its locals and formals, the
  // varinfo of a GVarDecl or GVar.
  virtual visitAction<varinfo*> vvdec(varinfo* v);
  virtual visitAction<const exp*> vexpr(const exp* e);
  virtual visitAction<const lval*> vlval(const lval* lv);
  // Every step of an lvalue's offset path, and the rest of an initialiser's.
  virtual visitAction<const offset*> voffs(const offset* o);
  // The offset of one element of a compound initialiser (its first step).
  virtual visitAction<const offset*> vinitoffs(const offset* o);
  virtual visitAction<instrList> vinst(const instr* i);
  virtual visitAction<stmt*> vstmt(stmt* s);
  virtual visitAction<block*> vblock(block* b);
  // Every function definition: globals, nested TavFun functions and the
  // file's global initialiser.
  virtual visitAction<fundec*> vfunc(fundec* f);
  virtual visitAction<globalList> vglob(const global* g);
  // An initialiser of the variable forvar, at offset off inside it
  // (NoOffset for the outermost one).
  virtual visitAction<const init*> vinit(varinfo* forvar, const initOffset& off, const init* i);
  virtual visitAction<const typ*> vtype(const typ* t);
  virtual visitAction<attributes> vattr(const attribute* a);
  virtual visitAction<const attrparam*> vattrparam(const attrparam* a);

  // Asks for instructions to go before the current instruction or
  // statement; appended after those queued earlier.
  virtual void queueInstr(const instrList& il);
  // All queued instructions in the order they were queued; empties the
  // queue. Called by the engine.
  virtual instrList unqueueInstr();

 protected:
  // The queued instructions, oldest first.
  instrList instrQueue;
};

// The interface name under which other units refer to the visitor type.
using zopVisitor = nopZopVisitor;

// ---------------------------------------------------------------------------
// Visit functions

// The list helpers `mapNoCopy` and `mapNoCopyList` are in zop/base.h.

// Visits every global, then the global initialiser (through vfunc only).
// The file's globals list is replaced, at the end, by the concatenation of
// what each global's visit returned.
void visitZopFile(nopZopVisitor& vis, file* f);
// For passes that only inspect or change shared records in place: visits
// every global (and the global initialiser, as a function-definition
// global) and never changes the globals list. A visit that returns anything
// but the global itself is reported on the log and otherwise ignored.
void visitZopFileSameGlobals(nopZopVisitor& vis, file* f);
globalList visitZopGlobal(nopZopVisitor& vis, const global* g);
fundec* visitZopFunction(nopZopVisitor& vis, fundec* f);
stmt* visitZopStmt(nopZopVisitor& vis, stmt* s);
block* visitZopBlock(nopZopVisitor& vis, block* b);
// The instructions queued during the visit, then the instruction's
// replacement.
instrList visitZopInstr(nopZopVisitor& vis, const instr* i);
const exp* visitZopExpr(nopZopVisitor& vis, const exp* e);
const lval* visitZopLval(nopZopVisitor& vis, const lval* lv);
const offset* visitZopOffset(nopZopVisitor& vis, const offset* o);
const offset* visitZopInitOffset(nopZopVisitor& vis, const offset* o);
// An initialiser of forvar found at offset off inside it.
const init* visitZopInit(nopZopVisitor& vis, varinfo* forvar, const initOffset& off, const init* i);
const typ* visitZopType(nopZopVisitor& vis, const typ* t);
varinfo* visitZopVarDecl(nopZopVisitor& vis, varinfo* v);
// Every attribute through vattr; a changed list is sorted again (exact
// duplicates dropped). An unchanged list comes back equal to al, element by
// element the same objects.
attributes visitZopAttributes(nopZopVisitor& vis, const attributes& al);

// ---------------------------------------------------------------------------
// Children functions: the DoChildren step of each node kind. A visitor
// method may call them itself, e.g. to look at a node after its children
// were visited.

const exp* childrenExp(nopZopVisitor& vis, const exp* e);
const lval* childrenLval(nopZopVisitor& vis, const lval* lv);
const offset* childrenOffset(nopZopVisitor& vis, const offset* o);
const init* childrenInit(nopZopVisitor& vis, varinfo* forvar, const initOffset& off, const init* i);
const instr* childrenInstr(nopZopVisitor& vis, const instr* i);
// pending receives the instructions queued by an If condition or a Switch
// selector; visitZopStmt puts them before the statement.
stmt* childrenStmt(instrList& pending, nopZopVisitor& vis, stmt* s);
block* childrenBlock(nopZopVisitor& vis, block* b);
fundec* childrenFunction(nopZopVisitor& vis, fundec* f);
const typ* childrenType(nopZopVisitor& vis, const typ* t);
varinfo* childrenVarDecl(nopZopVisitor& vis, varinfo* v);
const attribute* childrenAttribute(nopZopVisitor& vis, const attribute* a);
const attrparam* childrenAttrparam(nopZopVisitor& vis, const attrparam* a);
const global* childrenGlobal(nopZopVisitor& vis, const global* g);

}  // namespace Zop
