// The alias components of the partial evaluator and the call graph built
// over them.
#include "errormsg.h"
#include "passes/partial/partial.h"
#include "passes/pta/ptranal.h"
#include "zop/globals.h"
#include "zop/visit.h"

namespace Partial {

using namespace Zop;

// Finds the functions whose address is taken, answers what a call through a pointer may reach, and
// builds the call graph from those answers. A component's setup has to run before compute: pointer
// calls can resolve to the shared list that setup fills, and an empty list yields no edges for
// them. compute first makes the nodes, then walks the file once while the visitor adds edges
// through cgAddEdge. Lookups of a function without a node throw, whereas adding an edge to one
// does nothing.
std::vector<fundec*> addressTakenFunctions;

namespace {
void collectAddressTaken(file* f) {
  iterGlobals(f, [](const global* g) {
    if (auto gf = dyn_cast<GFun>(g))
      if (gf->fd->sfunvar->vaddrtaken) addressTakenFunctions.insert(addressTakenFunctions.begin(), gf->fd);
  });
}
}  // namespace

void EasyAlias::setup(file* f) { collectAddressTaken(f); }
bool EasyAlias::can_have_the_same_value(const exp*, const exp*) { return true; }
std::vector<fundec*> EasyAlias::resolve_function_pointer(const exp*) { return addressTakenFunctions; }

// The points-to analysis knows only the expressions it met; for the others
// (and where its answer is unknown) the easy answers hold.
void PtranalAlias::setup(file* f) { collectAddressTaken(f); }
bool PtranalAlias::can_have_the_same_value(const exp* e1, const exp* e2) {
  try {
    return Ptranal::may_alias(e1, e2);
  } catch (const Errormsg::NotFound&) {
  } catch (const Ptranal::UnknownLocation&) {
  }
  return true;
}
std::vector<fundec*> PtranalAlias::resolve_function_pointer(const exp* e) {
  try {
    return Ptranal::resolve_funptr(e);
  } catch (const Errormsg::NotFound&) {
  } catch (const Ptranal::UnknownLocation&) {
  }
  return addressTakenFunctions;
}

// ---------------------------------------------------------------------------
// Call graph

callGraphNode& cgFindNode(callgraph& cg, const varinfo* v) {
  auto it = cg.find(v);
  if (it == cg.end()) throw Errormsg::NotFound();
  // The reference points into the map, so callers see edges added later and must not outlive the
  // graph.
  return it->second;
}

const std::vector<fundec*>& can_call(callgraph& cg, const fundec* fd) { return cgFindNode(cg, fd->sfunvar).callees; }
const std::vector<fundec*>& can_be_called_by(callgraph& cg, const fundec* fd) {
  return cgFindNode(cg, fd->sfunvar).callers;
}
fundec* fundec_of_varinfo(callgraph& cg, const varinfo* v) { return cgFindNode(cg, v).fd; }

// Both ends are looked up before either list changes, so a call to a function with only a
// prototype leaves no half edge. Two calls of g in f give f the callees {g, g} and g the callers
// {f, f}.
void cgAddEdge(callgraph& cg, const varinfo* caller, const varinfo* callee) {
  auto a = cg.find(caller);
  auto b = cg.find(callee);
  if (a == cg.end() || b == cg.end()) return;
  a->second.callees.insert(a->second.callees.begin(), b->second.fd);
  b->second.callers.insert(b->second.callers.begin(), a->second.fd);
}

namespace {

template <class A>
class callGraphVisitor : public nopZopVisitor {
 public:
  explicit callGraphVisitor(callgraph& cg) : cg_(cg) {}

  // A nested cps function is visited inside its enclosing one: once it is
  // done, the calls that follow belong to the enclosing function again.
  visitAction<fundec*> vfunc(fundec* fd) override {
    varinfo* outer = the_fun;
    // compute makes nodes for top-level definitions only, so calls inside a nested function find
    // no caller node and add no edge.
    the_fun = fd->sfunvar;
    return ChangeVisitPost(fd, [this, outer](fundec* f) {
      the_fun = outer;
      return f;
    });
  }

  visitAction<instrList> vinst(const instr* i) override {
    if (auto c = dyn_cast<Call>(i)) {
      if (!the_fun) throw Errormsg::Failure("callGraphVisitor: call outside of any function");
      auto l = dyn_cast<Lval>(c->fn);
      // Only a plain variable without an offset names its callee; a function read through memory
      // or from a field goes to the alias component.
      if (l && isa<Var>(l->lv->host) && isa<NoOffset>(l->lv->off)) {
        cgAddEdge(cg_, the_fun, cast<Var>(l->lv->host)->v);
      } else {
        for (fundec* t : A::resolve_function_pointer(c->fn)) cgAddEdge(cg_, the_fun, t->sfunvar);
      }
    }
    return SkipChildren;
  }

 private:
  callgraph& cg_;
  varinfo* the_fun = nullptr;
};

}  // namespace

template <class A>
callgraph compute(file* f) {
  callgraph cg(511);
  iterGlobals(f, [&cg](const global* g) {
    // All nodes must exist before the walk: if f calls g and g is defined further down, cgAddEdge
    // would otherwise drop the edge.
    if (auto gf = dyn_cast<GFun>(g)) cg[gf->fd->sfunvar] = callGraphNode{gf->fd, {}, {}};
  });
  callGraphVisitor<A> vis(cg);
  visitZopFileSameGlobals(vis, f);
  return cg;
}

// The template's body is visible only here, so another alias component needs its own instantiation
// line.
template callgraph compute<EasyAlias>(file* f);
template callgraph compute<PtranalAlias>(file* f);

}  // namespace Partial
