// Which function a statement belongs to. Nested cps functions (TavFun
// statements) make this the innermost function definition around it.
#include "errormsg.h"
#include "passes/tav/internal.h"
#include "trace.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/stmtwalk.h"

namespace Tav {

// Saves the outer function in the closure and puts it back once fd's body has been visited, so
// statements after a nested definition see the enclosing function in ef again. An exception thrown
// during the visit skips that restore.
Zop::visitAction<Zop::fundec*> enclosingFunction::vfunc(Zop::fundec* fd) {
  Zop::fundec* outer = ef;
  ef = fd;
  return Zop::ChangeVisitPost(fd, [this, outer](Zop::fundec* r) {
    ef = outer;
    return r;
  });
}

namespace {

// Thrown to end the whole visit at the first match, carrying the answer out.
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
    // Tested after the comparison, so a TavFun statement counts as contained in fd while the
    // statements of its nested body do not.
    if (Zop::isa<Zop::TavFun>(s->skind)) return Zop::SkipChildren;
    return Zop::DoChildren;
  }
  Zop::stmt* wanted;
};

}  // namespace

// Matches by pointer identity, not by content; throws NotFound rather than returning null when s
// is not reached.
Zop::fundec* findEnclosingFunction(Zop::stmt* s, Zop::file* f) {
  enclosingFinder v(s);
  try {
    Zop::visitZopFileSameGlobals(v, f);
  } catch (const FoundFun& found) {
    return found.fd;
  }
  traceTav("enclosing function not found for: %a\n", [=] { return Zop::d_stmt(s); });
  throw Errormsg::NotFound();
}

// The first call fills the map from top_ and later calls only look up, so statements added while
// built_ stays set give nullptr.
Zop::fundec* enclosingIndex::find(Zop::stmt* s) {
  if (!built_) {
    owner_.clear();
    // Each function's own statements; a nested function's body is walked
    // as a function of its own, after the one around it.
    std::vector<Zop::fundec*> todo{top_};
    while (!todo.empty()) {
      Zop::fundec* fd = todo.back();
      todo.pop_back();
      Zop::forEachStmt({fd->sbody}, [&](Zop::stmt* x) {
        // Recorded before the TavFun test: the nested definition's own statement belongs to the
        // outer fd, its body to t->fd.
        owner_.emplace(x, fd);
        if (auto t = Zop::dyn_cast<Zop::TavFun>(x->skind)) {
          todo.push_back(t->fd);
          return false;
        }
        return true;
      });
    }
    built_ = true;
  }
  auto it = owner_.find(s);
  return it == owner_.end() ? nullptr : it->second;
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
