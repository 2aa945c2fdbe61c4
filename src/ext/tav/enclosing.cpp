// Which function a statement belongs to. Nested cps functions (TavFun
// statements) make this the innermost function definition around it.
#include "errormsg.h"
#include "ext/tav/internal.h"
#include "trace.h"
#include "zop/makers.h"
#include "zop/print.h"

namespace Tav {

// Answers two questions about a statement: which function is the innermost one around it, and
// whether a given function holds it. Both walk the tree and throw a small local struct at the
// first match, which ends the walk at once. On the way, vfunc keeps ef at the function being
// visited and puts the outer one back afterwards, so statements after a nested function are again
// credited to the outer one.
Zop::visitAction<Zop::fundec*> enclosingFunction::vfunc(Zop::fundec* fd) {
  Zop::fundec* outer = ef;
  ef = fd;
  return Zop::ChangeVisitPost(fd, [this, outer](Zop::fundec* r) {
    ef = outer;
    return r;
  });
}

namespace {

struct FoundFun {
  Zop::fundec* fd;
};

class enclosingFinder : public enclosingFunction {
 public:
  explicit enclosingFinder(Zop::stmt* s) : enclosingFunction(Zop::dummyFunDec), wanted(s) {}
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (s == wanted) throw FoundFun{ef};
    return Zop::DoChildren;
  }
  Zop::stmt* wanted;
};

struct Contained {};

class containsFinder : public mynopZopVisitor {
 public:
  explicit containsFinder(Zop::stmt* s) : wanted(s) {}
  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
    if (s == wanted) throw Contained{};
    // Tested after the match above, so a TavFun statement itself counts as contained, but the
    // statements of its nested body do not.
    if (Zop::isa<Zop::TavFun>(s->skind)) return Zop::SkipChildren;
    return Zop::DoChildren;
  }
  Zop::stmt* wanted;
};

}  // namespace

Zop::fundec* findEnclosingFunction(Zop::stmt* s, Zop::file* f) {
  enclosingFinder v(s);
  try {
    Zop::visitZopFileSameGlobals(v, f);
  } catch (const FoundFun& found) {
    return found.fd;
  }
  traceTav("enclosing function not found for: %a\n", [=] { return Zop::d_stmt(s); });
  // Failure is an exception, never a null result.
  throw Errormsg::NotFound();
}

bool containsStmt(Zop::stmt* s, Zop::fundec* fd) {
  containsFinder v(s);
  try {
    Zop::visitZopFunction(v, fd);
  } catch (const Contained&) {
    return true;
  }
  return false;
}

}  // namespace Tav
