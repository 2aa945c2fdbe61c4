#pragma once
// What the elaboration of code (expressions, calls, conditions, statements,
// functions, the file) shares among its own files, on top of elab.h.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frontend/cabs2zop/elab.h"
#include "scoped.h"
#include "zop/limits.h"

namespace Cabs2zop {

// ---------------------------------------------------------------------------
// Nesting

// Counts one level of real nesting of expressions (and conditions); past
// Zop::maxExpDepth the construct is refused with a located error, so that
// nothing recurses deeper than that.
class ExpNesting {
 public:
  ExpNesting();
  ~ExpNesting();
  ExpNesting(const ExpNesting&) = delete;
  ExpNesting& operator=(const ExpNesting&) = delete;
};

// ---------------------------------------------------------------------------
// Expression results

// The result of an aborted expression: the "booo_exp" instruction, 0, int.
expResult placeholderResult();
// The caller's action applied to a finished value.
expResult finishExp(const resultAction& what, expResult r);
std::pair<const Zop::exp*, const Zop::typ*> processArrayFun(const Zop::exp* e, const Zop::typ* t);
const Zop::offset* findField(const std::string& name, const std::vector<Zop::fieldinfo*>& fields);
const Zop::exp* dropCasts(const Zop::exp* e);
bool hasSuffix(std::string_view s, std::string_view suffix);
// A cast's type name and initialiser made ready for elaboration: a value
// cast to a union becomes a compound literal of it, and an unnamed struct or
// union defined in the type name is referred to by the name it got.
struct preparedCast {
  const Zop::typ* t;                           // the type name's type
  std::optional<Cabs::specifier> respelled;    // the specifier naming the struct or union it defined, if any
  const Cabs::init_expression* init;
  bool shared = false;                         // the type name's type is shared (see doOnlyType)
};
preparedCast preprocessCast(const Cabs::specifier& spec, const Cabs::decl_type* dt, const Cabs::init_expression* ie);

// The parsed file without parenthesis nodes; with hasLabels, also which of its
// definitions hold a label statement at any depth.
Cabs::file stripParenFile(const Cabs::file& f, std::vector<bool>* hasLabels = nullptr);

// Folds e bottom up, each operator node once (no recursion along operator
// chains).
const Zop::exp* foldWhole(bool machdep, const Zop::exp* e);

// A call's or function's result type without warn_unused_result, which
// says nothing about the value.
const Zop::typ* withoutUnusedResult(const Zop::typ* t);

// ---------------------------------------------------------------------------
// Operators

Zop::binop convBinOp(Cabs::binary_operator op);
const Zop::exp* optConstFoldBinOp(bool machdep, Zop::binop op, const Zop::exp* e1, const Zop::exp* e2,
                                  const Zop::typ* t);
// (result type, expression)
std::pair<const Zop::typ*, const Zop::exp*> doBinOp(Zop::binop op, const Zop::exp* e1, const Zop::typ* t1,
                                                    const Zop::exp* e2, const Zop::typ* t2);

// ---------------------------------------------------------------------------
// Calls

expResult doCall(bool asconst, const Cabs::CALL* call, const resultAction& what);
// The static array that __func__ names in the function being elaborated.
Zop::varinfo* functionNameVar();
std::string getNameLastFormal();

// ---------------------------------------------------------------------------
// Conditions

// A condition as a tree. Nodes come from the arena and are changed in place
// while the tree is built; a tree is used once.
struct condExp {
  enum Kind : uint8_t { CondLeaf, CondAnd, CondOr, CondNot };
  Kind kind = CondLeaf;
  chunk leafChunk;                     // CondLeaf
  const Zop::exp* leafExp = nullptr;   // CondLeaf
  condExp* a = nullptr;                // CondAnd, CondOr, CondNot
  condExp* b = nullptr;                // CondAnd, CondOr
};

bool checkBool(const Zop::typ* t);
bool isConstTrue(const Zop::exp* e);
bool isConstFalse(const Zop::exp* e);
condExp* addChunkBeforeCE(chunk c, condExp* ce);
bool canDropCE(const condExp* ce);
condExp* doCondExp(bool asconst, const Cabs::expression* e);
chunk compileCondExp(condExp* c, chunk st, chunk sf);
// How deeply the statement being elaborated is nested in its function.
int statementDepth();
chunk doCondition(bool asconst, const Cabs::expression* e, chunk st, chunk sf);
// The value (0 or 1) of &&, || or ! used as an expression.
expResult doLogicalValue(bool asconst, const Cabs::expression* e, const resultAction& what);

// ---------------------------------------------------------------------------
// Statements and functions

chunk doStatement(const Cabs::statement* s);
chunk afterConversion(chunk c);
bool blockFallsThrough(const Zop::block* b);
bool stmtFallsThrough(const Zop::stmt* s);

}  // namespace Cabs2zop
